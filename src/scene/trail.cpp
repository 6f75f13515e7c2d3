// The afterimage trail of a node: its copies, how the animators drive them, their draw and the SetBlur request.
#include "scene/trail.h"

#include <algorithm>
#include <new>

#include "core/engine_state.h"
#include "core/heap.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "scene/animators.h"
#include "scene/easing.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"

namespace hv {

namespace {

inline constexpr int kTrailCopies = 4;  // room in the copy buffer; at most three are used
enum TrailAnimator { kTrailMove = 0, kTrailRotate = 1, kTrailZoom = 2, kTrailNone = -1 };

TrailAnimator AnimatorOf(NodeRoutine step) {
    if (step == MoveStep) return kTrailMove;
    if (step == RotateStep) return kTrailRotate;
    if (step == ZoomStep) return kTrailZoom;
    return kTrailNone;
}

// The play speed the lags are scaled by: the system script's in run state 400, the skip speed, else the play speed.
double TrailSpeedFactor() {
    const SpeedTable& table = g_engine.speedTable;
    if (g_engine.runState == kRunStateSystemScript) return table.factor[kSpeedIndexSystemScript];
    if (g_engine.skipMode) return table.factor[kSpeedIndexSkip];
    int index = g_engine.playSpeedIndex;
    if (index < kSpeedIndexMin || index > kSpeedIndexMax) index = kSpeedIndexDefault;
    return table.factor[index];
}

int32_t& Remaining(TrailBlock& t, TrailAnimator a) {
    return a == kTrailMove ? t.remainingMove : a == kTrailRotate ? t.remainingRotate : t.remainingZoom;
}
uint32_t& LastUpdate(TrailBlock& t, TrailAnimator a) {
    return a == kTrailMove ? t.lastMove : a == kTrailRotate ? t.lastRotate : t.lastZoom;
}

// The transform header of a geometry, without its span table.
void CopyHeader(SpriteGeometry* to, const SpriteGeometry& from) {
    to->vertexCount = from.vertexCount;
    std::copy(std::begin(from.vertices), std::end(from.vertices), to->vertices);
    to->width = from.width;
    to->height = from.height;
    std::copy(std::begin(from.texU), std::end(from.texU), to->texU);
    std::copy(std::begin(from.texV), std::end(from.texV), to->texV);
    to->depth = from.depth;
    to->rotationX = from.rotationX, to->rotationY = from.rotationY, to->rotationZ = from.rotationZ;
    to->scaleX = from.scaleX, to->scaleY = from.scaleY, to->scaleZ = from.scaleZ;
    to->pivotX = from.pivotX, to->pivotY = from.pivotY;
}

// Marks the place of copy i dirty, as the sprite would be drawn with its geometry.
void InvalidateCopy(SceneNode* node, int i) {
    Sprite* sprite = node->sprite;
    SpriteGeometry* own = sprite->geometry;
    sprite->geometry = &node->trail.copies[i];
    InvalidateNode(node);
    sprite->geometry = own;
}

// Every copy projected at its place again; the places it leaves and the places it takes are redrawn.
void RefreshCopies(SceneNode* node) {
    TrailBlock& t = node->trail;
    CameraView view;
    const CameraView* camera = NodeCameraView(node, &view);
    for (int i = 0; i < t.count; ++i) {
        InvalidateCopy(node, i);
        SpriteTransformProject(camera, &t.copies[i], kScreenWidth, kScreenHeight, t.copyX[i], t.copyY[i]);
        InvalidateCopy(node, i);
    }
}

// start plus or minus an eased offset, toward the target; the target itself from the last frame on.
int32_t EasedAt(int32_t start, int32_t target, const EasingTable* table, uint32_t frame, uint32_t frames) {
    if (frame >= frames || !table) return target;
    const int64_t offset = table->At(frame);
    const int64_t v = start < target ? start + offset : start - offset;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Copy i takes the animation's value at frame d; true when that changed it. `target` tells whether the value is the
// animation's end.
bool TakeFrame(SceneNode* node, TrailAnimator a, int i, uint32_t d, bool* atTarget) {
    TrailBlock& t = node->trail;
    SpriteGeometry& copy = t.copies[i];
    if (a == kTrailMove) {
        const MoveBlock& m = node->move;
        int32_t x = m.targetX, y = m.targetY;
        if (d < m.frameCount && m.easing && m.path) {
            // Entries count path points; the path's last point is the target.
            const MovePoint& p = m.path[std::clamp(m.easing->At(d), 0, std::max(m.easing->amplitude - 1, 0))];
            x = p.x, y = p.y;
        }
        *atTarget = x == m.targetX && y == m.targetY;
        const bool changed = t.copyX[i] != x || t.copyY[i] != y;
        t.copyX[i] = x, t.copyY[i] = y;
        return changed;
    }
    if (a == kTrailRotate) {
        const RotateBlock& r = node->rotate;
        const int32_t v[3] = {EasedAt(r.startX, r.targetX, r.easingX, d, r.frameCount),
                              EasedAt(r.startY, r.targetY, r.easingY, d, r.frameCount),
                              EasedAt(r.startZ, r.targetZ, r.easingZ, d, r.frameCount)};
        *atTarget = v[0] == r.targetX && v[1] == r.targetY && v[2] == r.targetZ;
        const bool changed = copy.rotationX != v[0] || copy.rotationY != v[1] || copy.rotationZ != v[2];
        copy.rotationX = v[0], copy.rotationY = v[1], copy.rotationZ = v[2];
        return changed;
    }
    const ZoomBlock& z = node->zoom;
    const int32_t sx = EasedAt(z.startX, z.targetX, z.easingX, d, z.frameCount);
    const int32_t sy = EasedAt(z.startY, z.targetY, z.easingY, d, z.frameCount);
    *atTarget = sx == z.targetX && sy == z.targetY;
    const bool changed = copy.scaleX != sx || copy.scaleY != sy;
    copy.scaleX = sx, copy.scaleY = sy;
    return changed;
}

bool CopyAtTarget(const SceneNode* node, TrailAnimator a, int i) {
    const TrailBlock& t = node->trail;
    const SpriteGeometry& copy = t.copies[i];
    if (a == kTrailMove) return t.copyX[i] == node->move.targetX && t.copyY[i] == node->move.targetY;
    if (a == kTrailRotate) {
        const RotateBlock& r = node->rotate;
        return copy.rotationX == r.targetX && copy.rotationY == r.targetY && copy.rotationZ == r.targetZ;
    }
    return copy.scaleX == node->zoom.targetX && copy.scaleY == node->zoom.targetY;
}

void FrameOf(const SceneNode* node, TrailAnimator a, uint32_t* frame, uint32_t* frames) {
    const uint32_t clock = a == kTrailMove     ? node->move.clock
                           : a == kTrailRotate ? node->rotate.clock
                                               : node->zoom.clock;
    *frames = a == kTrailMove     ? node->move.frameCount
              : a == kTrailRotate ? node->rotate.frameCount
                                  : node->zoom.frameCount;
    *frame = ClockFrame(clock);
}

}  // namespace

int TrailInit(int32_t lagMs, TrailBlock* trail, Sprite* sprite, int32_t count, int32_t factor) {
    // A count below 1 would make a trail that is on but shows nothing (and that no save record can hold).
    if (!trail || !sprite || !sprite->geometry || count < 1 || count >= kTrailCopies || factor < 1 || factor > 1000)
        return 0;
    auto* copies = HeapNew64<SpriteGeometry>(kTrailCopies);
    if (!copies) return 0;
    for (int i = 0; i < kTrailCopies; ++i) new (&copies[i]) SpriteGeometry{};
    HeapFreeSafe(trail->copies);
    trail->copies = copies;
    trail->count = count;
    trail->factor = factor;
    trail->on = 1;
    std::fill(std::begin(trail->catchingUp), std::end(trail->catchingUp), uint8_t{0});
    trail->lagMs = lagMs;
    trail->remainingMove = trail->remainingRotate = trail->remainingZoom = lagMs;
    trail->lastMove = trail->lastRotate = trail->lastZoom = host::NowMs();
    for (int i = 0; i < trail->count; ++i) {
        trail->copyX[i] = sprite->x;
        trail->copyY[i] = sprite->y;
        CopyHeader(&copies[i], *sprite->geometry);
    }
    return 1;
}

int TrailUpdate(SceneNode* node, NodeRoutine step) {
    TrailBlock& t = node->trail;
    const TrailAnimator a = AnimatorOf(step);
    if (!node->sprite || !node->sprite->geometry || !t.on || !t.copies || a == kTrailNone) return 0;
    const uint32_t now = host::NowMs();
    const double speed = TrailSpeedFactor();
    const double frameMs = std::max<int32_t>(GetFrameMs(), 1);
    int32_t& remaining = Remaining(t, a);
    uint32_t frame = 0, frames = 0;
    FrameOf(node, a, &frame, &frames);
    t.catchingUp[a] = 0xff;
    bool lagging = false, moved = false;
    const bool running = frame < frames;
    for (int i = t.count; i >= 1; --i) {
        const auto lag = static_cast<int64_t>(remaining * static_cast<double>(i) * speed / frameMs);
        const int64_t d = static_cast<int64_t>(running ? frame : frames) - lag;
        if (d < 0) {
            // A copy whose lag is longer than the whole animation still stands at the start after the end: it has
            // the whole way still to go, and is waited for.
            if (!running) lagging |= !CopyAtTarget(node, a, i - 1);
            continue;
        }
        bool atTarget = false;
        const bool changed = TakeFrame(node, a, i - 1, static_cast<uint32_t>(d), &atTarget);
        moved |= changed;
        // After the end a copy lags while it has not reached the target.
        if (running) lagging |= changed;
        else lagging |= static_cast<uint64_t>(d) < frames && !atTarget;
    }
    if (!running) {
        const int64_t left = static_cast<int64_t>(LastUpdate(t, a)) + remaining - now;
        remaining = static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
        // A copy still short of the target a frame before the end is waited for too.
        if (!lagging) t.catchingUp[a] = 0;
    }
    LastUpdate(t, a) = now;
    // A copy that moves is redrawn at both places, also the last step onto the target.
    if (moved) RefreshCopies(node);
    return lagging || moved ? 1 : 0;
}

bool TrailCatchingUp(const SceneNode* node, NodeRoutine step) {
    const TrailAnimator a = AnimatorOf(step);
    return a != kTrailNone && node->trail.on && node->trail.catchingUp[a] != 0;
}

int TrailReset(SceneNode* node, NodeRoutine step) {
    TrailBlock& t = node->trail;
    const TrailAnimator a = AnimatorOf(step);
    if (!node->sprite || !node->sprite->geometry || !t.copies || a == kTrailNone) return 1;
    const SpriteGeometry& g = *node->sprite->geometry;
    Remaining(t, a) = t.lagMs;
    t.catchingUp[a] = 0;
    for (int i = 0; i < t.count; ++i) {
        SpriteGeometry& copy = t.copies[i];
        if (a == kTrailMove) {
            t.copyX[i] = node->sprite->x;
            t.copyY[i] = node->sprite->y;
        } else if (a == kTrailRotate) {
            copy.rotationX = g.rotationX, copy.rotationY = g.rotationY, copy.rotationZ = g.rotationZ;
        } else {
            copy.scaleX = g.scaleX, copy.scaleY = g.scaleY, copy.scaleZ = g.scaleZ;
        }
    }
    if (t.on) RefreshCopies(node);
    return 1;
}

int NodeDrawTrail(SceneNode* node) {
    TrailBlock& t = node->trail;
    Sprite* sprite = node->sprite;
    if (!sprite || !sprite->geometry || !t.copies || !t.on) return 1;
    const uint8_t opacity = sprite->opacity;
    SpriteGeometry* own = sprite->geometry;
    sprite->opacity = static_cast<uint8_t>(opacity * t.factor * 0.001);
    // The most delayed copy first, so the nearer ones lie over it.
    for (int i = t.count; i >= 1; --i) {
        sprite->geometry = &t.copies[i - 1];
        node->spriteDrawSlot(sprite, node->screenBuffer, &node->transition, node->effectState);
    }
    sprite->geometry = own;
    sprite->opacity = opacity;
    return 1;
}

int ApplyTrail(SceneNode* node, MatchRequest* request) {
    if (!node->sprite) return 0;
    if (request->flag) {
        // A copy that stood apart from the sprite is redrawn away even when the new trail starts on the sprite.
        const uint8_t* lag = node->trail.catchingUp;
        if (node->trail.on && node->trail.copies && (lag[0] | lag[1] | lag[2] | lag[3])) {
            for (int i = 0; i < node->trail.count; ++i) InvalidateCopy(node, i);
        }
        if (TrailInit(request->timeMs, &node->trail, node->sprite, request->trailCount, request->trailFactor))
            RefreshCopies(node);
    } else if (node->trail.on) {
        // The copies vanish at once: where they were drawn is drawn again.
        if (node->trail.copies) {
            for (int i = 0; i < node->trail.count; ++i) InvalidateCopy(node, i);
        }
        node->trail.on = 0;
    }
    InvalidateNode(node);
    return 1;
}

}  // namespace hv
