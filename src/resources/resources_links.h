// What the screen captures call in the folders above the resources (the scene, the display and the present back-end,
// the system screens): one record of routines, filled by src/app/wiring.cpp. A null routine means "not available": a
// capture then fails (returns null / 0).
#pragma once

#include <cstdint>

namespace hv {

struct Surface;

struct ResourcesLinks {
    // Draws every displayed node once into the frame target; the capture skips the call while the run state is 514.
    void (*drawDisplayedNodes)();
    // Run state word (514 = restoring); null counts as not restoring.
    int (*runState)();
    // Marks the frame target as in use and hands out the 800 x 600 frame (pitch in bytes, 3200); null when unavailable.
    const uint8_t* (*frameTargetGet)(int* pitch);
    void (*frameTargetRelease)();
    // Optional: the game screen capture taken when a system screen or the backlog opens, or null when there is none.
    Surface* (*gameScreenCapture)();
};
extern ResourcesLinks g_resourcesLinks;

}  // namespace hv
