// Script threads and their lifetimes on the virtual clock: pauses while the other chain runs, stops, process blocks
// driven through their states and joined before their context goes.

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/threads.h"
#include "host/host.h"
#include "runner_harness.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"
#include "script/calls.h"
#include "script/parser.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace hv::test {
namespace {

const std::string kWaitThenSet = "\nchapter main {\nwait 1000\n$after = 1;\ndebugmessage done\n}\n";

TEST(RunnerThreads, WaitStandsStillWhileASystemScriptRuns) {
    ASSERT_EQ(StartMain({{"main.txt", kWaitThenSet}}), 1);
    host::SleepMs(300);
    SetRunState(kRunStateSystemScript);
    host::SleepMs(500);
    EXPECT_EQ(VarFind("$after"), nullptr);
    SetRunState(kRunStateRunning);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.elapsedMs, 1500u);  // 300 waited, 500 paused, the remaining 700 waited
    EXPECT_EQ(r.messages, "done\n");
}

TEST(RunnerThreads, GameChainRunsNoStatementWhileTheSystemChainHasTheEngine) {
    EnsureScriptEngine();
    SetRunState(kRunStateSystemScript);
    ASSERT_EQ(StartMain({{"main.txt", "\nchapter main {\n$a = 1;\n}\n"}}), 1);
    host::SleepMs(200);
    EXPECT_EQ(VarFind("$a"), nullptr);
    SetRunState(kRunStateRunning);
    FinishMain();
    EXPECT_EQ(Number("$a"), 1);
}

TEST(RunnerThreads, GameGoesOnBehindItsStatementWhenTheSystemScriptEnds) {
    ASSERT_EQ(StartMain({{"main.txt", "\nchapter main {\n$x = 1;\nwait 100\n$y = $s;\n}\n"},
                         {"sys.txt", "\nchapter main {\n$s = 5;\ndebugmessage system\n}\n"}}),
              1);
    host::SleepMs(50);
    SetRunState(kRunStateSystemScript);
    ScriptContext* system = LoadScriptInChain(kChainSystem, "sys.txt", "main", nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system, ChainHead(kChainSystem));
    ClearChainStop(kChainSystem);
    system->thread = ThreadStart(ScriptThreadMain, 1, system);
    ASSERT_NE(system->thread, nullptr);
    host::Thread* systemThread = system->thread;
    EXPECT_TRUE(host::ThreadJoin(systemThread, 10000));
    // The system chain's end handed the engine back and freed its contexts.
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    EXPECT_FALSE(ChainHead(kChainSystem)->inUse);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "system\n");
    EXPECT_EQ(Number("$y"), 5);    // the game's wait finished after the system script, then the next statement ran
    EXPECT_EQ(r.elapsedMs, 300u);  // 50 waited, 200 of the system script's ending grace, then the other 50
}

TEST(RunnerThreads, StopEndsAWaitingScriptAtOnce) {
    ASSERT_EQ(StartMain({{"main.txt", "\nchapter main {\nwait 100000\n$after = 1;\n}\n"}}), 1);
    host::SleepMs(50);
    ScriptResult r = FinishMain(true);
    EXPECT_EQ(r.elapsedMs, 50u);
    EXPECT_EQ(VarFind("$after"), nullptr);
    EXPECT_EQ(LayerCount(), 0u);
}

TEST(RunnerThreads, RestartRequestEndsTheScriptThread) {
    ASSERT_EQ(StartMain({{"main.txt", "\nchapter main {\nwhile (1) {\n  wait 10\n}\n}\n"}}), 1);
    host::SleepMs(35);
    SetRunState(kRunStateRestart);
    host::Thread* thread = GetScriptSystem().game.thread;
    EXPECT_TRUE(host::ThreadJoin(thread, 1000));
    FinishMain();
    SetRunState(kRunStateRunning);
}

TEST(RunnerThreads, ProcessBlockParksRunsOnStartAndIsJoinedBeforeItsContextGoes) {
    WriteFixture({{"main.txt", "\nchapter main {\n}\nscene proc {\n$p = 1;\nbegin:\n$q = $q + 1;\n}\n"}});
    ScriptContext* context = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    ASSERT_NE(context, nullptr);
    ScriptBlock* proc = FindBlockByName(context, kBlockScene, -1, "proc");
    ASSERT_NE(proc, nullptr);
    ClearChainStop(kChainGame);  // left by the stops of earlier tests; a chain start clears it
    ASSERT_EQ(StartBlockThread(proc), 1);
    host::SleepMs(50);
    // The text before the entry ran once; the block parks at its entry.
    EXPECT_EQ(Number("$p"), 1);
    EXPECT_EQ(VarFind("$q"), nullptr);
    EXPECT_EQ(BlockGetState(proc), kBlockParked);
    EXPECT_EQ(proc->mode, kBlockModeProcess);

    for (int run = 1; run <= 2; ++run) {
        BlockSetState(proc, kBlockRunFromEntry);
        host::EventSet(proc->event);
        host::SleepMs(50);
        EXPECT_EQ(Number("$q"), run);
        // At its end without a caller it stops at its entry, waiting for the next start.
        EXPECT_EQ(BlockGetState(proc), kBlockStopped);
    }
    host::Thread* thread = proc->blockThread;
    EXPECT_TRUE(host::ThreadIsAlive(thread));
    uint32_t before = host::NowMs();
    FreeScriptContext(context);  // stops the block's thread and joins it before anything is freed
    EXPECT_LT(host::NowMs() - before, 200u);
    EXPECT_EQ(LayerCount(), 0u);
}

// A process node deleted while its thread cannot end within the deletion's join (here the thread waits for the
// script-load lock, which the test holds) leaves the thread recorded in its block: the context that is freed later
// joins it, rather than freeing the block and the text under it.
TEST(RunnerThreads, ProcessThreadThatOutlivesItsNodeIsLeftToItsContext) {
    WriteFixture({{"main.txt", "\nchapter main {\n}\nscene proc {\nbegin:\ncall_scene other.txt->s\n$done = 1;\n}\n"},
                  {"other.txt", "\nscene s {\n}\n"}});
    ScriptContext* context = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    ASSERT_NE(context, nullptr);
    ScriptBlock* proc = FindBlockByName(context, kBlockScene, -1, "proc");
    ASSERT_NE(proc, nullptr);
    ClearChainStop(kChainGame);
    ASSERT_EQ(StartBlockThread(proc), 1);
    host::SleepMs(50);
    ASSERT_EQ(BlockGetState(proc), kBlockParked);
    // The process node, attached to the block as its creator attaches it.
    const int32_t layer = context->layerId;
    ASSERT_EQ(SceneCreateName("CreateProcess(\"proc\");", layer, "", "proc"), 1);
    {
        ScopedLock lock(SceneLock);
        SceneNode* node = FindNodeByPath(LayerFirstNode(layer), "proc");
        ASSERT_NE(node, nullptr);
        auto* process = HeapNew64<ProcessAttachment>();
        ASSERT_NE(process, nullptr);
        *process = ProcessAttachment{node, proc->event, proc, ProcessNodeFree};
        node->process = process;
    }
    host::Thread* thread = proc->blockThread;
    LockAcquire(ScriptLoadLock);
    BlockSetState(proc, kBlockRunFromEntry);
    host::EventSet(proc->event);
    host::SleepMs(50);  // the block now runs its call_scene and waits for the lock

    testing::internal::CaptureStderr();
    uint32_t before = host::NowMs();
    SceneDelete("proc", layer);
    EXPECT_EQ(host::NowMs() - before, 1000u);  // the deletion's one join, which the thread did not meet
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("deleted process node did not end"), std::string::npos) << err;
    {
        ScopedLock lock(SceneLock);
        EXPECT_EQ(FindNodeByPath(LayerFirstNode(layer), "proc"), nullptr);
    }
    EXPECT_EQ(proc->blockThread, thread);
    EXPECT_TRUE(host::ThreadIsAlive(thread));

    LockRelease(ScriptLoadLock);
    host::SleepMs(50);  // the thread finishes its statements on the records it kept
    EXPECT_EQ(Number("$done"), 1);
    testing::internal::CaptureStderr();
    FreeScriptContext(context);  // joins the thread now that it can end, then frees
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("did not end"), std::string::npos) << err;
    EXPECT_EQ(LayerCount(), 0u);
}

TEST(RunnerThreads, ContextsKnowTheirChainFromWhereTheyAreMade) {
    EnsureScriptEngine();
    ScriptContext* system = AllocScriptContext(ChainHead(kChainSystem));
    ASSERT_EQ(system, ChainHead(kChainSystem));
    ScriptContext* called = AllocScriptContext(system);
    ASSERT_NE(called, nullptr);
    // The run state says the game runs; the context still belongs to the system chain it hangs in.
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    EXPECT_EQ(system->chain, kChainSystem);
    EXPECT_EQ(called->chain, kChainSystem);
    EXPECT_EQ(called->prev, system);
    FreeScriptContext(called);
    FreeScriptContext(system);
    EXPECT_EQ(ChainHead(kChainSystem)->next, nullptr);
}

TEST(RunnerThreads, AssignContextIdSkipsTakenIdsAndStaysInRange) {
    EnsureScriptEngine();
    int32_t field = -1;
    // The id a first draw gives is taken already: a reseed with the same second and address would draw it forever.
    host::RandSeed(static_cast<unsigned>(host::UnixSeconds()) +
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(&field)));
    int32_t taken = host::Rand();
    ASSERT_EQ(AddLayer(taken), 1);
    ASSERT_EQ(AssignContextId(&field), 1);
    EXPECT_NE(field, taken);
    EXPECT_GE(field, 0);
    EXPECT_LE(field, 32767);
    RemoveLayer(field);
    RemoveLayer(taken);
}

}  // namespace
}  // namespace hv::test
