// Waits for the actions of nodes and the scene queries.
#include "scene/waits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "scene/animators.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

namespace {

// A null slot is neither routine, so it counts as running.
bool IdleOrErased(NodeRoutine slot) { return slot == NodeStateIdle || slot == NodeStateErase; }

// A transition that ends at a level other than 255 keeps MaskTransitionStep in its slot and sets
// held, because the rule draw is still needed. Without the held test a wait for it would go on
// after its last frame.
bool TransitionIdle(const SceneNode* node) { return IdleOrErased(node->maskSlot) || node->transition.held; }

// A process whose block ended or was stopped runs nothing any more.
bool ProcessIdle(const SceneNode* node) {
    if (!node->process || !node->process->block) return true;
    const int32_t state = SceneBlockStateOf(node->process->block);
    return state == kSceneBlockStopped || state == kSceneBlockEnded;
}

// The slots do not all rest alike: a finished text stays in NodeStateTextDone, and the movie slot
// matters only while the node has a movie, where NodeStateErase still counts as running.
bool AnyActionRunning(const SceneNode* node) {
    if (!IdleOrErased(node->fadeSlot) || !IdleOrErased(node->moveSlot) || !IdleOrErased(node->zoomSlot) ||
        !IdleOrErased(node->rotateSlot) || !IdleOrErased(node->shakeSlot) || !TransitionIdle(node)) {
        return true;
    }
    if (!IdleOrErased(node->effectUpdate)) return true;
    if (!IdleOrErased(node->textSlot) && node->textSlot != NodeStateTextDone) return true;
    if (!ProcessIdle(node)) return true;
    if (node->movie && node->movieSlot != NodeStateIdle) return true;
    return false;
}

// False for a null block or an unset link, so WaitForAction then takes the DrawSync way.
bool RunsWithoutDrawSync(const ScriptBlock* block) {
    return block && g_sceneLinks.blockRunsWithoutDrawSync && g_sceneLinks.blockRunsWithoutDrawSync(block);
}

// No block counts as running, so that a wait without a script block is not ended by this test.
bool BlockRunning(const ScriptBlock* block) { return !block || SceneBlockStateOf(block) == kSceneBlockRunning; }

// Skip mode ends where a chapter, scene or cut reaches text that was not read yet (unless skipping reads through).
void StopSkipAtUnread(const ScriptBlock* block) {
    if (!block || g_engine.runState != kRunStateRunning || !g_engine.skipMode || g_engine.skipAbsolute) return;
    // With the link unset nothing is known about read text, and skip mode stays on.
    if (g_sceneLinks.blockPastReadMark && g_sceneLinks.blockPastReadMark(block)) SetSkipMode(0);
}

// Waits, without losing a change that comes just before the wait, until the run state differs from `state` or the
// quit flag is set.
void WaitRunStateChange(int32_t state) {
    // The state is compared again after each wake-up and at the latest after the 16 ms time-out.
    while (!EngineQuitting() && g_engine.runState == state) {
        WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, 16);
    }
}

}  // namespace

// The request routine of WaitForAction, run on the matching nodes. The caller sets flag to 1
// beforehand; a node with the waited action running clears it, so a 1 left at the end means that
// none was found running.
int TestActionRunning(SceneNode* node, MatchRequest* request) {
    const auto waited = reinterpret_cast<NodeRoutine>(request->waited);
    bool running;
    if (!waited) {
        running = AnyActionRunning(node);
    } else if (waited == FadeStep) {
        running = !IdleOrErased(node->fadeSlot);
    } else if (waited == MoveStep) {
        running = !IdleOrErased(node->moveSlot);
    } else if (waited == ZoomStep) {
        running = !IdleOrErased(node->zoomSlot);
    } else if (waited == RotateStep) {
        running = !IdleOrErased(node->rotateSlot);
    } else if (waited == ShakeStep) {
        running = !IdleOrErased(node->shakeSlot);
    } else if (waited == MaskTransitionStep) {
        running = !TransitionIdle(node);
    } else {
        // A routine not listed above counts as running, so such a wait ends only by time-out or by
        // one of the other ways out.
        running = true;
    }
    if (running) {
        request->flag = 0;
        return 1;
    }
    // Keeps a 0 that an earlier node left: an idle node visited after a running one must not undo
    // its result.
    request->flag = request->flag ? 1 : 0;
    return 0;
}

// Returns 0 only for a null or empty pattern. Every other way out gives 1, whether the action
// ended, time ran out, the block stopped or the engine quits, so the caller cannot tell these
// apart.
int WaitForAction(const char* pattern, int32_t layerId, ScriptBlock* block, int32_t timeoutMs, uint32_t kind) {
    if (!pattern || !pattern[0]) return 0;
    MatchRequest request{};
    // A pattern too long for any request matches no node.
    if (!RequestSetPattern(&request, pattern)) return 1;
    // A code that maps to no routine leaves this null, which TestActionRunning reads as any action
    // at all.
    request.waited = reinterpret_cast<void*>(NodeCodeToCallback(kind));
    request.routine = TestActionRunning;
    uint32_t start = host::NowMs();
    // Decides what a pause is: a wait begun in the running state pauses while the system script
    // runs, but one begun by the system script goes on there.
    const int32_t entryState = g_engine.runState;
    while (Scene().renderingActive) {
        int32_t state = g_engine.runState;
        if (!IsRunningState(state) || EngineQuitting() || !BlockRunning(block)) return 1;
        StopSkipAtUnread(block);

        if ((entryState == kRunStateRunning && state == kRunStateSystemScript) ||
            (state != kRunStateRunning && state != kRunStateSystemScript)) {
            // Paused: the time spent here does not count against the time-out.
            const uint32_t pausedAt = host::NowMs();
            WaitRunStateChange(state);
            if (EngineQuitting() || g_engine.runState == kRunStateRestoring) return 1;
            {
                SceneLockScope lock(SceneLock);
                ResetActionClocks();
            }
            // Moves the start by the length of the pause. Started at 1000 and paused from 5000 to
            // 8000, the start becomes 4000, so at 8500 the wait has used 4500 ms.
            start += host::NowMs() - pausedAt;
            if (!RunsWithoutDrawSync(block) && IsRenderThreadRunning()) DrawSync(0);
            continue;
        }

        // The nodes are looked at under the scene lock: the render thread deletes disused ones.
        request.flag = 1;
        {
            SceneLockScope lock(SceneLock);
            ApplyToMatching(LayerFirstNode(layerId), &request);
        }
        // The system script may have started during the look. Going back to the top handles it as
        // a pause before the result is used.
        if (entryState == kRunStateRunning && g_engine.runState == kRunStateSystemScript) continue;
        // Also true when the pattern matched no node, so waiting for an absent node returns at
        // once.
        if (request.flag == 1) return 1;

        // Without a time-out (-1) the nodes are looked at about every 100 ms, unless an event
        // wakes the wait sooner.
        uint32_t interval = 100;
        if (timeoutMs != -1) {
            const double factor = ActionClockFactor();
            // Real time is scaled by the action speed, so the time-out shrinks with the actions:
            // at factor 2, 600 ms count as 1200 and a time-out of 1000 is over. A time-out of 0
            // ends after the first look.
            const double waited = static_cast<double>(host::NowMs() - start) * (factor > 0 ? factor : 1.0);
            if (static_cast<int64_t>(waited) >= timeoutMs) return 1;
            // One frame at the action speed lies between two looks: a 16 ms frame at factor 2
            // gives 8 ms, and at factor 32 the 0.5 ms is raised to 1.
            const double frameMs = GetFrameMs();
            // At least a millisecond between two looks, at the fastest speeds too.
            interval = static_cast<uint32_t>(std::max(1.0, factor > 0 ? frameMs / factor : frameMs));
        }
        // The block's own event ends the wait early; kWaitExtra is asked for only when there is
        // such an event.
        host::Event* event = block ? SceneBlockEvent(block) : nullptr;
        const uint32_t woke = WaitEngineEvents(kWaitQuit | kWaitRunState | (event ? kWaitExtra : 0u), event, interval);
        if (woke == kWaitExtra) return 1;
        if (!Scene().renderingActive) return 1;

        state = g_engine.runState;
        // Any other state goes back to the top, where pausing, quitting and a stopped block are
        // handled.
        if (!(state == kRunStateRunning && entryState == kRunStateRunning && !EngineQuitting() && BlockRunning(block)))
            continue;
        if (!IsRenderThreadRunning()) {
            WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, 32);
            if (g_engine.runState != kRunStateSystemScript) {
                // Asked again because the render thread may have started during the 32 ms wait;
                // then the actions only need to be set running, under the scene lock.
                if (RunsWithoutDrawSync(block) || IsRenderThreadRunning()) {
                    SceneLockScope lock(SceneLock);
                    SetActionsRunning(1);
                } else {
                    DrawSync(1);
                }
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Look-ups

namespace {

// "creator/name", or the name alone when the creator path is empty (a creator path that begins with 0x01 is read
// without that byte); false when the joined path does not fit a path.
bool JoinCreatorPath(const char* name, const char* creatorPath, char (&out)[kNodeNameSize]) {
    const char* creator = creatorPath ? creatorPath : "";
    if (creator[0] == 0x01) ++creator;
    const int n = creator[0] ? std::snprintf(out, sizeof out, "%s/%s", creator, name)
                             : std::snprintf(out, sizeof out, "%s", name);
    // snprintf returns the length the whole path needs, so a value of the buffer size or more
    // means it was cut. A cut path could name another node and is refused.
    return n >= 0 && static_cast<size_t>(n) < sizeof out;
}

// A name with '@' is looked up by alias, and creator path and layer are ignored. The callers hold
// the scene lock and have ruled out a null name.
SceneNode* FindCreatedNode(const char* name, const char* creatorPath, int32_t layerId) {
    if (name[0] == '@') return FindNodeByAlias(name + 1);
    char path[kNodeNameSize];
    if (!JoinCreatorPath(name, creatorPath, path)) return nullptr;
    return FindNodeByPath(LayerFirstNode(layerId), path);
}

// The node of a path in the first layer, in list order, where it resolves.
SceneNode* FindInAnyLayer(const char* path) {
    for (SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) {
        if (layer->layerId == -1) continue;
        if (SceneNode* node = FindNodeByPath(layer->root.firstChild, path)) return node;
    }
    return nullptr;
}

}  // namespace

// With layer -1 the name is taken as the full path, the creator path is ignored and the sprite's
// image goes before the node's own. With a given layer only the node's own image is returned.
Surface* FindNodeImage(const char* name, const char* creatorPath, int32_t layerId) {
    if (!name || !name[0]) return nullptr;
    SceneLockScope lock(SceneLock);
    if (layerId == -1) {
        for (SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) {
            if (layer->layerId == -1) continue;
            SceneNode* node = FindNodeByPath(layer->root.firstChild, name);
            // A node with neither sprite nor image does not end the search; a later layer may have
            // the same path.
            if (!node) continue;
            if (node->sprite) return node->sprite->image;
            if (node->image) return node->image;
        }
        return nullptr;
    }
    SceneNode* node = FindCreatedNode(name, creatorPath, layerId);
    return node ? node->image : nullptr;
}

int NodeExists(const char* name, const char* creatorPath, int32_t layerId) {
    if (!name || !name[0]) return 0;
    SceneLockScope lock(SceneLock);
    return FindCreatedNode(name, creatorPath, layerId) ? 1 : 0;
}

int LayerIdFree(int32_t layerId) {
    // FindNodeImage takes -1 as any layer, so it is never offered as a free id.
    if (layerId == -1) return 0;
    SceneLockScope lock(SceneLock);
    return FindLayer(layerId) ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Queries

namespace {

struct RunningAction {
    bool running;
    uint32_t frameCount;
    uint32_t clock;
    int32_t durationMs;
};

// Gathers the timing of the six timed actions in one form for both time queries. The mask slot is
// tested without the held flag, so a held transition is visited too, unlike in TransitionIdle.
template <typename Visit>
void ForEachRunningAction(const SceneNode* node, Visit visit) {
    const RunningAction actions[] = {
        {!IdleOrErased(node->fadeSlot), node->fade.frameCount, node->fade.clock, node->fade.durationMs},
        {!IdleOrErased(node->moveSlot), node->move.frameCount, node->move.clock, node->move.durationMs},
        {!IdleOrErased(node->zoomSlot), node->zoom.frameCount, node->zoom.clock, node->zoom.durationMs},
        {!IdleOrErased(node->rotateSlot), node->rotate.frameCount, node->rotate.clock, node->rotate.durationMs},
        {!IdleOrErased(node->shakeSlot), node->shake.frameCount, node->shake.clock, node->shake.durationMs},
        {!IdleOrErased(node->maskSlot), node->transition.frameCount, node->transition.clock,
         node->transition.durationMs},
    };
    for (const RunningAction& a : actions) {
        if (a.running) visit(a);
    }
}

}  // namespace

// Remaining frames at the frame rate's length; the play speed does not enter.
int32_t QueryRemainTime(const char* path) {
    if (!path) return 0;
    SceneLockScope lock(SceneLock);
    const SceneNode* node = FindInAnyLayer(path);
    if (!node) return 0;
    // A movie reads its clock without pausing.
    if (!node->sound && node->movie && g_sceneLinks.movieRemainingMs) return g_sceneLinks.movieRemainingMs(node->movie);
    int64_t longest = 0;
    const int64_t frameMs = GetFrameMs();
    ForEachRunningAction(node, [&](const RunningAction& a) {
        // Signed 64-bit, so a clock past its last frame gives a negative value that the maximum
        // with 0 drops. With 60 frames, the clock at frame 45 and 16 ms a frame, 240 ms remain.
        const int64_t frames = static_cast<int64_t>(a.frameCount) - ClockFrame(a.clock);
        longest = std::max(longest, frames * frameMs);
    });
    return static_cast<int32_t>(std::min<int64_t>(longest, INT32_MAX));
}

// The longest stored duration among the running actions, however far they have got: a 500 ms fade
// beside a 1200 ms move gives 1200 until the move ends. 0 when no node is found or nothing runs.
int32_t QueryDurationTime(const char* path) {
    if (!path) return 0;
    SceneLockScope lock(SceneLock);
    const SceneNode* node = FindInAnyLayer(path);
    if (!node) return 0;
    if (!node->sound && node->movie && g_sceneLinks.movieDurationMs) return g_sceneLinks.movieDurationMs(node->movie);
    int32_t longest = 0;
    ForEachRunningAction(node, [&](const RunningAction& a) { longest = std::max(longest, a.durationMs); });
    return longest;
}

}  // namespace hv
