/*
 * Exercises the thread table and the numbered engine locks: starting, finding, suspending and
 * forgetting threads, and the sweep that shutdown makes over those still in the table. SetUp
 * builds the tables, and a test that shuts them down itself builds them again before it ends.
 * Thread bodies wait on an event, so a test decides how long a thread stays alive. Time is read
 * from the host's clock, which is virtual, so waits can be compared to the millisecond.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"

namespace {

class ThreadTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hv::EngineStateReset();
        host::SetQuitWord(&hv::g_engine.quitFlag);
        ASSERT_EQ(hv::ThreadTablesInit(), 1);
    }
    void TearDown() override {
        // Cleared before the sweep, because lock calls are skipped while the flag is set. The
        // store is atomic since other threads may read the flag.
        __atomic_store_n(&hv::g_engine.quitFlag, 0, __ATOMIC_RELEASE);
        hv::ThreadTablesShutdown();
    }
};

// Must exist before a thread that waits on it is started, and may be destroyed only after those
// threads have been joined.
host::Event* g_gate = nullptr;
std::atomic<int> g_ran{0};

// Counts itself before it waits, so g_ran tells how many bodies were really entered.
unsigned WaitForGate(void*) {
    g_ran++;
    host::WaitOne(g_gate, host::kInfinite);
    return 0;
}

// Threads are looked up by entry address, so a second entry with the same behaviour has to be a
// function of its own.
unsigned WaitForGateToo(void*) { return WaitForGate(nullptr); }

unsigned ReturnAtOnce(void*) { return 7; }

TEST_F(ThreadTableTest, InitTwiceCreatesTheLocksOnce) {
    host::Lock* scene = hv::g_lockTable.slots[hv::SceneLock].mutex;
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(hv::ThreadTablesInit(), 1);
    // The pointer must be unchanged: with a new lock in the slot, a thread still holding the old
    // one would no longer keep others out.
    EXPECT_EQ(hv::g_lockTable.slots[hv::SceneLock].mutex, scene);
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(hv::g_lockTable.slots[n].number, n);
    for (int n = 11; n <= 16; ++n) EXPECT_EQ(hv::g_lockTable.slots[n].mutex, nullptr);
}

TEST_F(ThreadTableTest, LookupsByEntryFindTheFirstStarted) {
    g_gate = host::EventCreate();
    g_ran = 0;
    // Both threads share one entry, but a starts running and b suspended, so the state returned
    // tells which of the two a lookup by entry has found.
    host::Thread* a = hv::ThreadStart(WaitForGate, 1, nullptr);
    host::Thread* b = hv::ThreadStart(WaitForGate, 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hv::ThreadGetState(nullptr, WaitForGate), hv::kThreadRunning);  // a
    EXPECT_EQ(hv::ThreadGetState(b, nullptr), hv::kThreadSuspended);
    EXPECT_EQ(hv::ThreadSuspend(b, nullptr), 0);           // already suspended: not twice
    EXPECT_EQ(hv::ThreadResume(nullptr, WaitForGate), 0);  // a runs already
    EXPECT_EQ(hv::ThreadResume(b, nullptr), 1);
    EXPECT_EQ(hv::ThreadGetState(b, nullptr), hv::kThreadRunning);
    EXPECT_EQ(hv::ThreadSuspend(nullptr, WaitForGateToo), 0);  // not in the table
    EXPECT_EQ(hv::ThreadGetState(nullptr, nullptr), 0);        // a null handle matches nothing
    host::EventSet(g_gate);
    EXPECT_TRUE(host::ThreadJoin(a, 1000));
    EXPECT_TRUE(host::ThreadJoin(b, 1000));
    EXPECT_EQ(g_ran, 2);
    // The arguments are the other way round from the lookups: entry first, then handle.
    hv::ThreadForget(nullptr, a);
    EXPECT_EQ(hv::ThreadIsAlive(a, nullptr), 0);
    hv::ThreadForget(nullptr, b);
    host::EventDestroy(g_gate);
}

TEST_F(ThreadTableTest, StateOfAThreadThatReturnedIsZeroBeforeItIsForgotten) {
    host::Thread* t = hv::ThreadStart(ReturnAtOnce, 1, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(host::ThreadJoin(t, 1000));
    // The thread is still in the table; its state is 0 because it has returned, not because the
    // record is gone.
    EXPECT_EQ(hv::ThreadGetState(t, nullptr), 0);
    EXPECT_EQ(hv::ThreadIsAlive(nullptr, ReturnAtOnce), 0);
    EXPECT_EQ(host::ThreadExitCode(t), 7u);
    hv::ThreadForget(ReturnAtOnce, nullptr);
    EXPECT_EQ(hv::ThreadGetState(nullptr, ReturnAtOnce), 0);
}

TEST_F(ThreadTableTest, StartNeedsTheTables) {
    hv::ThreadTablesShutdown();
    EXPECT_EQ(hv::ThreadStart(ReturnAtOnce, 1, nullptr), nullptr);
    EXPECT_EQ(hv::ThreadTablesShutdown(), 1);  // not initialised: nothing to do
    ASSERT_EQ(hv::ThreadTablesInit(), 1);
}

TEST_F(ThreadTableTest, SweepResumesAndJoinsThreadsThatEnd) {
    // The exact 10 ms expected below holds only on a clock that real time does not move.
    ASSERT_TRUE(host::ClockIsVirtual());
    host::Thread* t = hv::ThreadStart(ReturnAtOnce, 0, nullptr);  // suspended: never ran
    ASSERT_NE(t, nullptr);
    uint32_t start = host::NowMs();
    EXPECT_EQ(hv::ThreadTablesShutdown(), 1);
    EXPECT_EQ(host::NowMs() - start, 10u);  // the 10 ms after the resume; the join itself is immediate
    EXPECT_EQ(hv::g_lockTable.slots[hv::SceneLock].mutex, nullptr);
    ASSERT_EQ(hv::ThreadTablesInit(), 1);
}

// The test keeps this on its stack, so the holder must be joined before the test returns. The
// holder sets taken once it has the lock and keeps it until release is set.
struct LockArgs {
    int number;
    host::Event* taken;
    host::Event* release;
};

unsigned HoldLock(void* p) {
    auto* a = static_cast<LockArgs*>(p);
    hv::LockAcquire(a->number);
    host::EventSet(a->taken);
    host::WaitOne(a->release, host::kInfinite);
    hv::LockRelease(a->number);
    return 0;
}

TEST_F(ThreadTableTest, LocksAreRecursiveAndSkippedOnceQuitIsSet) {
    hv::LockAcquire(hv::ImageLock);
    hv::LockAcquire(hv::ImageLock);
    // held stays at 1 through the nested acquisition while the host lock counts to 2, so it takes
    // two releases to free the lock.
    EXPECT_EQ(hv::g_lockTable.slots[hv::ImageLock].held, 1);
    EXPECT_EQ(host::LockDepth(hv::g_lockTable.slots[hv::ImageLock].mutex), 2);
    hv::LockRelease(hv::ImageLock);
    hv::LockRelease(hv::ImageLock);
    EXPECT_EQ(hv::g_lockTable.slots[hv::ImageLock].held, 0);
    EXPECT_FALSE(host::LockHeldByCurrent(hv::g_lockTable.slots[hv::ImageLock].mutex));

    LockArgs args{hv::SceneLock, host::EventCreate(), host::EventCreate()};
    host::Thread* holder = hv::ThreadStart(HoldLock, 1, &args);
    ASSERT_NE(holder, nullptr);
    // Without this wait the quit flag could be set before the holder reaches its own acquisition,
    // which would then be skipped.
    host::WaitOne(args.taken, host::kInfinite);
    __atomic_store_n(&hv::g_engine.quitFlag, 1, __ATOMIC_RELEASE);
    uint32_t start = host::NowMs();
    hv::LockAcquire(hv::SceneLock);  // held by the other thread: returns at once
    EXPECT_EQ(host::NowMs() - start, 0u);
    EXPECT_FALSE(host::LockHeldByCurrent(hv::g_lockTable.slots[hv::SceneLock].mutex));
    hv::LockRelease(hv::SceneLock);  // undoes the skipped acquisition only
    hv::LockAcquire(0);              // numbers outside the table do nothing
    hv::LockRelease(17);
    // Cleared before the holder goes on, so that it releases its lock with the flag off, just as
    // it took it.
    __atomic_store_n(&hv::g_engine.quitFlag, 0, __ATOMIC_RELEASE);
    host::EventSet(args.release);
    EXPECT_TRUE(host::ThreadJoin(holder, 1000));
    hv::ThreadForget(HoldLock, nullptr);
    host::EventDestroy(args.taken);
    host::EventDestroy(args.release);
}

// Last in this file: a thread left running makes the engine keep its locks and events from then on.
TEST_F(ThreadTableTest, SweepLeavesAThreadThatDoesNotEndAndReportsIt) {
    g_gate = host::EventCreate();
    host::Thread* stuck = hv::ThreadStart(WaitForGate, 1, nullptr);
    host::Thread* suspended = hv::ThreadStart(WaitForGateToo, 0, nullptr);
    ASSERT_NE(stuck, nullptr);
    ASSERT_NE(suspended, nullptr);
    // Kept aside because the shutdown sets the slot to null even when the lock itself lives on.
    host::Lock* scene = hv::g_lockTable.slots[hv::SceneLock].mutex;
    uint32_t start = host::NowMs();
    EXPECT_EQ(hv::ThreadTablesShutdown(), 0);
    EXPECT_EQ(host::NowMs() - start, 100u + 10u + 100u);  // a running one, then a suspended one
    EXPECT_TRUE(hv::ThreadsLeftRunning());
    EXPECT_EQ(hv::g_threadTable.initialised, 0);
    EXPECT_EQ(hv::g_lockTable.slots[hv::SceneLock].mutex, nullptr);
    // The lock was kept alive, not destroyed: it still works.
    EXPECT_TRUE(host::LockAcquire(scene));
    host::LockRelease(scene);
    // Let the threads end; their host records were kept for them.
    host::EventSet(g_gate);
    // The table no longer knows these threads, so a short sleep stands in for joining them; the
    // gate has to outlive their wait.
    host::SleepMs(10);
    ASSERT_EQ(hv::ThreadTablesInit(), 1);
}

}  // namespace
