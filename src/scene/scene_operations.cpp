// Scene operations: one request routine applied under the scene lock to every node that matches a pattern, and the
// wait after an animation. Every operation is a thin wrapper that fills a request for SceneApplyRequest.
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "scene/buttons.h"
#include "scene/match_request.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

namespace {

// Fills the pattern and applies the routine to the layer under the scene lock. A pattern that does not fit its field
// is refused rather than cut.
int Apply(const char* pattern, int32_t layerId, MatchRequest* request, RequestRoutine routine, int* matched = nullptr) {
    // An empty pattern is refused before the lock is taken, and matched is left as the caller set
    // it.
    if (!pattern || !pattern[0] || !routine) return 0;
    if (!RequestSetPattern(request, pattern)) return 0;
    request->routine = routine;
    // The lock is taken once the request is complete and is held over all passes of the loop,
    // except where a request routine gives it up itself.
    SceneLockScope lock(SceneLock);
    int result = 0;
    for (;;) {
        // The counter is read before the walk and compared after it. A difference means that the
        // tree changed while the lock was given up, so the walk may have stopped early. The first
        // node is looked up again on each pass because a deletion may have removed it.
        uint32_t unlocked = Scene().unlockedChanges;
        result = ApplyToMatching(LayerFirstNode(layerId), request);
        // A walk stopped by a change while the lock was given up: a deletion starts again from the layer's first node
        // (every restart follows a change, so it ends); other requests are not applied twice.
        if (routine != ApplyDelete || unlocked == Scene().unlockedChanges || EngineQuitting()) break;
    }
    // Each pass overwrites the result, so after a restarted deletion this is the value of the last
    // walk and not a sum.
    if (matched) *matched = result;
    // Success says that the pattern was accepted and the walk was made. A pattern that matches no
    // node also ends here, so a caller that cares has to look at matched.
    return 1;
}

// TRUE (any case, exactly four letters) waits without time-out when the time is not 0; a non-zero number waits that
// many ms; anything else does not wait. Returns the time-out, or -2 for no wait.
int32_t WaitWordTimeout(const char* wait, int32_t timeMs) {
    if (!wait || !wait[0]) return -2;
    // With time 0 the animation has nothing to wait for, so TRUE then gives -2. With 500 it gives
    // -1, a wait that ends with the action and not with a clock.
    if (IsTrueWord(wait)) return timeMs != 0 ? -1 : -2;
    char* end = nullptr;
    long number = std::strtol(wait, &end, 10);
    // The number is read from the front of the word and text after it is ignored: "250 ms" gives
    // 250. "abc" leaves end at the start of the word and "0" gives zero, and both mean no wait.
    if (end == wait || number == 0) return -2;
    return static_cast<int32_t>(number);
}

// A missing block or a link that is not installed counts as running with draw sync.
bool RunsWithoutDrawSync(const ScriptBlock* block) {
    return block && g_sceneLinks.blockRunsWithoutDrawSync && g_sceneLinks.blockRunsWithoutDrawSync(block);
}

// Holds the caller back until the animation of the given kind ends on the matching nodes or the
// time-out passes. It must be entered without the scene lock of the start request, which is why
// SceneApplyRequest calls it only after Apply has returned.
int WaitAfterAnimation(const char* pattern, int32_t layerId, int32_t timeMs, const char* wait, ScriptBlock* block,
                       uint32_t kind) {
    int32_t timeout = WaitWordTimeout(wait, timeMs);
    if (timeout == -2) return 1;
    if (RunsWithoutDrawSync(block) || IsRenderThreadRunning()) {
        // The lock covers only the flag and ends with this branch. Step routines expect the scene
        // lock, so a wait that kept it would hold up a render thread that has to advance the very
        // animation waited for.
        SceneLockScope lock(SceneLock);
        SetActionsRunning(1);
    } else {
        DrawSync(1);
    }
    WaitForAction(pattern, layerId, block, timeout, kind);
    // Both conditions are asked again after the wait and not remembered from before it, since the
    // render thread may have started or stopped meanwhile.
    if (!RunsWithoutDrawSync(block) && IsRenderThreadRunning()) DrawSync(0);
    // The outcome of the wait is not passed on, so a time-out and a finished animation look the
    // same to the caller.
    return 1;
}

}  // namespace

// Works in two phases: Apply starts the change under the lock and releases it, then the optional
// wait runs. A null wait makes the operation return as soon as the nodes have been told.
int SceneApplyRequest(const char* pattern, int32_t layerId, MatchRequest* request, RequestRoutine routine,
                      const SceneWait* wait) {
    int matched = 0;
    if (!Apply(pattern, layerId, request, routine, &matched)) return 0;
    if (!wait) return 1;
    // An operation with needsMatch reports 0 and skips the wait when no node took the request. The
    // others go on to the wait word and return 1 even with nothing matched.
    if (wait->needsMatch && !matched) return 0;
    // The wait uses the same pattern and layer as the start, and the request's own time decides
    // whether TRUE waits at all.
    return WaitAfterAnimation(pattern, layerId, request->timeMs, wait->word, wait->block, wait->kind);
}

// The coordinates are handed on as text for StartMove to read, so a bad one is not noticed here.
// With time 500 and wait "TRUE" the call returns when the move ends; with an empty wait word it
// returns at once while the move runs on.
int SceneMove(const char* pattern, int32_t layerId, int32_t timeMs, const char* x, const char* y, const char* z,
              const char* tempo, const char* wait, ScriptBlock* block) {
    MatchRequest r{};
    r.timeMs = timeMs;
    r.xText = x;
    r.yText = y;
    r.zText = z;
    r.tempo = tempo;
    const SceneWait after{kCodeMoveStep, wait, block, false};
    return SceneApplyRequest(pattern, layerId, &r, StartMove, &after);
}

int SceneBezierMove(const char* pattern, int32_t layerId, int32_t timeMs, const char* points, const char* tempo,
                    const char* wait, ScriptBlock* block) {
    MatchRequest r{};
    r.timeMs = timeMs;
    r.pointList = points;
    r.tempo = tempo;
    // A curve move is waited for with the same code as a straight one, so the two kinds are not
    // told apart by a wait.
    const SceneWait after{kCodeMoveStep, wait, block, false};
    return SceneApplyRequest(pattern, layerId, &r, StartBezierMove, &after);
}

// The target level travels as text in the value field, which the sound operations also use for
// theirs. No match is needed, so fading an absent node is a success.
int SceneFade(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo,
              const char* wait, ScriptBlock* block) {
    MatchRequest r{};
    r.timeMs = timeMs;
    r.value = value;
    r.tempo = tempo;
    const SceneWait after{kCodeFadeStep, wait, block, false};
    return SceneApplyRequest(pattern, layerId, &r, StartFade, &after);
}

// Only two axes are filled. The value-initialised request leaves zText null.
int SceneZoom(const char* pattern, int32_t layerId, int32_t timeMs, const char* x, const char* y, const char* tempo,
              const char* wait, ScriptBlock* block) {
    MatchRequest r{};
    r.timeMs = timeMs;
    r.xText = x;
    r.yText = y;
    r.tempo = tempo;
    const SceneWait after{kCodeZoomStep, wait, block, false};
    return SceneApplyRequest(pattern, layerId, &r, StartZoom, &after);
}

int SceneRotate(const char* pattern, int32_t layerId, int32_t timeMs, const char* x, const char* y, const char* z,
                const char* tempo, const char* wait, ScriptBlock* block) {
    MatchRequest r{};
    r.timeMs = timeMs;
    r.xText = x;
    r.yText = y;
    r.zText = z;
    r.tempo = tempo;
    // The last member asks for a match: unlike a move, fade or zoom, a rotation without any
    // matching node returns 0 and does not wait.
    const SceneWait after{kCodeRotateStep, wait, block, true};
    return SceneApplyRequest(pattern, layerId, &r, StartRotate, &after);
}

int SceneShake(const char* pattern, int32_t layerId, int32_t timeMs, int32_t startPacked, int32_t endPacked,
               int32_t period, const char* tempo, const char* wait, ScriptBlock* block) {
    // Swings per second of the current frame rate, so the period is taken in ms from it; none or a negative number
    // gives no period.
    if (period <= 0 || period > 1000) return 0;
    MatchRequest r{};
    r.timeMs = timeMs;
    r.word1 = startPacked;
    r.word2 = endPacked;
    // The more swings per second, the shorter the period. At 60 frames per second a period
    // argument of 10 gives 10 * 0.001 * 60 = 0.6 swings and 1000 / 0.6 = 1666 ms after truncation;
    // an argument of 1000 gives 60 swings and 16 ms.
    r.period = static_cast<int32_t>(1000.0 / (period * 0.001 * GetFrameRate()));
    r.tempo = tempo;
    const SceneWait after{kCodeShakeStep, wait, block, true};
    return SceneApplyRequest(pattern, layerId, &r, StartShake, &after);
}

int SceneDrawTransition(const char* pattern, int32_t layerId, int32_t timeMs, int32_t startLevel, int32_t endLevel,
                        int32_t softness, const char* ruleName, const char* tempo, const char* wait,
                        ScriptBlock* block) {
    // Both ends, 0 and 1000, are allowed. Anything outside is refused before a node is touched.
    if (softness < 0 || softness > 1000) return 0;
    MatchRequest r{};
    r.timeMs = timeMs;
    r.word1 = startLevel;
    r.word2 = endLevel;
    // The request has no fields of its own for a transition: the period field carries the softness
    // and effectName the rule's name, so StartTransition has to read them in that sense.
    r.period = softness;
    r.effectName = ruleName;
    r.tempo = tempo;
    const SceneWait after{kCodeMaskTransitionStep, wait, block, true};
    return SceneApplyRequest(pattern, layerId, &r, StartTransition, &after);
}

// The four words go on unread, and a null one stays null in the request. With no wait given, the
// result is 1 for any accepted pattern.
int SceneSetChip(const char* pattern, int32_t layerId, const char* left, const char* top, const char* width,
                 const char* height) {
    MatchRequest r{};
    r.chipLeft = left;
    r.chipTop = top;
    r.chipWidth = width;
    r.chipHeight = height;
    return SceneApplyRequest(pattern, layerId, &r, ApplyChip);
}

// The keyword is offered to the matching nodes, but what their handlers answer is not returned: 1
// only says that the pattern was accepted.
int SceneRequest(const char* pattern, int32_t layerId, const char* keyword) {
    MatchRequest r{};
    r.keyword = keyword;
    return SceneApplyRequest(pattern, layerId, &r, ApplyRequestKeyword);
}

int SceneDrawEffect(const char* pattern, int32_t layerId, int32_t timeMs, int32_t number1, int32_t number2,
                    const char* effectName, const char* option, ScriptBlock* block, int32_t blockOffset) {
    MatchRequest r{};
    r.timeMs = timeMs;
    r.word1 = number1;
    r.word2 = number2;
    r.effectName = effectName;
    // The option text is stored twice, once as the effect's own value and once as its tempo word.
    r.value = option;
    r.tempo = option;  // the tempo word chooses the effect's easing curve
    // The layer id doubles as the id of the script context, since a layer is the name space of one
    // context. Without the link the context is null.
    r.context = g_sceneLinks.findContextById ? g_sceneLinks.findContextById(layerId) : nullptr;
    r.block = block;
    r.input = blockOffset;
    // There is no wait word for effects, so the call returns once the effect has been applied,
    // whatever its time.
    return SceneApplyRequest(pattern, layerId, &r, ApplyEffect);
}

namespace {

// Volume, pan and frequency fill the same three fields and differ only in the routine, so a new
// field for one of them has to be added here for the group.
int SoundOperation(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo,
                   RequestRoutine routine) {
    MatchRequest r{};
    r.timeMs = timeMs;
    r.value = value;
    r.tempo = tempo;
    return SceneApplyRequest(pattern, layerId, &r, routine);
}

}  // namespace

int SceneSetVolume(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo) {
    return SoundOperation(pattern, layerId, timeMs, value, tempo, ApplySoundVolume);
}

int SceneSetPan(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo) {
    return SoundOperation(pattern, layerId, timeMs, value, tempo, ApplySoundPan);
}

int SceneSetFrequency(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo) {
    return SoundOperation(pattern, layerId, timeMs, value, tempo, ApplySoundFrequency);
}

int SceneSetLoop(const char* pattern, int32_t layerId, const char* loopWord) {
    MatchRequest r{};
    r.loopWord = loopWord;
    return SceneApplyRequest(pattern, layerId, &r, ApplySoundLoop);
}

// Returns 0 whether or not the pattern was accepted or matched, so the result must not be read as
// failure. The inherit and choice flags below behave alike.
int SceneHideNodes(const char* pattern, int32_t layerId) {
    MatchRequest r{};
    SceneApplyRequest(pattern, layerId, &r, ApplyHide);
    return 0;
}

int SceneSetInherit(const char* pattern, int32_t layerId, int32_t flag) {
    MatchRequest r{};
    r.flag = flag;
    SceneApplyRequest(pattern, layerId, &r, ApplyInheritFlag);
    return 0;
}

int SceneSetChoiceFlag(const char* pattern, int32_t layerId, int32_t flag) {
    MatchRequest r{};
    r.flag = flag;
    SceneApplyRequest(pattern, layerId, &r, ApplyChoiceFlag);
    return 0;
}

int SceneSetVertex(const char* pattern, int32_t layerId, const char* x, const char* y) {
    MatchRequest r{};
    r.vertexX = x;
    r.vertexY = y;
    return SceneApplyRequest(pattern, layerId, &r, ApplyVertex);
}

int SceneSetShade(const char* pattern, int32_t layerId, const char* word) {
    // Code 0 stands for a word that is not known. It is refused here so that no node is touched by
    // a misspelled word.
    int32_t code = ShadeWordCode(word);
    if (!code) return 0;
    MatchRequest r{};
    r.code = code;
    return SceneApplyRequest(pattern, layerId, &r, ApplyShade);
}

int SceneSetTone(const char* pattern, int32_t layerId, const char* word) {
    // Tone words come from the same table as shade words; only the routine that receives the code
    // differs.
    int32_t code = ShadeWordCode(word);
    if (!code) return 0;
    MatchRequest r{};
    r.code = code;
    return SceneApplyRequest(pattern, layerId, &r, ApplyTone);
}

int SceneDisable(const char* pattern, int32_t layerId) {
    MatchRequest r{};
    return SceneApplyRequest(pattern, layerId, &r, ApplyDisable);
}

int SceneSetComposite(const char* pattern, int32_t layerId, int32_t x, int32_t y, Surface* image) {
    MatchRequest r{};
    r.x = x;
    r.y = y;
    // One surface pointer is offered to each matching node, so a pattern with several matches
    // shares it among them.
    r.image = image;
    return SceneApplyRequest(pattern, layerId, &r, ApplyComposite);
}

// Does not go through SceneApplyRequest because the target must be found and used under one lock.
// Between two separate locks the target could be deleted, and the request would carry a dead
// pointer.
int SceneSetScrollbar(const char* pattern, int32_t layerId, const char* targetPath) {
    if (!pattern || !pattern[0]) return 0;
    SceneLockScope lock(SceneLock);
    SceneNode* target = FindNodeByPath(LayerFirstNode(layerId), targetPath);
    if (!target) return 0;
    MatchRequest r{};
    r.node = target;
    if (!RequestSetPattern(&r, pattern)) return 0;
    r.routine = ApplyScrollbarBinding;
    // The pattern picks the scrollbar nodes and the path picks the node to bind them to. The
    // walk's result is dropped, so 1 is returned even when nothing was bound.
    ApplyToMatching(LayerFirstNode(layerId), &r);
    return 1;
}

int SceneSetBlur(const char* pattern, int32_t layerId, int32_t flag, int32_t count, int32_t factor, int32_t lagMs) {
    MatchRequest r{};
    r.flag = flag;
    r.trailCount = count;
    r.trailFactor = factor;
    // The lag of the trail uses the time field. It cannot be mistaken for a wait, as none is
    // passed.
    r.timeMs = lagMs;
    return SceneApplyRequest(pattern, layerId, &r, ApplyTrail);
}

int SceneSetImage(const char* pattern, int32_t layerId, Surface* image) {
    MatchRequest r{};
    r.image = image;
    return SceneApplyRequest(pattern, layerId, &r, ApplyImage);
}

int SceneSetStream(const char* pattern, int32_t layerId, int32_t positionMs) {
    MatchRequest r{};
    r.timeMs = positionMs;
    return SceneApplyRequest(pattern, layerId, &r, ApplyStream);
}

int SceneDelete(const char* pattern, int32_t layerId) {
    MatchRequest r{};
    // The delete routine gets only the node and the request, so the layer id has to travel in the
    // request. This is also the one operation whose walk Apply repeats after a change.
    r.layerId = layerId;
    return SceneApplyRequest(pattern, layerId, &r, ApplyDelete);
}

int SceneSetAlias(const char* alias, int32_t layerId, const char* targetPattern) {
    if (!alias || !targetPattern || !targetPattern[0]) return 0;
    char clearPattern[kPatternSize];
    size_t n = std::strlen(alias);
    // The pattern needs the "@", the text and a NUL, n + 2 bytes in all. An alias that would not
    // fit is refused, since a cut one could match other nodes.
    if (n + 1 >= sizeof clearPattern) return 0;
    clearPattern[0] = '@';
    std::memcpy(clearPattern + 1, alias, n + 1);
    // This request keeps its alias field empty, so applying it takes the alias away. For alias
    // "hero" the pattern is "@hero": nodes that hold it lose it, then the target nodes receive it.
    MatchRequest clear{};
    if (!RequestSetPattern(&clear, clearPattern)) return 0;
    MatchRequest set{};
    // Both requests are complete before either is applied, so a refused alias or target leaves the
    // present aliases as they were.
    if (!RequestSetPattern(&set, targetPattern) || !CopyBounded(set.alias, sizeof set.alias, alias)) return 0;
    clear.routine = ApplyAlias;
    set.routine = ApplyAlias;
    // One lock spans both walks, so no other holder of it sees the moment when the alias belongs
    // to no node.
    SceneLockScope lock(SceneLock);
    // An empty alias clears nothing: "@" with no text would match every node without one.
    if (alias[0]) ApplyToMatching(LayerFirstNode(layerId), &clear);
    // Setting must come second, or the clearing walk would take the new alias away again. An empty
    // alias arrives here too and removes the alias of the target nodes.
    ApplyToMatching(LayerFirstNode(layerId), &set);
    return 1;
}

int SceneSetNextFocus(const char* nodePath, const char* direction, const char* targetPath, int32_t layerId) {
    if (!direction) return 0;
    SceneLockScope lock(SceneLock);
    SceneNode* node = FindNodeByPath(LayerFirstNode(layerId), nodePath);
    SceneNode* target = FindNodeByPath(LayerFirstNode(layerId), targetPath);
    // Both ends must exist. The link is a plain pointer, so a node that dies must be dropped from
    // those that point to it.
    if (!node || !target) return 0;
    // Only the beginning of the word is compared, in any case, so "Up" and "upward" both count as
    // UP. The link is one-way: the target's opposite direction is not set.
    if (StartsWithNoCase(direction, "UP")) {
        node->focusUp = target;
    } else if (StartsWithNoCase(direction, "DOWN")) {
        node->focusDown = target;
    } else if (StartsWithNoCase(direction, "LEFT")) {
        node->focusLeft = target;
    } else if (StartsWithNoCase(direction, "RIGHT")) {
        node->focusRight = target;
    } else {
        return 0;
    }
    return 1;
}

int SceneClearButtonStates() {
    SceneLockScope lock(SceneLock);
    DisplayList* list = CurrentDisplayList();
    for (SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) {
        SceneNode* first = layer->root.firstChild;
        // A free layer record stays in the chain with id -1 and has to be passed over, as does a
        // layer without nodes.
        if (layer->layerId == -1 || !first) continue;
        bool listed = false;
        // A layer counts as displayed when its first node is in the current display list. The
        // search ends at the first hit.
        for (DisplayListEntry* e = DisplayListFirst(list); e && !listed; e = e->next) listed = e->node == first;
        if (!listed) continue;
        MatchRequest r{};
        RequestSetPattern(&r, "*");
        // The walk must go below the top level, since buttons may sit under other nodes. A fresh
        // request per layer keeps anything left by the previous walk out of this one.
        r.recurse = 1;
        r.routine = ClearButtonActive;
        ApplyToMatching(first, &r);
    }
    return 1;
}

int SceneButtonInput(int32_t layerId, const char* path, ScriptBlock* block, int32_t pressed) {
    SceneLockScope lock(SceneLock);
    SceneNode* node = ButtonNodeByPath(layerId, path);
    if (!node) return 0;
    MatchRequest r{};
    // Without a block or the link the position stays at 0, 0 from the value-initialised request.
    if (block && g_sceneLinks.blockMousePosition) g_sceneLinks.blockMousePosition(block, &r.x, &r.y);
    r.flag = pressed;
    r.routine = ButtonUpdate;
    // One known node is addressed, so the button routine is called directly, and its own result is
    // returned instead of a plain 1.
    return ButtonUpdate(node, &r);
}

}  // namespace hv
