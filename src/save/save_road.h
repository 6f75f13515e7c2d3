// The save road: the game's state gathered into a slot, and the load road that brings a slot back.
#pragma once

#include <cstdint>

namespace hv {

// Saves the running game into the slot: script state, scene snapshot with its generated images, backlog, local
// variables, a 100 x 75 thumbnail of the game screen (not for slot 9999), then the global variables. The slot's files
// are replaced in one step: a failure or a crash leaves the slot's previous save whole. 1 when written, or when
// saving is switched off (nothing is written then); 0 on any failure and for slots outside 1..9999. One save at a
// time; the scene lock is held only while the scene is copied.
int SaveSlot(int32_t slot);

// The slot the Load command asked for (0 none).
int32_t SlotToLoad();
// Records the slot and asks the main thread for the load (run state 513); 0 (nothing asked) when saving is off, the
// slot lies outside 1..9999 or does not hold a complete save.
int RequestSlotLoad(int32_t slot);

// The handler of run state 513 on the main thread: the slot's files are read and checked whole first, and a slot
// that cannot be read or is damaged is refused while the game still runs (it goes on as it was). Otherwise the
// loading picture fades in, the game's threads stop, variables, backlog, script state and scene are restored, the
// picture fades out, the scene comes back to life, the game's script resumes behind its Save statement and slot 9999
// is deleted. A restore that fails after the game stopped ends the program with the recovery message. 1 when the
// slot was restored.
int LoadSlotWithFade();
// Restores the slot's files (run state 514): 1, or 0 after the recovery message and the quit request; when the files
// cannot be read or are damaged, 0 with nothing changed.
int RestoreSlot();

}  // namespace hv
