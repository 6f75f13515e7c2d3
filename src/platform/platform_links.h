// What the windows and the input code call in the folders above them (the scene's render thread, system scripts, the
// text windows and backlog, the save folder, window movies): one record of routines, filled by src/app/wiring.cpp. Slots marked "optional" belong to parts not built
// yet. A null slot counts as "nothing there": it returns 0 and does nothing, unless its comment says otherwise.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace hv {

struct Surface;

struct PlatformLinks {
    // Optional: starts a system script named in the settings (`script`), guarded by its enable variable (null:
    // none).
    int (*runSystemScript)(const char* script, const char* enableVariable);
    int (*sendFocusInput)(int32_t code);  // optional: 1 when the render thread is running
    int (*markFinishedTexts)();           // optional: 1 when a typing text window was switched to show all
    int (*backlogTryOpen)(int32_t code);  // optional: non-zero when it opened or closed the backlog
    int (*backlogIsOpen)();               // optional (the script's EnableBacklog asks it too)
    int (*backlogIsDirty)();              // optional
    int (*slotExists)(int32_t slot);      // the script's ExistSave asks it too
    // The scene's render thread: whether it runs, the event of its end (kept in the engine waits' sources when the
    // input events are registered there) and the held-button word of the scene state (null: a word of the input code).
    int (*renderThreadRunning)();
    host::Event* (*renderThreadEnded)();
    int32_t* (*clickHeldWord)();
    // "The game waits for input and nothing is dirty", for the input file's idle step. Null: idle only needs an
    // empty dirty rectangle and no frame waiting to be presented.
    int (*gameWaitsForInput)();
    // Optional: the redraw that DisplayClearAndSnapshot asks for: redraw the scene and capture it into *capture
    // (creating it when null); 0 when the capture cannot be made. Null: only the clear happens.
    int (*snapshotGameScreen)(Surface** capture);
    // Optional, the window movies: the close request and the click while a movie plays.
    void (*askQuitDuringMovie)();
    void (*askStopMovie)();
};
extern PlatformLinks g_platformLinks;

}  // namespace hv
