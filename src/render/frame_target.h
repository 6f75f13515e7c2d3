// Where the renderer draws: the 800 x 600 frame target and the dirty rectangle that limits drawing.
#pragma once

#include <cstdint>

#include "core/screen.h"

namespace hv {

inline constexpr int32_t kFramePitch = kScreenWidth * 4;

// A frame of 32-bit pixels (bytes blue, green, red, alpha), top-down rows `pitch` bytes apart.
struct FrameTarget {
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;  // bytes
    int32_t width = 0;
    int32_t height = 0;
};

// The display's dirty rectangle in logical pixels. The span routines draw columns left..right and rows top..bottom,
// both ends included; all four -1 means empty (nothing is drawn).
struct DirtyRect {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
};

// What the renderer calls in the display above it: one record of routines, filled by src/app/wiring.cpp. `begin`
// marks the frame touched, hands out the target and the live dirty rectangle and returns 1 (0: no target, nothing
// is drawn); `end` releases the target. Null: nothing is drawn.
struct RenderLinks {
    int (*begin)(FrameTarget* target, const DirtyRect** dirty);
    void (*end)();
};
extern RenderLinks g_renderLinks;

// Points the links at routines that hand out this target and dirty rectangle and count frames in *touched (any may
// be null: then nothing is drawn). For tests, benchmarks and off-screen use; the pointers must outlive the drawing,
// and the caller keeps and restores the links it replaced.
void RenderBindFrame(const FrameTarget* target, const DirtyRect* dirty, int32_t* touched);

// The renderer's side of the protocol, used by every drawing routine.
int RenderBeginFrame(FrameTarget* target, const DirtyRect** dirty);
void RenderEndFrame();

// Bands: a frame drawn by several threads side by side, each its own rows. While a band is bound on a thread, the
// drawing routines of that thread draw into `target` within `dirty` and leave the links alone (the thread that bound
// the frame through them holds it open meanwhile). A null target unbinds. The pointers must outlive the drawing.
void RenderBindBand(const FrameTarget* target, const DirtyRect* dirty);
bool RenderInBand();

}  // namespace hv
