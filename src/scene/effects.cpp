// Screen effects on scene nodes: names, the start and end protocol, the effects' frame clock and the colour filters.
#include "scene/effects.h"

#include <algorithm>
#include <cstring>

#include "core/heap.h"
#include "core/screen.h"
#include "host/host.h"
#include "render/effects.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/animators.h"
#include "scene/easing.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"

namespace hv {

namespace {

void* EffectCreateNone(SceneNode*, MatchRequest*) { return nullptr; }

struct EffectName {
    const char* word;
    EffectCreateRoutine create;  // null: the engine does not have this effect
};

const EffectName kEffectNames[] = {
    {"NegaPosi", NegaPosiCreate},
    {"Monochrome", MonochromeCreate},
    {"Sepia", SepiaCreate},
    {"PlorinBlue", PlorinBlueCreate},
    {"Drop", nullptr},
    {"FloatBubble", nullptr},
    {"Rain", nullptr},
    {"LookupRain", nullptr},
    {"Mosaic", nullptr},
    {"LowWave", nullptr},
    {"MiddleWave", nullptr},
    {"HighWave", nullptr},
    {"SuperWave", nullptr},
    {"Spiral", nullptr},
    {"SoftSplit", nullptr},
    {"Split", nullptr},
    {"HardSplit", nullptr},
    {"TurnOver", nullptr},
    {"Ripple", nullptr},
};

bool IsWord(const char* name, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(name, word, n) != 0) return false;
    const char end = name[n];
    return end == 0 || end == '\t' || end == ' ';
}

}  // namespace

EffectCreateRoutine FindEffectCreator(const char* name) {
    if (!name || !name[0]) return EffectCreateNone;
    for (const EffectName& e : kEffectNames) {
        if (IsWord(name, e.word)) return e.create ? e.create : EffectCreateNone;
    }
    return EffectCreateNone;
}

int EffectEndNone(SceneNode*, int) { return 0; }
int EffectUpdateNone(SceneNode*) { return 0; }

int EndEffect(SceneNode* node, int) {
    if (!node) return 0;
    HeapFreeSafe(node->effectState);
    node->effectState = nullptr;
    std::memset(node->effectName, 0, sizeof node->effectName);
    node->spriteDrawSlot = NodeSpriteDraw;
    // The idle routine rather than one that answers 0: the waits see at once that nothing runs.
    node->effectUpdate = NodeStateIdle;
    node->effectEnd = EffectEndNone;
    return 1;
}

int ApplyEffect(SceneNode* node, MatchRequest* request) {
    void* state = FindEffectCreator(request->effectName)(node, request);
    if (!state) return 0;
    node->effectState = state;
    // The first step runs at once; an update that has nothing more to do leaves the slot idle, as the render thread
    // would after its frame.
    const int result = node->effectUpdate ? node->effectUpdate(node) : 0;
    if (result <= 0 && result != kNodeEffectWaiting) node->effectUpdate = NodeStateIdle;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Frame clock

int EffectClockStart(EffectClock* clock, const MatchRequest* request, int32_t amplitude) {
    *clock = EffectClock{};
    clock->frames = AnimatorFrameCount(request->timeMs);
    clock->step = 1;
    clock->startTime = host::NowMs();
    if (!SelectTempoCurve(request->tempo)(&clock->ease, clock->frames, amplitude < 0 ? -amplitude : amplitude)) {
        EffectClockFree(clock);
        return 0;
    }
    return 1;
}

void EffectClockAdvance(EffectClock* clock, const SceneNode* node) {
    // Whichever is later, in wrapping clock arithmetic: the node's last frame or the effect's start.
    const uint32_t last = node->lastUpdate;
    const uint32_t from = static_cast<int32_t>(last - clock->startTime) > 0 ? last : clock->startTime;
    AdvanceByElapsed(&clock->clock, clock->step, from);
}

uint32_t EffectClockFrame(const EffectClock* clock) { return std::min(ClockFrame(clock->clock), clock->frames); }

void EffectClockFree(EffectClock* clock) { EaseTableFree(&clock->ease); }

// ---------------------------------------------------------------------------------------------------------------------
// Colour filters

namespace {

int DrawNegaPosiFilter(Sprite* s, const ScreenBuffer* m, TransitionBlock*, void* state) {
    return DrawColourFilter(ColourFilter::NegaPosi, s, m, static_cast<ColourFilterState*>(state));
}
int DrawMonochromeFilter(Sprite* s, const ScreenBuffer* m, TransitionBlock*, void* state) {
    return DrawColourFilter(ColourFilter::Monochrome, s, m, static_cast<ColourFilterState*>(state));
}
int DrawSepiaFilter(Sprite* s, const ScreenBuffer* m, TransitionBlock*, void* state) {
    return DrawColourFilter(ColourFilter::Sepia, s, m, static_cast<ColourFilterState*>(state));
}
int DrawPlorinBlueFilter(Sprite* s, const ScreenBuffer* m, TransitionBlock*, void* state) {
    return DrawColourFilter(ColourFilter::PlorinBlue, s, m, static_cast<ColourFilterState*>(state));
}

void* ColourFilterCreate(SceneNode* node, const MatchRequest* request, SpriteDrawSlot draw) {
    // Everything that can fail comes first: a refused start leaves the node, its picture and a running effect as
    // they were.
    Sprite* sprite = SpriteNewSurface(request->width, request->height, 0, 255);
    if (!sprite) return nullptr;
    auto* state = HeapNew64<ColourFilterState>();
    if (!state) {
        SpriteDestroy(&sprite);
        return nullptr;
    }
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    state->width = request->width;
    state->height = request->height;
    // The filter's picture replaces the node's.
    if (node->sprite && node->sprite->destroy) node->sprite->destroy(&node->sprite);
    sprite->image->kind = kSurfaceKindOpaqueSampled;
    sprite->owner = node;
    sprite->image->owner = node;
    sprite->x = node->posX;
    sprite->y = node->posY;
    AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    sprite->clip = &area->rows32;
    sprite->bounds = &area->box;
    SpriteTransformProject(nullptr, sprite->geometry, kScreenWidth, kScreenHeight, sprite->x, sprite->y);
    node->sprite = sprite;
    node->spriteDrawSlot = draw;
    node->effectUpdate = EffectUpdateNone;
    node->effectEnd = EndEffect;
    // The new picture shows from the next frame even where nothing else changes.
    InvalidateNode(node);
    return state;
}

}  // namespace

void* NegaPosiCreate(SceneNode* node, MatchRequest* request) {
    return ColourFilterCreate(node, request, DrawNegaPosiFilter);
}
void* MonochromeCreate(SceneNode* node, MatchRequest* request) {
    return ColourFilterCreate(node, request, DrawMonochromeFilter);
}
void* SepiaCreate(SceneNode* node, MatchRequest* request) { return ColourFilterCreate(node, request, DrawSepiaFilter); }
void* PlorinBlueCreate(SceneNode* node, MatchRequest* request) {
    return ColourFilterCreate(node, request, DrawPlorinBlueFilter);
}

}  // namespace hv
