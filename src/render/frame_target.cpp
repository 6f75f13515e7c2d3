/*
 * Hands drawing routines their target and dirty rectangle, from the band bound on the calling
 * thread or else from the shared links. RenderBeginFrame and RenderEndFrame both look for a band
 * first, so the binding must not change between them. A begin that returned 0 needs no end.
 */
#include "render/frame_target.h"

namespace hv {
namespace {

struct BoundFrame {
    const FrameTarget* target = nullptr;
    const DirtyRect* dirty = nullptr;
    int32_t* touched = nullptr;
} g_bound;

int BoundBegin(FrameTarget* target, const DirtyRect** dirty) {
    // Set before the checks, so the frame counts as touched even when no target is handed out.
    if (g_bound.touched) *g_bound.touched = 1;
    if (!g_bound.target || !g_bound.target->pixels || !g_bound.dirty) return 0;
    *target = *g_bound.target;
    *dirty = g_bound.dirty;
    return 1;
}

void BoundEnd() {}

thread_local BoundFrame t_band;

}  // namespace

RenderLinks g_renderLinks{};

void RenderBindFrame(const FrameTarget* target, const DirtyRect* dirty, int32_t* touched) {
    g_bound = BoundFrame{target, dirty, touched};
    g_renderLinks = RenderLinks{BoundBegin, BoundEnd};
}

void RenderBindBand(const FrameTarget* target, const DirtyRect* dirty) {
    t_band = BoundFrame{target, target ? dirty : nullptr, nullptr};
}

bool RenderInBand() { return t_band.target != nullptr; }

int RenderBeginFrame(FrameTarget* target, const DirtyRect** dirty) {
    if (t_band.target) {
        if (!t_band.target->pixels || !t_band.dirty) return 0;
        *target = *t_band.target;
        *dirty = t_band.dirty;
        return 1;
    }
    if (!g_renderLinks.begin) return 0;
    *target = FrameTarget{};
    *dirty = nullptr;
    if (!g_renderLinks.begin(target, dirty)) return 0;
    // The link's begin has succeeded here, so a refused target is released at once. A width of 800
    // needs a pitch of at least 3200 bytes.
    if (!target->pixels || !*dirty || target->width <= 0 || target->height <= 0 || target->pitch < target->width * 4) {
        if (g_renderLinks.end) g_renderLinks.end();
        return 0;
    }
    return 1;
}

void RenderEndFrame() {
    if (t_band.target) return;
    if (g_renderLinks.end) g_renderLinks.end();
}

}  // namespace hv
