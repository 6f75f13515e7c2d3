// Screen effects on scene nodes: names, the start and end protocol, the effects' frame clock and the colour filters.
#include "scene/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/heap.h"
#include "core/helpers.h"
#include "core/record_bytes.h"
#include "core/screen.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/effects.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/animators.h"
#include "scene/easing.h"
#include "scene/effects_internal.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"

namespace hv {

namespace {

// A null state makes ApplyEffect answer 0, so an unknown name changes nothing on the node.
void* EffectCreateNone(SceneNode*, MatchRequest*) { return nullptr; }

struct EffectName {
    const char* word;
    EffectCreateRoutine create;  // null: the engine does not have this effect
};

// The four wave names share one creator and so do the three split names; those creators read the
// name again to pick the speed or the number of tiles. Row order is free, because a word has to
// match as a whole.
const EffectName kEffectNames[] = {
    {"NegaPosi", NegaPosiCreate}, {"Monochrome", MonochromeCreate},
    {"Sepia", SepiaCreate},       {"PlorinBlue", PlorinBlueCreate},
    {"Drop", DropCreate},         {"FloatBubble", FloatBubbleCreate},
    {"Rain", RainCreate},         {"LookupRain", LookupRainCreate},
    {"Mosaic", MosaicCreate},     {"LowWave", WaveCreate},
    {"MiddleWave", WaveCreate},   {"HighWave", WaveCreate},
    {"SuperWave", WaveCreate},    {"Spiral", SpiralCreate},
    {"SoftSplit", SplitCreate},   {"Split", SplitCreate},
    {"HardSplit", SplitCreate},   {"TurnOver", TurnOverCreate},
    {"Ripple", RippleCreate},
};

bool IsWord(const char* name, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(name, word, n) != 0) return false;
    const char end = name[n];
    return end == 0 || end == '\t' || end == ' ';
}

}  // namespace

// The result is not null for any name, so ApplyEffect calls it without a check.
EffectCreateRoutine FindEffectCreator(const char* name) {
    if (!name || !name[0]) return EffectCreateNone;
    for (const EffectName& e : kEffectNames) {
        if (IsWord(name, e.word)) return e.create ? e.create : EffectCreateNone;
    }
    return EffectCreateNone;
}

int EffectEndNone(SceneNode*, int) { return 0; }
int EffectUpdateNone(SceneNode*) { return 0; }

// The common last step of the effects' own end routines. It frees the state block but nothing the
// block points to, so an end routine must release its images, tables and clock before calling this
// and must not touch the state afterwards. The flag is ignored here.
int EndEffect(SceneNode* node, int) {
    if (!node) return 0;
    HeapFreeSafe(node->effectState);
    node->effectState = nullptr;
    std::memset(node->effectName, 0, sizeof node->effectName);
    node->spriteDrawSlot = NodeSpriteDraw;
    // The idle routine rather than one that answers 0: the waits see at once that nothing runs.
    node->effectUpdate = NodeStateIdle;
    // With the slot back on the empty routine, a second call to end the effect does nothing.
    node->effectEnd = EffectEndNone;
    return 1;
}

// Starts the effect named in the request. The creator ends whatever ran before and fills the
// node's slots itself; the state is stored here once it has succeeded. On 0 the earlier effect may
// already be gone, as several creators end it before their last step that can fail.
int ApplyEffect(SceneNode* node, MatchRequest* request) {
    void* state = FindEffectCreator(request->effectName)(node, request);
    if (!state) return 0;
    node->effectState = state;
    // The first step runs at once; an update that has nothing more to do leaves the slot idle, as the render thread
    // would after its frame.
    const int result = node->effectUpdate ? node->effectUpdate(node) : 0;
    // Waiting means that no step was due yet, so the update must stay in its slot. A colour filter
    // answers 0 and goes idle here; it keeps showing because its work is done in the draw slot.
    if (result <= 0 && result != kNodeEffectWaiting) node->effectUpdate = NodeStateIdle;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Frame clock

int EffectClockStart(EffectClock* clock, const MatchRequest* request, int32_t amplitude) {
    *clock = EffectClock{};
    // The clock was overwritten just above without freeing its easing table, so a clock that is
    // started again must go through EffectClockFree first.
    clock->frames = AnimatorFrameCount(request->timeMs);
    clock->step = 1;
    clock->startTime = host::NowMs();
    // The table holds a distance without a sign; the updates add or subtract it according to which
    // end is larger. From 30 to 10 the amplitude is 20, and the value at each frame is 30 minus
    // the entry.
    if (!SelectTempoCurve(request->tempo)(&clock->ease, clock->frames, amplitude < 0 ? -amplitude : amplitude)) {
        EffectClockFree(clock);
        return 0;
    }
    return 1;
}

void EffectClockAdvance(EffectClock* clock, const SceneNode* node) {
    // Whichever is later, in wrapping clock arithmetic: the node's last frame or the effect's start.
    const uint32_t last = node->lastUpdate;
    // The signed difference survives the wrap of the millisecond counter: a last update of 5
    // against a start of 0xFFFFFFF0 gives +21, so the last update counts as the later. Counting
    // from the effect's start keeps time before it from being credited to a new effect.
    const uint32_t from = static_cast<int32_t>(last - clock->startTime) > 0 ? last : clock->startTime;
    AdvanceByElapsed(&clock->clock, clock->step, from);
}

// Held at the frame count, whereas the updates here read ClockFrame directly so that they can see
// the clock reach its end.
uint32_t EffectClockFrame(const EffectClock* clock) { return std::min(ClockFrame(clock->clock), clock->frames); }

void EffectClockFree(EffectClock* clock) { EaseTableFree(&clock->ease); }

// ---------------------------------------------------------------------------------------------------------------------
// Helpers shared by the effects

void DestroyImage(Surface** image) {
    // The image's own destroy routine does the work and the caller's pointer is cleared
    // afterwards, so a repeated call has no effect.
    if (*image && (*image)->destroy) (*image)->destroy(image);
    *image = nullptr;
}

// The caller owns the copy, or gets null when the surface cannot be created. The copy has the
// source's size and keeps to its choice between alpha and opaque; the kind is set before the
// pixels are copied.
Surface* CopyImage(const Surface* image) {
    const bool alpha = (image->kind & kSurfaceKindAlphaBit) != 0;
    Surface* copy = SurfaceCreateFilled(image->imageWidth, image->imageHeight, 0, alpha ? 127 : 255);
    if (!copy) return nullptr;
    if (!alpha) copy->kind = kSurfaceKindOpaqueSampled;
    SurfaceBlit(copy, image, 0, 0);
    return copy;
}

// Marks the whole area, the screen's for a node without one, because flying pieces leave the
// sprite's own box and that box would miss them.
void AddAreaBox(const SceneNode* node) {
    const AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    DirtyRectAdd(area->box.x, area->box.y, area->box.width, area->box.height);
}

// Projects with no camera view, unlike ReprojectNodeSprite, which passes the node's. A sprite
// without geometry is passed over.
void ProjectPlain(Sprite* sprite) {
    if (sprite && sprite->geometry)
        SpriteTransformProject(nullptr, sprite->geometry, kScreenWidth, kScreenHeight, sprite->x, sprite->y);
}

// Makes an empty picture at the node's position. The caller owns it until it is stored in the
// node. Its clip and bounds point into the area record rather than copy it, so that record must
// outlive the canvas.
Sprite* NewCanvas(SceneNode* node, const MatchRequest* request) {
    Sprite* canvas = SpriteNewSurface(request->width, request->height, 0, 0);
    if (!canvas) return nullptr;
    canvas->owner = node;
    canvas->image->owner = node;
    canvas->x = node->posX;
    canvas->y = node->posY;
    AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    canvas->clip = &area->rows32;
    canvas->bounds = &area->box;
    ProjectPlain(canvas);
    return canvas;
}

void ReplaceNodeSprite(SceneNode* node, Sprite* sprite) {
    // Setting the sprite the node already has must not destroy it, hence the comparison.
    if (node->sprite && node->sprite != sprite && node->sprite->destroy) node->sprite->destroy(&node->sprite);
    node->sprite = sprite;
}

// ---------------------------------------------------------------------------------------------------------------------
// Mosaic

namespace {

// The mosaic owns both images while it runs: the sprite shows the working image without owning it, so the node's
// teardown (which destroys the sprite before it ends the effect) frees each image once.
struct MosaicState {
    int32_t timeMs;
    int32_t block;
    EffectClock clock;
    // Block sides in pixels at the two ends of the change; an end of 0 means that the picture
    // finishes plain.
    int32_t startBlock, endBlock;
    Surface* working;
    // The untouched picture. Each step fills the working image from it anew, so one mosaic is not
    // built on top of another.
    Surface* saved;
};

// Flag 0 is the natural end, any other value a teardown. A natural end at a block size other than
// 0 keeps both images and the clock; all other cases release them and give the sprite its picture
// back.
int MosaicEnd(SceneNode* node, int flag) {
    auto* m = static_cast<MosaicState*>(node->effectState);
    if (!m) return EndEffect(node, flag);
    if (flag == 0 && m->endBlock != 0) {
        node->effectUpdate = NodeStateIdle;  // held: the last mosaic stays, nothing steps
        return 1;
    }
    EffectClockFree(&m->clock);
    Sprite* sprite = node->sprite;
    // While the sprite still shows the working image, the saved one returns to it together with
    // its ownership. If the sprite is gone or shows something else, nobody else would free the
    // saved image.
    if (sprite && sprite->image == m->working) {
        sprite->image = m->saved;
        sprite->ownsImage = 1;
    } else {
        DestroyImage(&m->saved);
    }
    // This has to follow the exchange above, or the sprite would be left pointing at a freed
    // image.
    DestroyImage(&m->working);
    return EndEffect(node, flag);
}

// Draws the block size for the current frame and then moves the clock, so frame 0 is shown before
// time counts.
int MosaicUpdate(SceneNode* node) {
    auto* m = static_cast<MosaicState*>(node->effectState);
    Sprite* sprite = node->sprite;
    if (!m || !sprite) return 0;
    const uint32_t i = ClockFrame(m->clock.clock);
    if (i >= m->clock.frames) {
        // The sprite pointer read earlier stays good, since the end swaps just its image.
        node->effectEnd(node, 0);  // may free the state
        DirtyRectAddSprite(sprite);
        return 1;
    }
    const int32_t g = m->clock.ease->At(i);
    const int32_t n = m->startBlock < m->endBlock ? m->startBlock + g : m->startBlock - g;
    m->block = n;
    int result = kNodeEffectWaiting;
    // Sizes outside this range leave the working image as it was, but the clock still moves, so a
    // change starting at 0 gets past its first frames.
    if (n >= 1 && n < m->working->imageWidth && n < m->working->imageHeight) {
        MosaicFill(m->saved, m->working, n);
        DirtyRectAddSprite(sprite);
        result = 1;
    }
    EffectClockAdvance(&m->clock, node);
    return result;
}

}  // namespace

void* MosaicCreate(SceneNode* node, MatchRequest* request) {
    const int32_t first = request->word1, second = request->word2;
    if (first < 0 || first > 1000 || second < 0 || second > 1000) return nullptr;
    if (!node->sprite || !node->sprite->image) return nullptr;
    auto* m = HeapNew64<MosaicState>();
    if (!m) return nullptr;
    // The running effect ends before the picture is read, because its end may exchange the
    // sprite's image. The sprite is therefore fetched and tested again below.
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    Sprite* sprite = node->sprite;
    if (!sprite || !sprite->image) {
        HeapFreeSafe(m);
        return nullptr;
    }
    // Both copies are made before anything changes: a refused start leaves the sprite with the image it had.
    Surface* own = sprite->ownsImage ? sprite->image : CopyImage(sprite->image);
    Surface* working = own ? CopyImage(own) : nullptr;
    const int32_t side = std::min(own ? own->imageWidth : 0, own ? own->imageHeight : 0);
    // A strength of 1000 is a tenth of the shorter side. For an image 800 x 600 and strength 500
    // this is 600 x 0.1 x 500 x 0.001 = 30 pixels.
    m->startBlock = static_cast<int32_t>(side * 0.1 * first * 0.001);
    m->endBlock = static_cast<int32_t>(side * 0.1 * second * 0.001);
    if (!working || !EffectClockStart(&m->clock, request, m->endBlock - m->startBlock)) {
        // The source is destroyed only if it was copied here; otherwise it is still the sprite's
        // own image.
        if (own != sprite->image) DestroyImage(&own);
        DestroyImage(&working);
        HeapFreeSafe(m);
        return nullptr;
    }
    m->timeMs = request->timeMs;
    CopyBounded(node->effectName, sizeof node->effectName, request->effectName);
    m->saved = own;
    m->working = working;
    // From here the state frees both images, so the sprite's ownership flag is cleared. If the
    // sprite had merely borrowed its picture, the saved copy is what it gets, and owns, at the
    // end.
    sprite->image = working;
    sprite->ownsImage = 0;
    node->effectUpdate = MosaicUpdate;
    node->effectEnd = MosaicEnd;
    return m;
}

// ---------------------------------------------------------------------------------------------------------------------
// Ripple

namespace {

// Like the mosaic, the state owns both images while it runs.
struct RippleState {
    int32_t timeMs;
    EffectClock clock;
    // The amplitude runs from start to end with the clock; the middle of the three names is the
    // end value and the last is the current one.
    int32_t startAmplitude, endAmplitude, amplitude;
    int32_t phase;
    int32_t frequency;
    // The node's lastUpdate at the last drawn step. It paces the rings apart from the clock that
    // drives the amplitude.
    uint32_t lastStep;
    // 1 while the clock changes the amplitude. After a natural end it is 0, yet the update goes on
    // drawing.
    int32_t running;
    // One entry per pixel in this table and the next, filled when the state is made and read at
    // each step.
    float* distance;
    uint8_t* angle;
    Surface* working;
    Surface* saved;
};

int RippleUpdate(SceneNode* node);

// Flag 0 leaves the update in its slot, so the rings keep moving, where the mosaic would freeze. A
// teardown releases the tables and the clock, then returns the picture as MosaicEnd does.
int RippleEnd(SceneNode* node, int flag) {
    auto* st = static_cast<RippleState*>(node->effectState);
    if (!st) return EndEffect(node, flag);
    if (flag == 0) {
        st->running = 0;  // the rings go on at the last amplitude
        return 1;
    }
    HeapFreeSafe(st->distance);
    HeapFreeSafe(st->angle);
    EffectClockFree(&st->clock);
    Sprite* sprite = node->sprite;
    if (sprite && sprite->image == st->working) {
        sprite->image = st->saved;
        sprite->ownsImage = 1;
    } else {
        DestroyImage(&st->saved);
    }
    DestroyImage(&st->working);
    return EndEffect(node, flag);
}

int RippleUpdate(SceneNode* node) {
    auto* st = static_cast<RippleState*>(node->effectState);
    if (!st) return 0;
    if (st->running) {
        const uint32_t i = ClockFrame(st->clock.clock);
        if (i >= st->clock.frames) {
            // An end amplitude of 0 leaves nothing to show, so the effect is torn down and its
            // state freed; just the node is used after this call. Otherwise the running flag drops
            // and later calls skip this block.
            node->effectEnd(node, st->endAmplitude == 0 ? 1 : 0);
            InvalidateNode(node);
            return 1;
        }
        const int32_t g = st->clock.ease->At(i);
        st->amplitude = st->startAmplitude < st->endAmplitude ? st->startAmplitude + g : st->startAmplitude - g;
    }
    // At most one step per 32 milliseconds of node time. The unsigned difference stays right when
    // the counter wraps. An early return also skips the clock's advance below.
    if (node->lastUpdate - st->lastStep < 32) return kNodeEffectWaiting;
    ++st->phase;
    st->lastStep = node->lastUpdate;
    int result = kNodeEffectWaiting;
    if (node->sprite) {
        // The saved image is the source at each step and the working image the target, so
        // distortions do not add up.
        RippleFill(st->saved, st->working, st->distance, st->angle, st->phase, st->frequency, st->amplitude);
        InvalidateNode(node);
        result = 1;
    }
    EffectClockAdvance(&st->clock, node);
    return result;
}

}  // namespace

// Starts a ripple or restarts the one already running. A restart keeps the images and tables and
// replaces just the clock, the strengths and the phase, so the picture is not copied again.
void* RippleCreate(SceneNode* node, MatchRequest* request) {
    const int32_t first = request->word1, second = request->word2;
    if (first < 0 || first > 1000 || second < 0 || second > 1000) return nullptr;
    if (!node->sprite || !node->sprite->image) return nullptr;
    auto* st = static_cast<RippleState*>(node->effectState);
    // The state is an untyped pointer, so the two slots are what proves that it belongs to a
    // ripple. Nothing may be read through the cast pointer before this test.
    const bool reused = st && node->effectUpdate == RippleUpdate && node->effectEnd == RippleEnd;
    if (reused) {
        // The clock start further down overwrites the table pointer, so the old table is freed
        // here.
        EffectClockFree(&st->clock);
    } else {
        st = HeapNew64<RippleState>();
        if (!st) return nullptr;
        // The old effect's end may change the sprite's image, so the picture is fetched after it.
        if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
        Sprite* sprite = node->sprite;
        Surface* own =
            sprite && sprite->image ? (sprite->ownsImage ? sprite->image : CopyImage(sprite->image)) : nullptr;
        Surface* working = own ? CopyImage(own) : nullptr;
        const int32_t w = working ? working->imageWidth : 0, h = working ? working->imageHeight : 0;
        // Widened before the multiplication, so a large image does not overflow 32 bits. Zero
        // pixels leave both tables null, and the start is refused.
        const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
        st->distance = pixels ? HeapNew64<float>(pixels) : nullptr;
        st->angle = pixels ? HeapNew64<uint8_t>(pixels) : nullptr;
        if (!working || !st->distance || !st->angle) {
            // A source that is not null implies a sprite, so the comparison can read it. The
            // sprite's own image is left alone.
            if (own && own != sprite->image) DestroyImage(&own);
            DestroyImage(&working);
            HeapFreeSafe(st->distance);
            HeapFreeSafe(st->angle);
            HeapFreeSafe(st);
            return nullptr;
        }
        // The tables are built about the sprite's pivot at this moment, or about 0, 0 without
        // geometry. A restart does not rebuild them, so a pivot moved since then is not followed.
        RippleTables(w, h, static_cast<int32_t>(sprite->geometry ? sprite->geometry->pivotX : 0),
                     static_cast<int32_t>(sprite->geometry ? sprite->geometry->pivotY : 0), st->distance, st->angle);
        st->saved = own;
        st->working = working;
        sprite->image = working;
        sprite->ownsImage = 0;
    }
    st->amplitude = 0;
    st->phase = 0;
    st->lastStep = 0;
    st->running = 1;
    // Wider images get a lower value: 512 pixels give 10, 1024 give 5, and anything wider than
    // 5120 truncates to 0.
    st->frequency = static_cast<int32_t>(256.0 / st->working->imageWidth * 20);
    // Strength 1000 gives amplitude 20 and 500 gives 10; below 50 the result truncates to 0.
    st->startAmplitude = static_cast<int32_t>(first * 0.02);
    st->endAmplitude = static_cast<int32_t>(second * 0.02);
    st->timeMs = request->timeMs;
    // RippleEnd finds its state through the node, so a new state is attached before it is torn
    // down. Either way the sprite gets its saved picture back and the node is left without an
    // effect.
    if (!EffectClockStart(&st->clock, request, st->endAmplitude - st->startAmplitude)) {
        if (reused) {
            RippleEnd(node, 1);
        } else {
            node->effectState = st;
            node->effectEnd = RippleEnd;
            RippleEnd(node, 1);
        }
        return nullptr;
    }
    CopyBounded(node->effectName, sizeof node->effectName, request->effectName);
    // The ripple changes pixels rather than the way of drawing, so the plain sprite routine is put
    // in the draw slot.
    node->spriteDrawSlot = NodeSpriteDraw;
    node->effectUpdate = RippleUpdate;
    node->effectEnd = RippleEnd;
    return st;
}

// ---------------------------------------------------------------------------------------------------------------------
// Waves

namespace {

// The wave leaves the image alone and shifts the projected rows sideways, so there is no picture
// to keep or give back.
struct WaveState {
    int32_t timeMs;
    int32_t amplitude;  // pixels
    uint32_t lastStep;  // the node's lastUpdate at the last offset step
    int32_t running;
    int32_t phaseSpeed;
    EffectClock clock;
    int32_t startAmplitude, endAmplitude;
    // Positions in the sine table, of which the low 8 bits count. Neighbouring rows start at
    // different positions, which is what bends the picture.
    uint32_t* phase;  // one entry per row of the image
    int32_t phaseRows;
    // Kept from one step to the next: a frame between two steps projects straight rows again and
    // needs the same shifts put back.
    int16_t offsets[kSpanRows];
};

// Rebuilds the sprite's span rows from its geometry, which drops any shift applied to them, and
// marks the sprite for redrawing.
void ReprojectNodeSprite(SceneNode* node) {
    Sprite* sprite = node->sprite;
    if (!sprite || !sprite->geometry) return;
    CameraView view;
    SpriteTransformProject(NodeCameraView(node, &view), sprite->geometry, kScreenWidth, kScreenHeight, sprite->x,
                           sprite->y);
    DirtyRectAddSprite(sprite);
}

// Rows store 16-bit columns; the clamp keeps a large shift from wrapping to the opposite side.
int16_t ShiftedColumn(int32_t x, int32_t by) { return static_cast<int16_t>(std::clamp(x + by, -32768, 32767)); }

int WaveEnd(SceneNode* node, int flag) {
    auto* w = static_cast<WaveState*>(node->effectState);
    if (!w) return EndEffect(node, flag);
    // With an end amplitude of 0 even a natural end releases everything, as the rows are straight
    // by then.
    if (flag == 0 && w->endAmplitude != 0) {
        // The wave rolls on at its end amplitude.
        w->amplitude = w->endAmplitude;
        w->running = 0;
        return 1;
    }
    HeapFreeSafe(w->phase);
    EffectClockFree(&w->clock);
    // This frees the state, so the step after it works from the node alone.
    EndEffect(node, flag);
    ReprojectNodeSprite(node);  // straight rows again
    return 1;
}

// Each call projects the rows straight and then shifts them. The shifts themselves are worked out
// again just when more than 32 milliseconds have passed since the last step.
int WaveUpdate(SceneNode* node) {
    auto* w = static_cast<WaveState*>(node->effectState);
    Sprite* sprite = node->sprite;
    if (!w || !sprite || !sprite->geometry) return 0;
    // A fully transparent sprite returns before the clock is advanced, so such a call does not
    // bring the effect nearer its end.
    if (sprite->opacity == 0) return 1;
    const uint32_t i = ClockFrame(w->clock.clock);
    if (w->running && i >= w->clock.frames) {
        // This may free the state, so the call returns without touching it again.
        node->effectEnd(node, 0);
        return 1;
    }
    // Must come before the shifting loop: added to rows that are already shifted, the offsets
    // would grow with each frame.
    ReprojectNodeSprite(node);
    SpriteGeometry* g = sprite->geometry;
    int result = kNodeEffectWaiting;
    if (node->lastUpdate - w->lastStep > 32) {
        if (w->running) {
            const int32_t d = w->clock.ease->At(i);
            w->amplitude = w->startAmplitude < w->endAmplitude ? w->startAmplitude + d : w->startAmplitude - d;
        }
        for (int32_t r = 0; r < kSpanRows; ++r) {
            w->offsets[r] = 0;
            const SpanRow& span = g->spans[r];
            // Rows wholly off the screen keep the 0 set just above, and the shifting loop skips
            // them.
            if (span.xLeft >= kScreenWidth || span.xRight < 0) continue;
            // The row of the image this screen row shows, kept inside the phase table.
            const int32_t row = std::clamp(span.v >> 16, 0, w->phaseRows - 1);
            // The mask wraps the position, so the phase can grow without limit: 256 reads entry 0
            // again.
            const float s = g_effectTables.sine[w->phase[row] & 255];
            w->offsets[r] = static_cast<int16_t>(std::clamp(static_cast<int32_t>(s * w->amplitude), -32768, 32767));
        }
        // Each image row moves on by one position per step, which makes the wave travel. It
        // happens after the loop above because several screen rows can show the same image row.
        for (int32_t r = 0; r < w->phaseRows; ++r) ++w->phase[r];
        w->lastStep = node->lastUpdate;
        result = 1;
    }
    DirtyRect& dirty = g_display.dirty;
    for (int32_t r = 0; r < kSpanRows; ++r) {
        SpanRow& span = g->spans[r];
        if (w->offsets[r] == 0) continue;
        span.xLeft = ShiftedColumn(span.xLeft, w->offsets[r]);
        span.xRight = ShiftedColumn(span.xRight, w->offsets[r]);
        // The projection marked the box of the straight picture. Rows pushed beyond it widen the
        // dirty rectangle, or their ends would not be redrawn.
        if (span.xLeft >= 0 && span.xLeft < dirty.left) dirty.left = span.xLeft;
        if (span.xRight <= kScreenWidth && span.xRight > dirty.right) dirty.right = span.xRight;
    }
    EffectClockAdvance(&w->clock, node);
    return result;
}

// How many sine positions the image height spans; 256 make one full wave. 64 is a quarter wave,
// 512 two waves, 1024 four, and the remaining name gets 4096, which is sixteen.
int32_t PhaseSpeed(const char* name) {
    if (std::strncmp(name, "LowWave", 7) == 0) return 64;
    if (std::strncmp(name, "MiddleWave", 10) == 0) return 512;
    if (std::strncmp(name, "HighWave", 8) == 0) return 1024;
    return 4096;
}

}  // namespace

void* WaveCreate(SceneNode* node, MatchRequest* request) {
    const int32_t first = request->word1, second = request->word2;
    if (first < 0 || first > 1000 || second < 0 || second > 1000) return nullptr;
    // Geometry is required here because the effect acts on its span rows.
    if (!node->sprite || !node->sprite->image || !node->sprite->geometry) return nullptr;
    auto* w = HeapNew64<WaveState>();
    if (!w) return nullptr;
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    const Surface* image = node->sprite ? node->sprite->image : nullptr;
    const int32_t width = image ? image->imageWidth : 0, height = image ? image->imageHeight : 0;
    w->phaseRows = height;
    w->phase = height > 0 ? HeapNew64<uint32_t>(static_cast<size_t>(height)) : nullptr;
    // Strength 1000 is half the image width: 800 pixels wide at strength 500 gives 400 x 500 x
    // 0.001 = 200 pixels.
    w->startAmplitude = static_cast<int32_t>((width >> 1) * first * 0.001);
    w->endAmplitude = static_cast<int32_t>((width >> 1) * second * 0.001);
    // An image without rows has no phase table and is refused here, which also keeps the height
    // from being 0 in the division below. A failed clock start has freed its own table.
    if (!w->phase || !EffectClockStart(&w->clock, request, w->endAmplitude - w->startAmplitude)) {
        HeapFreeSafe(w->phase);
        HeapFreeSafe(w);
        return nullptr;
    }
    w->phaseSpeed = PhaseSpeed(request->effectName);
    // A 16.16 fixed-point step per row. Speed 1024 over 512 rows gives 131072, so the rows start
    // at 0, 2, 4 and so on. The largest product, 4096 x 65536, fits in 32 bits.
    const uint32_t rise = static_cast<uint32_t>(w->phaseSpeed) * 65536u / static_cast<uint32_t>(height);
    uint32_t f = 0;
    for (int32_t r = 0; r < height; ++r, f += rise) w->phase[r] = f >> 16;
    w->timeMs = request->timeMs;
    w->running = 1;
    CopyBounded(node->effectName, sizeof node->effectName, request->effectName);
    node->effectUpdate = WaveUpdate;
    node->effectEnd = WaveEnd;
    return w;
}

// ---------------------------------------------------------------------------------------------------------------------
// Splits

namespace {

// The pieces come first: the node is drawn as them (ContainerDraw300).
struct SplitState {
    PieceSet300 set;
    int32_t timeMs;
    EffectClock clock;
    int32_t startRow, endRow;
    // Each piece's place relative to the node's sprite, so the pieces follow the sprite as it
    // falls and drift on their own as well.
    int32_t xOffset[kContainerPieces300];
    int32_t yOffset[kContainerPieces300];
    int32_t step[kContainerPieces300];
};

int NodeContainerDraw300(Sprite* sprite, const ScreenBuffer* mask, TransitionBlock*, void* state) {
    // The state pointer can be read as a piece set because the set is the first member of
    // SplitState; moving that member would break the drawing.
    return ContainerDraw300(sprite, mask, static_cast<PieceSet300*>(state));
}

void FreeSplit(SplitState* st) {
    // Empty slots are skipped, so a set that was filled only in part by a failed start can be
    // released too.
    for (Sprite*& piece : st->set.pieces) {
        if (piece) SpriteDestroy(&piece);
    }
    EffectClockFree(&st->clock);
}

// A teardown frees the pieces and puts plain drawing back. With flag 0 the state and the draw slot
// stay, so the pieces are still drawn though nothing moves them.
int SplitEnd(SceneNode* node, int flag) {
    auto* st = static_cast<SplitState*>(node->effectState);
    if (flag && st) {
        FreeSplit(st);
        EndEffect(node, flag);
    }
    // At the natural end the pieces stay where they fell and are still drawn.
    node->effectUpdate = NodeStateIdle;
    return 1;
}

int SplitUpdate(SceneNode* node) {
    auto* st = static_cast<SplitState*>(node->effectState);
    Sprite* sprite = node->sprite;
    if (!st || !sprite) return 0;
    const uint32_t i = ClockFrame(st->clock.clock);
    if (i >= st->clock.frames) {
        // The end row is set directly, since the last curve entry may be one short of it.
        sprite->y = node->posY = st->endRow;
        // At or below the bottom edge there is nothing left to hold, so the pieces are freed;
        // higher up they stay on screen.
        node->effectEnd(node, st->endRow >= kScreenHeight ? 1 : 0);
        return 1;
    }
    const int32_t g = st->clock.ease->At(i);
    const int32_t y = st->startRow < st->endRow ? st->startRow + g : st->startRow - g;
    // Node and sprite get the same row, so code that reads the node's position agrees with what is
    // drawn.
    sprite->y = node->posY = y;
    ProjectPlain(sprite);
    int32_t sign = 1;
    for (int k = 0; k < kContainerPieces300; ++k) {
        Sprite* piece = st->set.pieces[k];
        if (!piece) continue;
        const int32_t s = st->step[k];
        // The place is set before the drift is added below, so the first call shows the pieces
        // where they were cut.
        piece->x = sprite->x + st->xOffset[k];
        piece->y = sprite->y + st->yOffset[k];
        piece->geometry->rotationX += s;
        piece->geometry->rotationZ += s;
        // Scale is taken from the node's sprite in each call, so zooming the node also zooms the
        // pieces.
        piece->geometry->scaleX = sprite->geometry->scaleX;
        piece->geometry->scaleY = sprite->geometry->scaleY;
        ProjectPlain(piece);
        // Pieces alternate between moving right and left. The two halves of a tile have
        // neighbouring indices, so they part from each other. This drift is added per call and
        // does not come from the clock.
        st->xOffset[k] += sign * s;
        st->yOffset[k] += s;
        sign = -sign;
    }
    EffectClockAdvance(&st->clock, node);
    ProjectPlain(sprite);
    AddAreaBox(node);
    return 1;
}

// The row a strength aims at: 1000 the bottom of the screen, smaller values further down, 0 as far as a row goes.
int32_t SplitRow(int32_t y, int32_t value) {
    // Zero would divide by zero below, so it is answered first.
    if (value <= 0) return 32767;
    // The distance to the bottom is scaled by 1000 / value. From row 0, 1000 gives the screen
    // height and 500 twice that; the clamp keeps the result within 16 bits.
    const double row = y + std::trunc((kScreenHeight - y) * 1000.0 / value);
    return static_cast<int32_t>(std::clamp(row, -32768.0, 32767.0));
}

}  // namespace

void* SplitCreate(SceneNode* node, MatchRequest* request) {
    const int32_t first = request->word1, second = request->word2;
    if (first < 0 || first > 1000 || second < 0 || second > 1000) return nullptr;
    if (!node->sprite || !node->sprite->image) return nullptr;
    auto* st = HeapNew64<SplitState>();
    if (!st) return nullptr;
    // From here a failure no longer restores the earlier effect; it has ended. The sprite is read
    // again because that end may have changed it.
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    Sprite* sprite = node->sprite;
    Surface* image = sprite ? sprite->image : nullptr;
    const char* name = request->effectName;
    // Tiles per side. Each tile is cut into two triangles, so the names give 32, 288 or 128
    // pieces, all within the 300 slots.
    const int32_t n = std::strncmp(name, "SoftSplit", 9) == 0 ? 4 : std::strncmp(name, "HardSplit", 9) == 0 ? 12 : 8;
    const int32_t width = image ? image->imageWidth : 0, height = image ? image->imageHeight : 0;
    const int32_t w = width / n, h = height / n;
    // An image with fewer pixels than tiles on either side would give empty tiles, so it is
    // refused.
    bool ok = w > 0 && h > 0;
    int piece = 0;
    for (int32_t ty = 0; ok && ty < n; ++ty) {
        for (int32_t tx = 0; ok && tx < n; ++tx) {
            const int32_t x0 = tx * w, y0 = ty * h;
            // The last column takes the remainder and stops at the last pixel. With 100 pixels and
            // 8 tiles w is 12; the last tile starts at 84 and is 4 + 12 - 1 = 15 wide, ending at
            // 99.
            const int32_t d = tx == n - 1 ? width % n + w - 1 : w;
            const int32_t e = ty == n - 1 ? height % n + h - 1 : h;
            // The two triangles share the diagonal from the tile's top right to its bottom left
            // corner.
            const int32_t halves[2][3][3] = {{{x0, y0, 0}, {x0 + d, y0, 0}, {x0, y0 + e, 0}},
                                             {{x0 + d, y0, 0}, {x0 + d, y0 + e, 0}, {x0, y0 + e, 0}}};
            for (const auto& points : halves) {
                Sprite* p = SpriteFromSurfaceTriangle(image, e, d, points);
                if (!p) {
                    // The break leaves just the inner loop; the cleared flag stops the two outer
                    // ones.
                    ok = false;
                    break;
                }
                p->bounds = sprite->bounds;
                p->clip = sprite->clip;
                // Stored at once, so that FreeSplit finds it if a later piece fails.
                st->set.pieces[piece] = p;
                st->xOffset[piece] = x0;
                st->yOffset[piece] = y0 + 1;
                st->step[piece] = RandomSeeded(piece) % 3 + 1;
                ++piece;
            }
        }
    }
    if (ok) {
        st->startRow = SplitRow(node->posY, first);
        st->endRow = SplitRow(node->posY, second);
        ok = EffectClockStart(&st->clock, request, st->endRow - st->startRow) != 0;
    }
    if (!ok) {
        FreeSplit(st);
        HeapFreeSafe(st);
        return nullptr;
    }
    st->timeMs = request->timeMs;
    CopyBounded(node->effectName, sizeof node->effectName, name);
    node->spriteDrawSlot = NodeContainerDraw300;
    node->effectUpdate = SplitUpdate;
    node->effectEnd = SplitEnd;
    return st;
}

// ---------------------------------------------------------------------------------------------------------------------
// Turnover

namespace {

inline constexpr int32_t kTurnTiles = 32;

struct TurnOverState {
    PieceSet2048 set;  // first: the node is drawn as these (ContainerDraw2048); 1,024 used
    int32_t timeMs;
    EffectClock clock;
    // How many column passes an update makes at the start and at the end of the change; above 32
    // the passes go round the columns again.
    int32_t startCount, endCount;
    int32_t order[kTurnTiles * kTurnTiles];  // column by column: entries 32 c .. 32 c + 31 are column c's tiles
    int32_t xOffset[kContainerPieces2048];
    int32_t yOffset[kContainerPieces2048];
};

int NodeContainerDraw2048(Sprite* sprite, const ScreenBuffer* mask, TransitionBlock*, void* state) {
    // As with the splits, the cast relies on the piece set being the state's first member.
    return ContainerDraw2048(sprite, mask, static_cast<PieceSet2048*>(state));
}

void FreeTurnOver(TurnOverState* st) {
    for (Sprite*& piece : st->set.pieces) {
        if (piece) SpriteDestroy(&piece);
    }
    EffectClockFree(&st->clock);
}

int TurnOverEnd(SceneNode* node, int flag) {
    auto* st = static_cast<TurnOverState*>(node->effectState);
    if (flag && st) {
        FreeTurnOver(st);
        EndEffect(node, flag);
    }
    node->effectUpdate = NodeStateIdle;  // a finished turnover holds its pieces
    return 1;
}

// Each call turns the tiles of the first `count` columns a little further. As the count grows,
// more columns join in from the left, and the leftmost have turned the furthest.
int TurnOverUpdate(SceneNode* node) {
    auto* st = static_cast<TurnOverState*>(node->effectState);
    Sprite* sprite = node->sprite;
    if (!st || !sprite) return 0;
    // At holds the index at the last curve entry, so a clock beyond its end still reads a valid
    // count.
    const int32_t g = st->clock.ease->At(ClockFrame(st->clock.clock));
    const int32_t count = st->startCount < st->endCount ? st->startCount + g : st->startCount - g;
    for (int32_t k = 0; k < count; ++k) {
        for (int32_t j = 0; j < kTurnTiles; ++j) {
            // The remainder brings pass 32 back to column 0, so a count of 64 moves each column
            // twice in one call.
            const int32_t t = st->order[(k % kTurnTiles) * kTurnTiles + j];
            if (t < 0 || t >= kContainerPieces2048 || !st->set.pieces[t]) continue;
            Sprite* piece = st->set.pieces[t];
            piece->x = sprite->x + st->xOffset[t];
            piece->y = sprite->y + st->yOffset[t];
            // Projected before the changes below, so a tile's first pass shows it flat and each
            // change appears at its next pass.
            ProjectPlain(piece);
            st->xOffset[t] += 4;
            // Capped at half a turn, reached after 45 passes; offset and scale have no such cap
            // and grow with each pass.
            piece->geometry->rotationY = std::min(piece->geometry->rotationY + 4, 180);
            piece->geometry->scaleX += 4;
            piece->geometry->scaleY += 4;
        }
    }
    EffectClockAdvance(&st->clock, node);
    // Tested after the advance, so the effect ends in the same call that drew its last step, and
    // the state is not used again after this line.
    if (ClockFrame(st->clock.clock) >= st->clock.frames) node->effectEnd(node, 0);
    AddAreaBox(node);
    return 1;
}

}  // namespace

void* TurnOverCreate(SceneNode* node, MatchRequest* request) {
    const int32_t first = request->word1, second = request->word2;
    if (first < 0 || first > 1000 || second < 0 || second > 1000) return nullptr;
    if (!node->sprite || !node->sprite->image) return nullptr;
    auto* st = HeapNew64<TurnOverState>();
    if (!st) return nullptr;
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    Sprite* sprite = node->sprite;
    Surface* image = sprite ? sprite->image : nullptr;
    const int32_t width = image ? image->imageWidth : 0, height = image ? image->imageHeight : 0;
    // Columns as the splits cut them, so that the tiles cover the image.
    const int32_t w = width / kTurnTiles, h = height / kTurnTiles;
    // An image under 32 pixels on either side cannot be cut and is refused.
    bool ok = w > 0 && h > 0;
    for (int32_t r = 0; ok && r < kTurnTiles; ++r) {
        for (int32_t c = 0; ok && c < kTurnTiles; ++c) {
            const int32_t x0 = c * w, y0 = r * h;
            // With 100 pixels w is 3; the last tile starts at 93 and is 4 + 3 - 1 = 6 wide, so it
            // ends at pixel 99.
            const int32_t d = c == kTurnTiles - 1 ? width % kTurnTiles + w - 1 : w;
            const int32_t e = r == kTurnTiles - 1 ? height % kTurnTiles + h - 1 : h;
            const int32_t corners[4][3] = {{x0, y0, 0}, {x0 + d, y0, 0}, {x0 + d, y0 + e, 0}, {x0, y0 + e, 0}};
            Sprite* p = SpriteFromSurfaceRect(image, corners, d, e);
            if (!p) {
                ok = false;
                break;
            }
            // Slots run row by row, whereas the order table below reads them column by column.
            const int32_t slot = r * kTurnTiles + c;
            p->bounds = sprite->bounds;
            p->clip = sprite->clip;
            st->xOffset[slot] = x0;
            st->yOffset[slot] = y0 + 1;
            p->x = sprite->x + x0;
            p->y = sprite->y + y0 + 1;
            QuadSetAnchor("right", "middle", p->geometry, d, e);  // each tile turns about its right edge
            ProjectPlain(p);
            st->set.pieces[slot] = p;
        }
    }
    // Column 1 becomes 1, 33, 65 and so on: the same column, one row further down each time.
    for (int32_t i = 0; i < kTurnTiles; ++i)
        for (int32_t j = 0; j < kTurnTiles; ++j) st->order[i * kTurnTiles + j] = i + j * kTurnTiles;
    // Strength 1000 gives 64 passes, two rounds over the columns; 500 gives 32, one round.
    st->startCount = static_cast<int32_t>(first * 0.064);
    st->endCount = static_cast<int32_t>(second * 0.064);
    if (!ok || !EffectClockStart(&st->clock, request, st->endCount - st->startCount)) {
        FreeTurnOver(st);
        HeapFreeSafe(st);
        return nullptr;
    }
    st->timeMs = request->timeMs;
    CopyBounded(node->effectName, sizeof node->effectName, request->effectName);
    node->spriteDrawSlot = NodeContainerDraw2048;
    node->effectUpdate = TurnOverUpdate;
    node->effectEnd = TurnOverEnd;
    return st;
}

// ---------------------------------------------------------------------------------------------------------------------
// Streak canvas

namespace {

struct LookupRainState {
    uint32_t lastStep;
    int32_t stepped;       // the first step draws at once, whatever the clock reads
    Surface* streakImage;  // owned
    Sprite* streak;        // over streakImage
};

// Ends with the streak's sprite and image, which the plain end would leave behind; the canvas stays the node's.
int LookupRainEnd(SceneNode* node, int flag) {
    auto* st = static_cast<LookupRainState*>(node->effectState);
    if (st) {
        // The sprite is destroyed before the image it was made from.
        if (st->streak) SpriteDestroy(&st->streak);
        DestroyImage(&st->streakImage);
    }
    return EndEffect(node, flag);
}

// At most every 32 milliseconds, clears the canvas and draws the streak into it. The effect has no
// clock and so no end of its own; it runs until it is torn down.
int LookupRainUpdate(SceneNode* node) {
    auto* st = static_cast<LookupRainState*>(node->effectState);
    Sprite* canvas = node->sprite;
    if (!st || !canvas || !canvas->image || !st->streak) return 0;
    if (st->stepped && node->lastUpdate - st->lastStep < 32) return kNodeEffectWaiting;
    st->stepped = 1;
    Surface* image = canvas->image;
    // Cleared row by row at four bytes per pixel, so the streak does not leave its earlier
    // pictures behind.
    for (int32_t r = 0; r < image->imageHeight; ++r)
        std::memset(image->rows[r], 0, static_cast<size_t>(image->bufferWidth) * 4);
    st->lastStep = node->lastUpdate;
    // The streak is drawn into the canvas and not onto the screen, so the canvas size is given
    // where other sprites get the screen's.
    SpriteTransformProject(nullptr, st->streak->geometry, image->bufferWidth, image->imageHeight, st->streak->x,
                           st->streak->y);
    TextureSpanFill(image->imageHeight, image->pixels, image->bufferWidth, st->streak);
    InvalidateNode(node);
    return 1;
}

}  // namespace

void* LookupRainCreate(SceneNode* node, MatchRequest* request) {
    if (node->sprite) {
        // A node that shows a picture gets no streak; a running effect there ends, its images with it.
        if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
        // Called even after the effect's own end, so the slots and the name are reset also where
        // there was no state to end.
        EndEffect(node, 1);
        return nullptr;
    }
    auto* st = HeapNew64<LookupRainState>();
    if (!st) return nullptr;
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    st->streakImage = SurfaceCreateFilled(1, 16, 0xFFFFFF, 128);
    Sprite* canvas = NewCanvas(node, request);
    if (st->streakImage) {
        // Opaque white in all four bytes; the alpha kind only marks it as an image with alpha.
        for (int32_t r = 0; r < st->streakImage->imageHeight; ++r)
            std::fill_n(st->streakImage->rows[r], st->streakImage->bufferWidth, 0xFFFFFFFFu);
        st->streak = SpriteFromSurface(st->streakImage);
    }
    // Either part may have failed, so each one is released by itself; the node has not been given
    // the canvas yet.
    if (!canvas || !st->streak) {
        if (canvas) SpriteDestroy(&canvas);
        if (st->streak) SpriteDestroy(&st->streak);
        DestroyImage(&st->streakImage);
        HeapFreeSafe(st);
        return nullptr;
    }
    // The node owns the canvas from here, and LookupRainEnd therefore leaves it alone.
    node->sprite = canvas;
    st->streak->x = canvas->image->imageWidth / 2;
    st->streak->y = canvas->image->imageHeight / 2;
    // The angle is chosen once, here; the updates do not turn the streak.
    st->streak->geometry->rotationZ = RandomSeeded(0) % 360;
    node->spriteDrawSlot = NodeSpriteDraw;
    node->effectUpdate = LookupRainUpdate;
    node->effectEnd = LookupRainEnd;
    return st;
}

// ---------------------------------------------------------------------------------------------------------------------
// Colour filters

namespace {

// This and the three routines after it give the shared filter the draw slot's signature, each with
// its own filter fixed. They take the state as a ColourFilterState, so they belong in the slot
// together with a state from ColourFilterCreate.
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
    // Ended before the picture is replaced, since the old effect's end may still have to hand an
    // image back to the old sprite.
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
    // The new picture points into the node's area record, or the screen's, for its clip and
    // bounds.
    AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    sprite->clip = &area->rows32;
    sprite->bounds = &area->box;
    SpriteTransformProject(nullptr, sprite->geometry, kScreenWidth, kScreenHeight, sprite->x, sprite->y);
    node->sprite = sprite;
    node->spriteDrawSlot = draw;
    // There is nothing to step: the update answers 0 and ApplyEffect makes the slot idle. The
    // plain end is enough too, as the picture stays with the node.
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

// ---------------------------------------------------------------------------------------------------------------------
// Saved progress: the frame clock of the timed effects. A loader on a node whose effect is not the saved one (it was
// started by a later command, which the load does not run again) reads past the clock and changes nothing.

namespace {

// The clock read back, or false when the record is damaged; `state` null when the node runs another effect.
template <typename State>
bool ReadClock(SceneNode* node, RecordReader* reader, EffectEndRoutine end, State** state, uint32_t* clock) {
    *clock = reader->U32();
    // The value is read before the effect is looked at, so the reader moves past it even when it
    // is not used. The end routine then decides whether the untyped state may be cast.
    if (!reader->ok) return false;
    *state = node->effectEnd == end ? static_cast<State*>(node->effectState) : nullptr;
    return true;
}

}  // namespace

// Just the clock is saved; sizes and images come from starting the effect again. A node running
// something else writes 0, so the record keeps its length.
int MosaicSave(const SceneNode* node, RecordWriter* writer) {
    const auto* m = node->effectEnd == MosaicEnd ? static_cast<const MosaicState*>(node->effectState) : nullptr;
    writer->U32(m ? m->clock.clock : 0);
    return writer->ok ? 1 : 0;
}

int MosaicLoad(SceneNode* node, RecordReader* reader) {
    MosaicState* m = nullptr;
    uint32_t clock = 0;
    if (!ReadClock(node, reader, MosaicEnd, &m, &clock)) return 0;
    if (!m) return 1;
    m->clock.clock = clock;
    // A clock past its end means that the effect had finished when it was saved, so the finish is
    // carried out here rather than waiting for an update.
    if (ClockFrame(clock) >= m->clock.frames) {
        // The working image is a fresh copy: it shows the last frame's mosaic before it is held.
        const int32_t g = m->clock.ease->At(m->clock.frames - 1);
        // MosaicUpdate ends at the frame count without drawing it, so the last mosaic it showed
        // was the one for the entry before.
        const int32_t n = m->startBlock < m->endBlock ? m->startBlock + g : m->startBlock - g;
        if (n >= 1 && n < m->working->imageWidth && n < m->working->imageHeight) MosaicFill(m->saved, m->working, n);
        // As in the update, an end size of 0 releases the effect here and any other holds it.
        node->effectEnd(node, 0);
    }
    return 1;
}

int WaveSave(const SceneNode* node, RecordWriter* writer) {
    const auto* w = node->effectEnd == WaveEnd ? static_cast<const WaveState*>(node->effectState) : nullptr;
    writer->U32(w ? w->clock.clock : 0);
    return writer->ok ? 1 : 0;
}

int WaveLoad(SceneNode* node, RecordReader* reader) {
    WaveState* w = nullptr;
    uint32_t clock = 0;
    if (!ReadClock(node, reader, WaveEnd, &w, &clock)) return 0;
    if (!w) return 1;
    // The clock restores the amplitude, but the row phases start over from their first values.
    w->clock.clock = clock;
    if (ClockFrame(clock) >= w->clock.frames) node->effectEnd(node, 0);
    return 1;
}

int SplitSave(const SceneNode* node, RecordWriter* writer) {
    const auto* st = node->effectEnd == SplitEnd ? static_cast<const SplitState*>(node->effectState) : nullptr;
    writer->U32(st ? st->clock.clock : 0);
    return writer->ok ? 1 : 0;
}

int SplitLoad(SceneNode* node, RecordReader* reader) {
    SplitState* st = nullptr;
    uint32_t clock = 0;
    if (!ReadClock(node, reader, SplitEnd, &st, &clock)) return 0;
    if (!st) return 1;
    // The sprite's row follows from the clock at the next update. The pieces' drift and rotation
    // are not in the record, so they begin again from the cut.
    st->clock.clock = clock;
    if (ClockFrame(clock) >= st->clock.frames) {
        const int32_t row = st->endRow;
        // The same finish as in SplitUpdate: the row is set in both places, and the pieces are
        // then held or freed.
        node->posY = row;
        if (node->sprite) node->sprite->y = row;
        node->effectEnd(node, row >= kScreenHeight ? 1 : 0);
    }
    return 1;
}

int RippleSave(const SceneNode* node, RecordWriter* writer) {
    const auto* st = node->effectEnd == RippleEnd ? static_cast<const RippleState*>(node->effectState) : nullptr;
    writer->U32(st ? st->clock.clock : 0);
    return writer->ok ? 1 : 0;
}

int RippleLoad(SceneNode* node, RecordReader* reader) {
    RippleState* st = nullptr;
    uint32_t clock = 0;
    if (!ReadClock(node, reader, RippleEnd, &st, &clock)) return 0;
    if (!st) return 1;
    st->clock.clock = clock;
    // A natural end leaves the amplitude as it is, so it is brought to its last value first. With
    // an end amplitude of 0 the teardown follows instead and the value does not matter.
    if (st->running && ClockFrame(clock) >= st->clock.frames) {
        const int32_t g = st->clock.ease->At(st->clock.frames);
        st->amplitude = st->startAmplitude < st->endAmplitude ? st->startAmplitude + g : st->startAmplitude - g;
        node->effectEnd(node, st->endAmplitude == 0 ? 1 : 0);
    }
    return 1;
}

}  // namespace hv
