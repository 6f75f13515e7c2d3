// Draw and wait commands: where a game script gives the scene time. Each lets the render thread run while it waits
// and suspends it again afterwards, unless the block runs on a thread of its own (process and anonymous blocks).
#include <cstdint>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/control_bar.h"
#include "platform/display.h"
#include "platform/input.h"
#include "scene/match_request.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"
#include "script/context.h"
#include "script/runner.h"
#include "script/script_thread.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

bool OwnThread(const ScriptBlock* block) { return block->mode == kBlockModeProcess || block->kind == kBlockAnonymous; }

void StartActions(const ScriptBlock* block) {
    if (OwnThread(block) || IsRenderThreadRunning()) {
        ScopedLock lock(SceneLock);  // the flags are set over the display list, which a load may be sorting
        SetActionsRunning(1);
    } else {
        DrawSync(1);
    }
}

void StopScene(const ScriptBlock* block) {
    if (!OwnThread(block) && IsRenderThreadRunning()) DrawSync(0);
}

int32_t ChainOf(const ScriptBlock* block, const ScriptContext* context) {
    if (context) return context->chain;
    return block->context ? block->context->chain : kChainGame;
}

// Missing, TRUE or a word beginning with NULL: no limit (-1); anything else its number of ms.
int32_t ActionTimeout(const char* word) {
    if (!word || ArgIsWord(word, "TRUE") || ArgStartsWithWord(word, "NULL")) return -1;
    return ArgToInt(word);
}

void ActionWait(ScriptContext* context, ScriptBlock* block, CommandArgs& args, uint32_t kind, bool stopAfter) {
    char path[kScopeSize];
    if (ResolveObjectName(Arg(args, 0), block->scope, path)) {
        StartActions(block);
        WaitForAction(path, context->layerId, block, ActionTimeout(Arg(args, 1)), kind);
    }
    if (stopAfter) StopScene(block);
}

enum KeyWaitResult { kKeyEnd, kKeyGoOn, kKeyRenderThreadEnded };

// One wait of WaitKey on the engine's events, Enter, the left button, the wheel turned backward and the render
// thread's end, at most timeoutMs. A stop of the chain, a block that ends or a context that stops running end it too.
KeyWaitResult WaitForKey(ScriptContext* context, ScriptBlock* block, int32_t chain, uint32_t timeoutMs) {
    host::Waitable items[8];
    KeyWaitResult results[8];
    int count = 0;
    auto add = [&](host::Waitable w, KeyWaitResult result) {
        if (w.event || w.thread) {
            items[count] = w;
            results[count++] = result;
        }
    };
    add(host::Waitable::Of(g_engine.QuitEvent), kKeyEnd);
    add(host::Waitable::Of(g_engine.RunStateEvent), kKeyGoOn);
    add(host::Waitable::Of(g_engine.SystemVarsEvent), kKeyGoOn);
    add(host::Waitable::Of(g_engine.SkipEvent), kKeyEnd);
    add(host::Waitable::Of(GetInputEvent(257)), kKeyEnd);   // Enter
    add(host::Waitable::Of(GetInputEvent(769)), kKeyEnd);   // left button
    add(host::Waitable::Of(GetInputEvent(1026)), kKeyEnd);  // wheel backward
    add(host::Waitable::Of(RenderThreadEndedEvent()), kKeyRenderThreadEnded);
    host::WaitOptions options;
    options.resetFirst = true;
    options.predicate = [context, block, chain] {
        return EngineQuitting() || !EngineRunning() || ChainStopRequested(chain) ||
               BlockGetState(block) == kBlockEnded || (context && !ContextIsRunning(context));
    };
    int r = host::WaitAny(items, count, timeoutMs, options);
    if (r >= 0 && r < count) return results[r];
    return r == host::kWaitPredicate ? kKeyGoOn : kKeyEnd;
}

}  // namespace

void CmdDraw(ScriptContext*, ScriptBlock* block, CommandArgs&) {
    {
        ScopedLock lock(SceneLock);
        DirtyRectAddScreen();
    }
    StartActions(block);
    WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, 4);
    StopScene(block);
}

void CmdWait(ScriptContext*, ScriptBlock* block, CommandArgs& args) {
    const char* ms = Arg(args, 0);
    if (ArgIsNumber(ms)) ScriptWait(block, ArgToInt(ms));
    StopScene(block);
}

void CmdWaitKey(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    ControlBarSetWaitMode();
    if (g_engine.skipMode || g_engine.autoMode) {
        if (IsMenuAllowed() && !g_engine.skipMode) SleepScaled(g_engine.autoClickWait);
    } else {
        const char* word = Arg(args, 0);
        const bool limited = ArgIsNumber(word);
        int64_t limit = limited ? ArgToInt(word) : 0;
        const int32_t chain = ChainOf(block, context);
        uint32_t t0 = host::NowMs();
        // A limit of 0 or less is over before the wait begins.
        bool done = limited && limit <= 0;
        auto mustStop = [&] {
            return EngineQuitting() || g_engine.skipMode || g_engine.autoMode ||
                   (context && !ContextIsRunning(context)) || BlockGetState(block) == kBlockEnded ||
                   ChainStopRequested(chain);
        };
        while (!done && EngineRunning()) {
            if (mustStop()) break;
            if (!RunStateLetsChainRun(chain, g_engine.runState)) {
                // Paused under a system script: the time does not count, and the actions go on where they were.
                while (EngineRunning() && !mustStop() && !RunStateLetsChainRun(chain, g_engine.runState))
                    WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, 100);
                if (mustStop() || g_engine.runState == kRunStateRestoring || !EngineRunning()) break;
                ResetActionClocks();
                t0 = host::NowMs();
                continue;
            }
            StartActions(block);
            KeyWaitResult r =
                WaitForKey(context, block, chain, limited ? static_cast<uint32_t>(limit) : host::kInfinite);
            if (r == kKeyEnd) break;
            if (r == kKeyRenderThreadEnded) StartActions(block);
            if (limited) {
                uint32_t now = host::NowMs();
                limit -= static_cast<int64_t>(now - t0);
                t0 = now;
                if (limit <= 0) break;
            }
        }
    }
    if (g_engine.textHidden) SetTextErase(0);
    ControlBarSetMoveMode();
    StopScene(block);
}

void CmdWaitMove(ScriptContext* c, ScriptBlock* b, CommandArgs& a) { ActionWait(c, b, a, kCodeMoveStep, true); }
void CmdDrawEffect(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    const int32_t offset =
        block->cursor && block->bodyStart ? static_cast<int32_t>(block->cursor - block->bodyStart) : 0;
    SceneDrawEffect(path, context->layerId, ArgToInt(Arg(args, 1)), ArgToInt(Arg(args, 3)), ArgToInt(Arg(args, 4)),
                    Arg(args, 2), Arg(args, 5), block, offset);
}

void CmdDrawTransition(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    SceneDrawTransition(path, context->layerId, ArgToInt(Arg(args, 1)), ArgToInt(Arg(args, 2)), ArgToInt(Arg(args, 3)),
                        ArgToInt(Arg(args, 4)), Arg(args, 6), Arg(args, 5), Arg(args, 7), block);
}

void CmdWaitFade(ScriptContext* c, ScriptBlock* b, CommandArgs& a) { ActionWait(c, b, a, kCodeFadeStep, true); }
void CmdWaitZoom(ScriptContext* c, ScriptBlock* b, CommandArgs& a) { ActionWait(c, b, a, kCodeZoomStep, true); }
void CmdWaitRotate(ScriptContext* c, ScriptBlock* b, CommandArgs& a) { ActionWait(c, b, a, kCodeRotateStep, true); }
void CmdWaitShake(ScriptContext* c, ScriptBlock* b, CommandArgs& a) { ActionWait(c, b, a, kCodeShakeStep, true); }
void CmdWaitAction(ScriptContext* c, ScriptBlock* b, CommandArgs& a) { ActionWait(c, b, a, 0, true); }
// Leaves the render thread running.
void CmdWaitPlay(ScriptContext* c, ScriptBlock* b, CommandArgs& a) { ActionWait(c, b, a, kCodeAnyAction, false); }

}  // namespace hv
