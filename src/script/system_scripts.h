// System scripts: the menus, save, load, configuration, back, reset and close scripts of the settings file. They
// run on the system chain's own thread in run state 400 while the game's chain stands still between two statements.
#pragma once

namespace hv {

// A window procedure's request (main thread): starts `script` when the game runs and the render thread draws it; a
// refused request clears `flagVariable` (null: none) and returns what that gave. While skipping, the request only
// ends skip mode. 1 when the script was started or the flag cleared, 0 otherwise.
int RunSystemScript(const char* script, const char* flagVariable);
// Loads `script` at "main" into the system chain and starts its thread; on failure everything is set back as it was
// before the request (run state 256 included). 1/0.
int StartSystemScript(const char* script);
// $SYSTEM_intrude (made when missing) gets `value` as its number. Returns 1.
int SetIntrudeFlag(int value);

}  // namespace hv
