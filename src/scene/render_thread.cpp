// The render thread: its start and stop, the render gate of DrawSync, and the frame loop.
//
// Threads here are cooperative, so the thread is not suspended from outside: it runs frames only while the render gate
// is open, and it tests the gate after it has taken the scene lock. DrawSync(0) closes the gate under the scene lock,
// so no frame starts after it returns, and the thread never stops while it holds the lock. Frame pacing waits after
// the lock has been released, so script threads (the scene lock is fair) get it between two frames.
#include "scene/render_thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/screen.h"
#include "core/startup.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "render/sprite_geometry.h"
#include "scene/animators.h"
#include "scene/display_list.h"
#include "scene/frame_bands.h"
#include "scene/list_prefetch.h"
#include "scene/match_request.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

SceneState& Scene() {
    static SceneState* state = [] {
        static SceneState s{};
        s.firstLayer.layerId = -1;
        return &s;
    }();
    return *state;
}

ClickWaitIcon* CurrentClickWaitIcon() { return InSystemScript() ? &Scene().systemIcon : &Scene().gameIcon; }

static SpriteGeometry g_screenGeometry;

static void FillScreenArea(AreaRecord* area) {
    std::memset(static_cast<void*>(area), 0, sizeof(AreaRecord));
    area->box = area->clip = area->visible = AreaRect{0, 0, kScreenWidth, kScreenHeight};
    area->rows24 = RowRecord{0, 0, kScreenWidth * 3, kScreenHeight};
    area->rows32 = SpriteClip{0, 0, kScreenWidth * 4, kScreenHeight};
    QuadInit(&g_screenGeometry, kScreenHeight, kScreenWidth);
    area->geometry = &g_screenGeometry;
    area->owner = &Scene().firstLayer.root;
}

void SceneReset() {
    SceneState& s = Scene();
    std::memset(s.textWindowGlobal, 0, sizeof s.textWindowGlobal);
    std::memset(static_cast<void*>(&s.firstLayer), 0, sizeof s.firstLayer);
    s.firstLayer.layerId = -1;
    DisplayListsReset();
    FillScreenArea(&s.screenArea);
    s.focusedButton = nullptr;
    s.clickHeld = 0;
    s.gameIcon = ClickWaitIcon{};
    s.systemIcon = ClickWaitIcon{};
    s.gameIcon.speed = s.systemIcon.speed = 8192;
}

static bool ThreadMayRun() { return Scene().renderingActive && IsRunningState(g_engine.runState) && !EngineQuitting(); }

// ---------------------------------------------------------------------------------------------------------------------
// Frame

// Waits one frame period on the quit and run-state events (nothing was drawn).
static void WaitFramePeriod() {
    WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, static_cast<uint32_t>(GetFrameMs()));
    g_display.lastPresentTime = host::NowMs();
}

static unsigned RenderFrames() {
    {
        SceneLockScope lock(SceneLock);
        ResetActionClocks();
        DirtyRectAddScreen();
    }
    SceneState& s = Scene();
    for (;;) {
        // Parked here, outside the scene lock, while the gate is closed. Only a stop or the quit ends the thread while
        // it is parked: a restart starts it before the run state says running, and it stands in for a thread made
        // suspended, which would wait for its first frame too.
        host::Waitable gate = host::Waitable::Of(s.gateEvent);
        host::WaitOptions options;
        options.predicate = [] { return !Scene().renderingActive || EngineQuitting(); };
        host::WaitAny(&gate, 1, host::kInfinite, options);
        if (!ThreadMayRun()) break;

        uint32_t frameStart = host::NowMs();
        int drew = 0;
        {
            SceneLockScope lock(SceneLock);
            if (!s.renderGate || !ThreadMayRun()) continue;
            // Reset only now: while the frame waited for the lock, a holder of the lock could wait for this event.
            host::EventReset(s.frameEvent);
            UpdateAllNodes();
            drew = DrawFrame();
            host::EventSet(s.frameEvent);
        }
        if (drew) {
            FramePace();
        } else {
            WaitFramePeriod();
        }
        // Never a turn without a wait: a frame time that rounds to 0 (fast play speeds) still lets time pass.
        if (host::NowMs() == frameStart) host::SleepMs(1);

        int32_t state = g_engine.runState;
        if (IsRunningState(state) && state != kRunStateRunning && state != kRunStateSystemScript) {
            for (;;) {
                host::SleepMs(4);
                state = g_engine.runState;
                if (EngineQuitting() || !IsRunningState(state) || state == kRunStateRunning ||
                    state == kRunStateSystemScript) {
                    break;
                }
            }
            SceneLockScope lock(SceneLock);
            ResetActionClocks();
        }
    }
    return 0;
}

static unsigned RenderThreadMain(void*) {
    unsigned code = RenderFrames();
    host::EventSet(Scene().endedEvent);
    return code;
}

void UpdateAllNodes() {
    SortDisplayList();
    DisplayList* list = CurrentDisplayList();
    uint32_t t = host::NowMs();
    ListPrefetch prefetch(list, DisplayListFirst(list), ListPrefetch::kUpdate);
    size_t index = 0;
    OcclusionWalkEnd();
    for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
        SceneNode* node = e->node;
        OcclusionWalkAt(node);
        prefetch.Ahead(index++, node);
        node->movieSlot(node);
        AnimatorsBeginNodeFrame(node);
        node->fadeSlot(node);
        int changed = node->moveSlot(node) > 0;
        changed |= node->zoomSlot(node) > 0;
        changed |= node->rotateSlot(node) > 0;
        AnimatorsEndNodeFrame(node);
        changed |= node->maskSlot(node) > 0;
        int text = node->textSlot(node);
        if (text <= 0 && text != kNodeTextTyping && g_sceneLinks.nodeTextUpdate &&
            node->textSlot == g_sceneLinks.nodeTextUpdate) {
            node->textSlot = NodeStateTextDone;
        }
        int shake = node->shakeSlot(node);
        if (shake <= 0 && !changed && node->camera && node->camera->changed) {
            InvalidateNode(node);
            if (node->area && node->area->owner == node) UpdateAreaRect(node);
            if (node->sprite) {
                CameraView view;
                CameraViewOf(node->camera, &view);
                SpriteTransformProject(&view, node->sprite->geometry, kScreenWidth, kScreenHeight, node->sprite->x,
                                       node->sprite->y);
                if (node->customDrawSlot) {
                    node->customDrawSlot(node->screenBuffer, node->parent ? node->parent->screenBuffer : nullptr);
                }
            }
            InvalidateNode(node);
        }
        int effect = node->effectUpdate(node);
        if (effect <= 0 && effect != kNodeEffectWaiting) node->effectUpdate = NodeStateIdle;
        node->lastUpdate = t;
    }
    OcclusionWalkEnd();
    BuildWaitingEdgeTables();
    DisplayListEntry* e = DisplayListFirst(list);
    while (e) {
        SceneNode* node = e->node;
        if (node->camera) node->camera->changed = 0;
        if (node->disused) {
            MatchRequest any{};
            bool running = TestActionRunning(node, &any);
            if (!running && DeleteNode(node->layerId, node)) {
                e = DisplayListFirst(list);
                continue;
            }
        }
        e = e->next;
    }
}

// A plain sprite node whose projected quad lies wholly outside the rectangle has nothing to draw in this frame (the
// span routines draw the rectangle's right column and bottom row too, hence the closed comparisons).
static bool MissesDirtyRect(const SceneNode* node, const DirtyRect& dirty) {
    if (node->drawSlot != NodeDrawSprite || !node->sprite || node->trail.on) return false;
    const SpriteGeometry* g = node->sprite->geometry;
    if (!g || g->vertexCount < 3 || DirtyRectIsEmpty(dirty)) return false;
    int32_t minX = g->screenX[0], maxX = minX, minY = g->screenY[0], maxY = minY;
    for (int i = 1; i < g->vertexCount && i < 4; ++i) {
        minX = std::min<int32_t>(minX, g->screenX[i]);
        maxX = std::max<int32_t>(maxX, g->screenX[i]);
        minY = std::min<int32_t>(minY, g->screenY[i]);
        maxY = std::max<int32_t>(maxY, g->screenY[i]);
    }
    return maxX < dirty.left || minX > dirty.right || maxY < dirty.top || minY > dirty.bottom;
}

// The sprites a banded frame draws, found once by the walk one thread would make: each with the dirty rectangle it
// would be drawn within and the rows its span table may hold.
struct BandItem {
    SceneNode* node;
    DirtyRect dirty;
    int32_t spanFirst, spanLimit;
};

// The rectangle is cut into more pieces than there are threads, and each thread takes the next piece as it finishes
// one: a thread that wakes late or loses its processor for a while then holds up only the piece it has, and the
// others draw the rest.
struct BandWalk {
    std::vector<BandItem> items;
    DirtyRect whole;  // the frame's dirty rectangle, cut into the pieces
    int32_t pieces = 0;
    std::atomic<int32_t> nextPiece{0};
    FrameTarget target;
};

constexpr int32_t kPiecesPerBand = 2;

constexpr int32_t kBandMinNodes = 32;
constexpr int32_t kBandMinRows = 48;

// A frame's walk drawn in bands: every node of it is a sprite drawn by the span routines alone (or one that draws
// nothing), which write only the rows of the dirty rectangle they are given and change no state the others read.
static bool DrawnInBands(const SceneNode* node) {
    if (node->drawSlot == NodeStateIdle) return true;
    return node->drawSlot == NodeDrawSprite && node->spriteDrawSlot == NodeSpriteDraw && !node->trail.on;
}

// The walk's own tests, as one thread makes them (a sprite's rows may reach a row past its corners, so the dirty
// rectangle's test is the whole walk's, not a band's); the sprites of opacity 0 are noted not shown here.
static void CollectBandItems(DisplayListEntry* start, DirtyRect dirty, std::vector<BandItem>* items) {
    items->clear();
    for (DisplayListEntry* e = start; e; e = e->next) {
        SceneNode* node = e->node;
        dirty.top -= node->cutTop;
        dirty.bottom += node->cutBottom;
        if (node->drawSlot != NodeDrawSprite || !node->active || !node->sprite || MissesDirtyRect(node, dirty))
            continue;
        if (g_engine.textHidden && (node->textWindow || (node->firstChild && node->firstChild->textWindow))) continue;
        if (node->sprite->opacity == 0) {
            node->shown = 0;  // SpriteDraw's answer for it, whatever the rows
            continue;
        }
        int32_t spanFirst = 0, spanLimit = kSpanRows;
        if (node->sprite->geometry) SpanRowRange(*node->sprite->geometry, &spanFirst, &spanLimit);
        if (spanLimit <= std::max(dirty.top, 0) || spanFirst > dirty.bottom) continue;
        items->push_back(BandItem{node, dirty, spanFirst, spanLimit});
        SpriteNoteForBands(node->sprite);
    }
}

static void DrawPiece(const BandWalk* walk, int32_t piece) {
    const int32_t first = walk->whole.top, rows = walk->whole.bottom - walk->whole.top + 1;
    const int32_t bandTop = first + static_cast<int32_t>(int64_t{rows} * piece / walk->pieces);
    const int32_t bandBottom = first + static_cast<int32_t>(int64_t{rows} * (piece + 1) / walk->pieces) - 1;
    // The sprites with rows in the piece first, so that the memory of the next ones can be asked for while one is
    // drawn: the sprite record three ahead, the span rows and a small image's pixels of the next.
    thread_local std::vector<const BandItem*> drawn;
    drawn.clear();
    for (const BandItem& item : walk->items) {
        const int32_t top = std::max(item.dirty.top, bandTop), bottom = std::min(item.dirty.bottom, bandBottom);
        // A sprite whose span rows all lie outside the piece draws nothing here.
        if (top > bottom || item.spanLimit <= top || item.spanFirst > bottom) continue;
        drawn.push_back(&item);
    }
    const size_t n = drawn.size();
    for (size_t k = 0; k < n; ++k) {
        if (k + 3 < n) __builtin_prefetch(drawn[k + 3]->node->sprite);
        if (k + 1 < n) SpritePrefetchDraw(drawn[k + 1]->node->sprite);
        const BandItem& item = *drawn[k];
        DirtyRect own = item.dirty;
        own.top = std::max(own.top, bandTop);
        own.bottom = std::min(own.bottom, bandBottom);
        RenderBindBand(&walk->target, &own);
        SpriteDraw(item.node->sprite, item.node->screenBuffer);
        RenderBindBand(nullptr, nullptr);
    }
}

static void DrawBand(int /*band*/, int /*count*/, void* user) {
    auto* walk = static_cast<BandWalk*>(user);
    for (;;) {
        const int32_t piece = walk->nextPiece.fetch_add(1, std::memory_order_relaxed);
        if (piece >= walk->pieces) return;
        DrawPiece(walk, piece);
    }
}

// Draws every entry from `start` with the bands of the partial occluders: the lower nodes see the rectangle narrowed
// by every band above them, each occluder and what lies above it the full rectangle again.
static void DrawFromStart(DisplayListEntry* start) {
    DirtyRect* dirty = DisplayDirtyRect();
    int32_t cutTop = 0, cutBottom = 0, nodes = 0;
    bool bandable = true;
    for (DisplayListEntry* e = start; e; e = e->next) {
        cutTop += e->node->cutTop;
        cutBottom += e->node->cutBottom;
        bandable = bandable && DrawnInBands(e->node);
        ++nodes;
    }
    const DirtyRect whole = *dirty;
    // As many bands as the processors allow and the rectangle has rows for (each at least kBandMinRows).
    const int64_t rows = DirtyRectIsEmpty(whole) ? 0 : int64_t{whole.bottom} - whole.top + 1;
    const int bands = static_cast<int>(std::min<int64_t>(FrameBands(), rows / kBandMinRows));
    if (bandable && bands > 1 && nodes >= kBandMinNodes) {
        // Kept from frame to frame for its list's room (and never destroyed, as the pool's threads are not); only the
        // thread holding the scene lock draws.
        static BandWalk* const kept = new BandWalk;
        BandWalk& walk = *kept;
        walk.whole = whole;
        DirtyRect cut = whole;
        cut.top += cutTop;
        cut.bottom -= cutBottom;
        CollectBandItems(start, cut, &walk.items);
        const DirtyRect* live = nullptr;
        walk.pieces = bands * kPiecesPerBand;
        walk.nextPiece.store(0, std::memory_order_relaxed);
        if (RenderBeginFrame(&walk.target, &live)) {
            RunBands(bands, DrawBand, &walk);
            RenderEndFrame();
        }
        return;
    }
    dirty->top += cutTop;
    dirty->bottom -= cutBottom;
    ListPrefetch prefetch(CurrentDisplayList(), start, ListPrefetch::kDraw);
    size_t index = 0;
    for (DisplayListEntry* e = start; e; e = e->next) {
        SceneNode* node = e->node;
        prefetch.Ahead(index++, node);
        dirty->top -= node->cutTop;
        dirty->bottom += node->cutBottom;
        if (MissesDirtyRect(node, *dirty)) continue;
        node->drawSlot(node);
    }
}

// Opens the frame target around the drawing so a frame that only clears is still presented.
static void BeginTarget() {
    int32_t w, h;
    uint32_t* pixels;
    FrameBeginDraw(&w, &h, &pixels, nullptr);
}

static void ClearTarget() {
    if (g_display.backEnd.clear) g_display.backEnd.clear();
}

int DrawFrame() {
    ClickWaitIcon* icon = CurrentClickWaitIcon();
    if (DirtyRectIsEmpty(*DisplayDirtyRect())) {
        if (!ClickWaitIconAdvance(icon)) return 0;
        SortDisplayList();
    } else {
        ClickWaitIconAdvance(icon);
    }
    int clear = 0;
    DisplayListEntry* start = DrawListFindStart(&clear);
    BeginTarget();
    if (!start) {
        // No node left: the picture of the last one must not stay on the screen.
        ClearTarget();
    } else {
        if (clear) ClearTarget();
        DrawFromStart(start);
    }
    ClickWaitIconDraw(icon);
    FrameEndDraw();
    FramePresentNoPace();
    return 1;
}

void DrawWholeScene() {
    SortDisplayList();
    DisplayListEntry* start = DrawListFindStart(nullptr);
    if (!start && !Scene().renderingActive) return;
    BeginTarget();
    ClearTarget();
    for (DisplayListEntry* e = start; e; e = e->next) e->node->drawSlot(e->node);
    FrameEndDraw();
    FramePresentNoPace();
}

int DrawAllOnce() {
    if (!Scene().renderingActive) return 1;
    DirtyRectAddScreen();
    SortDisplayList();
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next) e->node->drawSlot(e->node);
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Start, stop, gate

static void ForgetRenderThread() {
    SceneState& s = Scene();
    host::Thread* thread = s.renderThread;
    SetRenderThreadWaitSource(nullptr);
    s.renderThread = nullptr;
    ThreadForget(nullptr, thread);
}

host::Event* RenderThreadEndedEvent() { return Scene().renderThread ? Scene().endedEvent : nullptr; }

int StartRenderThread() {
    SceneLockScope lock(SceneLock);
    SceneState& s = Scene();
    // One render thread per scene: one left running by a stop that could not end it is forgotten only once it has
    // ended, and until then no second one starts (the restart fails).
    if (s.renderThread) {
        if (ThreadIsAlive(s.renderThread, nullptr)) {
            std::fprintf(stderr, "scene: the render thread of the last run is still running; no new one starts\n");
            return 0;
        }
        ForgetRenderThread();
    }
    SceneReset();
    if (!InputEventsInit()) return 0;
    if (!s.frameEvent) s.frameEvent = host::EventCreate(true, false);
    if (!s.gateEvent) s.gateEvent = host::EventCreate(true, false);
    if (!s.endedEvent) s.endedEvent = host::EventCreate(true, false);
    if (!s.frameEvent || !s.gateEvent || !s.endedEvent) return 0;
    host::EventReset(s.endedEvent);
    host::EventSet(s.frameEvent);
    host::EventReset(s.gateEvent);
    s.renderGate = 0;
    s.renderingActive = 1;
    // Started at once: it parks on the closed gate until the first DrawSync(1).
    s.renderThread = ThreadStart(RenderThreadMain, 1, nullptr);
    if (!s.renderThread) {
        s.renderingActive = 0;
        return 0;
    }
    SetRenderThreadWaitSource(s.endedEvent);
    if (g_engine.lowThreadPriority) host::ThreadSetPriority(s.renderThread, host::ThreadPriority::BelowNormal);
    s.started = 1;
    return 1;
}

int StopRenderThread() {
    SceneState& s = Scene();
    if (!s.renderThread) return 1;
    s.renderingActive = 0;
    host::EventSet(s.gateEvent);
    host::WakeAllWaiters();
    for (int waited = 0; waited < 5000 && ThreadIsAlive(s.renderThread, nullptr); waited += 10) host::SleepMs(10);
    if (!host::ThreadJoin(s.renderThread, 10000)) {
        // No thread can be ended from outside: this one stays recorded, so the next stop waits for it again and no
        // start makes a second one beside it.
        std::fprintf(stderr, "scene: the render thread did not end; it stays recorded\n");
        s.renderGate = 0;
        s.started = 0;
        g_engine.lowThreadPriority = 0;
        return 1;
    }
    ForgetRenderThread();
    s.renderGate = 0;
    s.started = 0;
    // The input events outlive the render thread until the script threads are stopped too, since a script waiting
    // for input waits on them (the stop chain ends them after the script threads).
    g_engine.lowThreadPriority = 0;
    return 1;
}

int SetRenderThreadPriority(int lowFlag) {
    if (!Scene().renderThread) return 0;
    host::ThreadSetPriority(Scene().renderThread,
                            lowFlag ? host::ThreadPriority::BelowNormal : host::ThreadPriority::Normal);
    return 1;
}

int IsRenderThreadRunning() { return Scene().renderThread && Scene().renderGate ? 1 : 0; }

int DrawSync(int startFlag) {
    SceneState& s = Scene();
    if (!s.renderingActive || EngineQuitting() || !s.renderThread) return 1;
    if (startFlag) {
        SceneLockScope lock(SceneLock);
        SetActionsRunning(1);
        int clear = 0;
        DrawListFindStart(&clear);
        if (clear) {
            DirtyRectAddScreen();
            DrawWholeScene();
        }
        ResetActionClocks();
        s.renderGate = 1;
        host::EventSet(s.gateEvent);
        return 1;
    }
    // A caller that holds the scene lock cannot be inside a frame's wait: the frame resets the event only once it holds
    // the lock, so this returns at once for it.
    host::Waitable frame = host::Waitable::Of(s.frameEvent);
    host::WaitOptions options;
    options.predicate = [] { return EngineQuitting(); };
    host::WaitAny(&frame, 1, host::kInfinite, options);
    {
        SceneLockScope lock(SceneLock);
        s.renderGate = 0;
        host::EventReset(s.gateEvent);
    }
    host::EventSet(s.frameEvent);
    SceneLockScope lock(SceneLock);
    // A scene faded out completely is cleared on the screen once.
    if (!AnyNodeVisible()) {
        DirtyRectAddScreen();
        DrawWholeScene();
    }
    return 1;
}

int32_t* SceneClickHeldWord() { return &Scene().clickHeld; }

// ---------------------------------------------------------------------------------------------------------------------
// Node state over the current list

void SetActionsRunning(int flag) {
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next) {
        SceneNode* node = e->node;
        node->fade.run = node->move.run = node->zoom.run = flag;
        node->rotate.run = node->shake.run = node->transition.run = flag;
        node->active = flag;
        if (flag && !node->shown) {
            node->shown = 1;
            InvalidateNode(node);
        }
    }
}

namespace {

// The text window's clock restarts through its own subsystem; a sound or movie that the system script paused plays on.
void NodeResumeMediaClocks(SceneNode* node, uint32_t now) {
    if (node->textWindow && g_sceneLinks.textWindowRestartClock)
        g_sceneLinks.textWindowRestartClock(node->textWindow, now);
    if (node->sound && g_sceneLinks.soundResumeAfterSystemScript)
        g_sceneLinks.soundResumeAfterSystemScript(node->sound);
    if (node->movie && g_sceneLinks.movieResumeAfterSystemScript)
        g_sceneLinks.movieResumeAfterSystemScript(node->movie);
}

}  // namespace

void ResetActionClocks() {
    uint32_t now = host::NowMs();
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e && !EngineQuitting(); e = e->next) {
        SceneNode* node = e->node;
        node->lastUpdate = now;
        if (node->trail.on) node->trail.lastMove = node->trail.lastRotate = node->trail.lastZoom = now;
        NodeResumeMediaClocks(node, now);
    }
}

// Effects, voices and channels marked for it pause while a system script runs; background music plays on. Running
// sprite movies pause too.
void PauseStreams() {
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next) {
        if (e->node->sound && g_sceneLinks.soundSuspendForSystemScript)
            g_sceneLinks.soundSuspendForSystemScript(e->node->sound);
        if (e->node->movie && g_sceneLinks.movieSuspendForSystemScript)
            g_sceneLinks.movieSuspendForSystemScript(e->node->movie);
    }
}

int AnyNodeVisible() {
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next) {
        if (e->node->sprite && e->node->sprite->opacity) return 1;
    }
    return 0;
}

}  // namespace hv
