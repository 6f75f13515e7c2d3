// The spiral: the node's image twisted about its pivot, most at the centre and not at all from the radius of the
// largest circle that fits in it outward. The twist eases between the request's two strengths (1000: a whole turn at
// the centre); a twist other than 0 is held at the end, 0 gives the image back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/heap.h"
#include "core/helpers.h"
#include "platform/display.h"
#include "render/effects.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/animators.h"
#include "scene/easing.h"
#include "scene/effects.h"
#include "scene/effects_internal.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"

namespace hv {

namespace {

// Like the mosaic, the state owns both images while it runs; the sprite shows the working one.
struct SpiralState {
    int32_t timeMs;
    EffectClock clock;
    int32_t startTwist, endTwist;  // per mille of a whole turn at the centre
    int32_t twist;
    int32_t drawnTwist;  // the twist the working image shows, -1 before the first picture
    int32_t centreX, centreY;
    float* weight;  // per pixel of the image, row-major: 1 at the centre falling to 0 at the radius
    Surface* working;
    Surface* saved;
};

int SpiralEnd(SceneNode* node, int flag) {
    auto* st = static_cast<SpiralState*>(node->effectState);
    if (!st) return EndEffect(node, flag);
    if (flag == 0 && st->endTwist != 0) {
        node->effectUpdate = NodeStateIdle;  // held: the last twist stays, nothing steps
        return 1;
    }
    EffectClockFree(&st->clock);
    HeapFreeSafe(st->weight);
    Sprite* sprite = node->sprite;
    if (sprite && sprite->image == st->working) {
        sprite->image = st->saved;
        sprite->ownsImage = 1;
        DirtyRectAddSprite(sprite);
    } else {
        DestroyImage(&st->saved);
    }
    DestroyImage(&st->working);
    return EndEffect(node, flag);
}

int SpiralUpdate(SceneNode* node) {
    auto* st = static_cast<SpiralState*>(node->effectState);
    Sprite* sprite = node->sprite;
    if (!st || !sprite) return 0;
    const uint32_t i = ClockFrame(st->clock.clock);
    if (i >= st->clock.frames) {
        DirtyRectAddSprite(sprite);
        node->effectEnd(node, 0);  // may free the state
        return 1;
    }
    const int32_t g = st->clock.ease->At(i);
    st->twist = st->startTwist < st->endTwist ? st->startTwist + g : st->startTwist - g;
    int result = kNodeEffectWaiting;
    if (st->twist != st->drawnTwist) {
        SpiralFill(st->saved, st->working, st->weight, st->centreX, st->centreY, st->twist);
        st->drawnTwist = st->twist;
        DirtyRectAddSprite(sprite);
        result = 1;
    }
    EffectClockAdvance(&st->clock, node);
    return result;
}

}  // namespace

void* SpiralCreate(SceneNode* node, MatchRequest* request) {
    const int32_t first = request->word1, second = request->word2;
    if (first < 0 || first > 1000 || second < 0 || second > 1000) return nullptr;
    if (!node->sprite || !node->sprite->image || !node->sprite->geometry) return nullptr;
    auto* st = HeapNew64<SpiralState>();
    if (!st) return nullptr;
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    Sprite* sprite = node->sprite;
    if (!sprite || !sprite->image || !sprite->geometry) {
        HeapFreeSafe(st);
        return nullptr;
    }
    // Both copies and the tables are made before anything changes: a refused start leaves the sprite as it was.
    Surface* own = sprite->ownsImage ? sprite->image : CopyImage(sprite->image);
    Surface* working = own ? CopyImage(own) : nullptr;
    const int32_t w = working ? working->imageWidth : 0, h = working ? working->imageHeight : 0;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    st->weight = pixels ? HeapNew64<float>(pixels) : nullptr;
    st->startTwist = first;
    st->endTwist = second;
    if (!working || !st->weight || !EffectClockStart(&st->clock, request, second - first)) {
        if (own && own != sprite->image) DestroyImage(&own);
        DestroyImage(&working);
        HeapFreeSafe(st->weight);
        HeapFreeSafe(st);
        return nullptr;
    }
    st->centreX = static_cast<int32_t>(sprite->geometry->pivotX);
    st->centreY = static_cast<int32_t>(sprite->geometry->pivotY);
    SpiralWeights(w, h, st->centreX, st->centreY, std::min(w, h) / 2, st->weight);
    st->twist = first;
    st->drawnTwist = -1;
    st->timeMs = request->timeMs;
    st->saved = own;
    st->working = working;
    sprite->image = working;
    sprite->ownsImage = 0;
    CopyBounded(node->effectName, sizeof node->effectName, request->effectName);
    node->spriteDrawSlot = NodeSpriteDraw;
    node->effectUpdate = SpiralUpdate;
    node->effectEnd = SpiralEnd;
    return st;
}

}  // namespace hv
