#include "script/script_thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "scene/match_request.h"
#include "scene/render_thread.h"
#include "script/parser.h"
#include "script/read_marks.h"
#include "script/runner.h"
#include "script/runner_internal.h"
#include "script/script_links.h"
#include "script/variables.h"

namespace hv {

namespace {

// How long a stop waits for a chain's script thread to end.
constexpr uint32_t kChainJoinMs = 10000;

std::atomic<int32_t> g_chainStop[2];
// The thread of the last system script. The system chain's thread frees the chain (and so its own record in the
// static context) when its script ends, so the handle is kept here until a stop or the next system script joins it.
host::Thread* g_systemThread = nullptr;
// The chain whose contexts this thread runs; -1 on every other thread.
thread_local int32_t t_chainOfThread = -1;

// The whole screen is drawn again with the next frame. Off the main thread the dirty rectangle is the scene lock's.
void MarkWholeScreenDirty() {
    ScopedLock lock(SceneLock);
    DirtyRectAddScreen();
}

bool MarksReading(const ScriptBlock* b) {
    return b->kind == kBlockChapter || b->kind == kBlockScene || b->kind == kBlockCut;
}

// Read marks belong to the game: a system script's reading moves none.
void UpdateMarkOnLeave(ScriptContext* context, ScriptBlock* block) {
    if (!block || context->chain != kChainGame || !MarksReading(block)) return;
    if (block->fileSlot < 0 || block->fileSlot >= kScriptFileSlots) return;
    UpdateReadMark(context->fileSlots[block->fileSlot].path, block->name,
                   static_cast<uint32_t>(block->resume - block->bodyStart));
}

// Waits (in steps of at most 100 ms) until `done` holds or the program quits.
template <typename Done>
void WaitUntil(Done done, uint32_t stepMs = 100) {
    host::WaitOptions options;
    options.resetFirst = true;
    options.predicate = [&done] { return EngineQuitting() || done(); };
    host::Waitable runState = host::Waitable::Of(g_engine.RunStateEvent);
    while (!EngineQuitting() && !done()) {
        if (g_engine.RunStateEvent) host::WaitAny(&runState, 1, stepMs, options);
        else host::SleepMs(stepMs);
    }
}

// Frees every context of a chain after its static head, last first, then the head (one pass, however deep).
void FreeChain(ScriptContext* head) {
    ScriptContext* last = head;
    while (last->next) last = last->next;
    while (last != head) {
        ScriptContext* prev = last->prev;
        FreeScriptContext(last);
        last = prev;
    }
    if (head->inUse) FreeScriptContext(head);
}

// Stops one chain: asks its thread to stop, joins it, frees its contexts. False when the thread did not end (the
// contexts are then kept for it).
bool StopChain(int32_t chain) {
    ScriptContext* head = ChainHead(chain);
    RequestChainStop(chain);
    host::Thread* thread = head->thread;
    if (chain == kChainSystem && g_systemThread && g_systemThread != host::CurrentThread()) {
        // A system thread that freed its chain may still be in its last steps: it ends before anything restarts.
        if (!host::ThreadJoin(g_systemThread, kChainJoinMs)) {
            std::fprintf(stderr, "script: the system script thread did not end\n");
            return false;
        }
        ThreadForget(nullptr, g_systemThread);
        if (thread == g_systemThread) thread = head->thread = nullptr;
        g_systemThread = nullptr;
    }
    if (thread && thread == host::CurrentThread()) return false;
    if (thread && !host::ThreadJoin(thread, kChainJoinMs)) {
        std::fprintf(stderr, "script: the %s script thread did not end; its contexts are kept\n",
                     chain == kChainGame ? "game" : "system");
        return false;
    }
    FreeChain(head);
    return true;
}

}  // namespace

bool IsChainThread(int32_t chain) { return t_chainOfThread == chain; }

bool ChainStopRequested(int32_t chain) {
    return chain >= 0 && chain <= 1 && g_chainStop[chain].load(std::memory_order_relaxed) != 0;
}

void RequestChainStop(int32_t chain) {
    if (chain < 0 || chain > 1) return;
    g_chainStop[chain].store(1);
    host::WakeAllWaiters();
}

void ClearChainStop(int32_t chain) {
    if (chain >= 0 && chain <= 1) g_chainStop[chain].store(0);
}

bool RunStateLetsChainRun(int32_t chain, int runState) {
    return chain == kChainSystem ? runState == kRunStateSystemScript : runState == kRunStateRunning;
}

int WaitForRunState(ScriptContext* context, int runStateAtStart) {
    (void)runStateAtStart;  // the chain, not the state at the start, says when this thread may run
    const int32_t chain = context->chain;
    if (!EngineRunning() || EngineQuitting()) return 0;
    if (RunStateLetsChainRun(chain, g_engine.runState)) return 1;
    WaitUntil([context, chain] {
        int32_t rs = g_engine.runState;
        return RunStateLetsChainRun(chain, rs) || !IsRunningState(rs) || !ContextIsRunning(context) ||
               ChainStopRequested(chain);
    });
    return EngineRunning() && !EngineQuitting() ? 1 : 0;
}

int EndBlock(ScriptBlock* block, ScriptContext* context) {
    bool process = block->mode == kBlockModeProcess;
    if (!process && block->kind != kBlockAnonymous && IsRenderThreadRunning()) DrawSync(0);
    BlockSetState(block, kBlockEnded);
    if (block->releaseOnEnd && context) {
        char pattern[kScopeSize + 2];
        if (!block->scope[0]) std::snprintf(pattern, sizeof pattern, "*");
        else if (process) std::snprintf(pattern, sizeof pattern, "%s/*", block->scope);
        else std::snprintf(pattern, sizeof pattern, "%s", block->scope);
        SceneDelete(pattern, context->layerId);
    }
    return 0;
}

unsigned ScriptThreadMain(void* argument) {
    ScriptContext* context = static_cast<ScriptContext*>(argument);
    const int32_t chain = context->chain;
    t_chainOfThread = chain;
    WaitUntil([chain] { return IsRunningState(g_engine.runState) || ChainStopRequested(chain); });
    ContextSetRunning(context, true);
    while (EngineRunning() && !EngineQuitting() && !ChainStopRequested(chain)) {
        RunBlock(context, context->currentBlock);
        if (!EngineRunning() || EngineQuitting() || ChainStopRequested(chain)) break;
        ScriptBlock* current = context->currentBlock;
        if (ContextIsRunning(context) && current && current->callee) {
            UpdateMarkOnLeave(context, current);
            context->currentBlock = current->callee;
            current->callee = nullptr;
        } else if (ContextIsRunning(context) && current && current->caller) {
            UpdateMarkOnLeave(context, current);
            context->currentBlock = current->caller;
            current->caller = nullptr;
        } else if (context->switchTo) {
            UpdateMarkOnLeave(context, current);
            ScriptContext* next = context->switchTo;
            context->switchTo = nullptr;
            ContextSetRunning(next, true);
            ContextSetRunning(context, false);
            context = next;
        } else if (context->returnTo) {
            UpdateMarkOnLeave(context, current);
            ScriptContext* back = context->returnTo;
            context->returnTo = nullptr;
            ContextSetRunning(back, true);
            ContextSetRunning(context, false);
            FreeScriptContext(context);
            context = back;
        } else {
            break;
        }
    }
    // A system script that ends by itself hands the engine back to the game. One that was stopped, or whose run
    // state was left for a restart, a load or the quit, only ends: whoever stopped it frees its contexts, and the
    // run state is not set back over a pending restart or load.
    bool handBack = chain == kChainSystem && !EngineQuitting() && !ChainStopRequested(chain) &&
                    g_engine.runState == kRunStateSystemScript;
    if (!handBack) {
        WakeMainThread();
        return 0;
    }
    if (IsRenderThreadRunning()) DrawSync(0);
    SetWindowMode(0);
    // The chain's own thread is this one: the contexts are freed here, after their block threads were joined.
    ScriptContext* head = ChainHead(kChainSystem);
    head->thread = nullptr;
    FreeChain(head);
    // A short grace for the window code to settle, ended early by a quit or a run-state change.
    host::WaitOptions options;
    options.resetFirst = true;
    options.predicate = [] { return EngineQuitting(); };
    host::Waitable runState = host::Waitable::Of(g_engine.RunStateEvent);
    if (g_engine.RunStateEvent) host::WaitAny(&runState, 1, 200, options);
    if (VariableSlot* intrude = VarFind("$SYSTEM_intrude")) VarSetNumber(intrude, 0);
    SetWindowMode(3);
    // Back to the game only from the system script's own state: a restart, load or quit asked for meanwhile stays.
    int32_t expected = kRunStateSystemScript;
    if (g_engine.runState.compare_exchange_strong(expected, kRunStateRunning)) {
        g_engine.previousRunState = kRunStateSystemScript;
        if (g_engine.RunStateEvent) host::EventSet(g_engine.RunStateEvent);
        host::WakeAllWaiters();
    }
    ClearFocusedButton();
    ResetActionClocks();
    MarkWholeScreenDirty();
    WakeMainThread();
    return 0;
}

unsigned ParallelBlockThread(void* argument) {
    ScriptBlock* block = static_cast<ScriptBlock*>(argument);
    if (g_engine.runState == kRunStateRestoring) {
        while (block->callee) block = block->callee;
        WaitUntil([] { return g_engine.runState != kRunStateRestoring; });
        MarkWholeScreenDirty();
    } else {
        BlockSetState(block, kBlockStarted);
        block->mode = block->kind == kBlockAnonymous ? kBlockModeNormal : kBlockModeProcess;
    }
    ScriptContext* context = FindContextOfBlock(block);
    if (!context || !EngineRunning()) return 0;
    while (!EngineQuitting()) {
        RunBlock(context, block);
        if (!EngineRunning() || EngineQuitting()) break;
        if (block->callee) {
            block->callee->caller = block;
            block = block->callee;
        } else if (block->caller) {
            ScriptBlock* caller = block->caller;
            block->caller = nullptr;
            caller->callee = nullptr;
            block = caller;
        } else {
            break;
        }
    }
    return 0;
}

int StartBlockThread(ScriptBlock* block, bool runNow) {
    if (!block) return 0;
    host::Thread* thread = ThreadStart(ParallelBlockThread, runNow ? 1 : 0, block);
    if (!thread) return 0;
    block->blockThread = thread;
    return 1;
}

int StartMainScript() {
    ScriptSystem& system = GetScriptSystem();
    if (!system.initialised) {
        ResetScriptContext(&system.game);
        ResetScriptContext(&system.system);
        LoadReadMarks();
    }
    system.game.next = system.game.prev = nullptr;
    system.system.next = system.system.prev = nullptr;
    if (g_scriptLinks.backlogClear) g_scriptLinks.backlogClear();
    g_chainStop[kChainGame].store(0);
    ScriptContext* context = LoadScriptInChain(kChainGame, g_settings.startScript, "main", nullptr);
    if (!context) return 0;
    SetWindowMode(3);
    host::Thread* thread = ThreadStart(ScriptThreadMain, 1, context);
    if (!thread) {
        FreeScriptContext(context);
        return 0;
    }
    context->thread = thread;
    system.initialised = 1;
    return 1;
}

int StartSystemChainThread(ScriptContext* context) {
    // The previous system script's thread has ended (its run state was left) or ends now.
    if (g_systemThread) {
        if (!host::ThreadJoin(g_systemThread, kChainJoinMs)) return 0;
        ThreadForget(nullptr, g_systemThread);
        g_systemThread = nullptr;
    }
    context->noComUninit = 1;
    // Started suspended and resumed once recorded: a script that ends at once frees the chain only after this.
    host::Thread* thread = ThreadStart(ScriptThreadMain, 0, context);
    if (!thread) return 0;
    context->thread = thread;
    g_systemThread = thread;
    if (!ThreadResume(thread, nullptr)) {
        // Never ran: nothing else knows the thread.
        context->thread = nullptr;
        g_systemThread = nullptr;
        ThreadForget(nullptr, thread);
        return 0;
    }
    return 1;
}

void FreeSystemChain() { FreeChain(ChainHead(kChainSystem)); }

int StopScriptThreads() {
    ScriptSystem& system = GetScriptSystem();
    if (!system.initialised) return 1;
    int32_t rs = g_engine.runState;
    if (EngineQuitting() || rs == kRunStateRestart || rs == kRunStateRestoring) {
        StopChain(kChainSystem);
        StopChain(kChainGame);
    } else {
        StopChain(ActiveStaticContext()->chain);
    }
    // Whatever ends the game (quit, signal, restart) passes here once the scripts stand still: the globals and the
    // read marks they set are written now, before a restart reads the globals back.
    VarsSaveCommon();
    SaveReadMarks();
    if (EngineQuitting()) FreeReadMarks(ReadMarksHead());
    return 1;
}

}  // namespace hv
