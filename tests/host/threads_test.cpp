// Cooperative threads: the start gate, parking, timed joins, release of a live thread, ids and the generator.
#include <atomic>
#include <string>
#include <thread>

#include "host/host.h"
#include "sync_fixture.h"

namespace {

using namespace host;
using host_test::HostSync;
using host_test::JoinAndRelease;
using host_test::Spawn;

TEST_F(HostSync, StartGateHoldsTheEntryUntilResume) {
    std::atomic<uint32_t> ranAt{0xFFFFFFFFu};
    Thread* t = Spawn(
        [&] {
            ranAt = NowMs();
            return 3u;
        },
        true, "gated");
    ASSERT_NE(t, nullptr);
    SleepMs(50);  // the gated thread counts as blocked: the clock moves
    EXPECT_EQ(ranAt.load(), 0xFFFFFFFFu);
    EXPECT_TRUE(ThreadIsAlive(t));
    EXPECT_TRUE(ThreadIsSuspended(t));
    EXPECT_FALSE(ThreadSuspend(t));  // already held
    EXPECT_TRUE(ThreadResume(t));
    EXPECT_FALSE(ThreadResume(t));
    EXPECT_TRUE(ThreadJoin(t, 0xFFFFFFFFu));
    EXPECT_EQ(ranAt.load(), 50u);
    EXPECT_EQ(ThreadExitCode(t), 3u);
    EXPECT_FALSE(ThreadIsSuspended(t));
    EXPECT_FALSE(ThreadResume(t));
    ThreadRelease(t);
}

TEST_F(HostSync, JoinResumesAGatedThread) {
    std::atomic<bool> ran{false};
    Thread* t = Spawn(
        [&] {
            ran = true;
            return 0u;
        },
        true);
    EXPECT_TRUE(ThreadJoin(t, 10));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(NowMs(), 0u);
    ThreadRelease(t);
}

TEST_F(HostSync, SuspendParksAtTheNextCheckpoint) {
    std::atomic<bool> stop{false};
    std::atomic<long> spins{0};
    Thread* t = Spawn([&] {
        while (!stop) {
            ++spins;
            Checkpoint();
        }
        return 0u;
    });
    while (spins.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(ThreadSuspend(t));
    EXPECT_FALSE(ThreadSuspend(t));
    EXPECT_TRUE(ThreadIsSuspended(t));
    // The clock moves only once the spinning thread is blocked, that is parked.
    SleepMs(10);
    const long parkedAt = spins.load();
    SleepMs(10);
    EXPECT_EQ(spins.load(), parkedAt);
    EXPECT_EQ(NowMs(), 20u);
    EXPECT_TRUE(ThreadResume(t));
    while (spins.load() == parkedAt) std::this_thread::yield();
    stop = true;
    JoinAndRelease(t);
}

TEST_F(HostSync, SuspendedSleeperParksWhenItsSleepEnds) {
    std::atomic<uint32_t> wokeAt{0};
    Thread* t = Spawn([&] {
        SleepMs(30);
        wokeAt = NowMs();
        return 0u;
    });
    SleepMs(1);  // returns only once the other thread sleeps too
    EXPECT_TRUE(ThreadSuspend(t));
    SleepMs(99);
    EXPECT_EQ(wokeAt.load(), 0u);
    ThreadResume(t);
    JoinAndRelease(t);
    EXPECT_EQ(wokeAt.load(), 100u);  // it ran again only when resumed
}

TEST_F(HostSync, JoinTimesOutOnAThreadThatNeverEndsAndTheRecordIsKept) {
    Event* never = EventCreate();
    Thread* t = Spawn(
        [&] {
            WaitOne(never, kInfinite);
            return 0u;
        },
        false, "stuck");
    EXPECT_FALSE(ThreadJoin(t, 100));
    EXPECT_EQ(NowMs(), 100u);
    EXPECT_TRUE(ThreadIsAlive(t));
    testing::internal::CaptureStderr();
    ThreadRelease(t);  // reported; the thread keeps its record and frees it at its end
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("stuck"), std::string::npos);
    // The thread still waits through the host and ends normally when its event comes.
    EventSet(never);
    SleepMs(1);
    EventDestroy(never);
}

TEST_F(HostSync, ThreadIdentity) {
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(CurrentThread(), nullptr);
    const uint32_t mainId = CurrentThreadId();
    std::atomic<uint32_t> seenId{0};
    std::atomic<bool> seenMain{true};
    std::atomic<Thread*> seenSelf{nullptr};
    Thread* t = Spawn([&] {
        seenId = CurrentThreadId();
        seenMain = IsMainThread();
        seenSelf = CurrentThread();
        return 0u;
    });
    ThreadJoin(t, kInfinite);
    EXPECT_EQ(seenId.load(), ThreadId(t));
    EXPECT_NE(seenId.load(), mainId);
    EXPECT_FALSE(seenMain.load());
    EXPECT_EQ(seenSelf.load(), t);
    ThreadSetPriority(t, ThreadPriority::BelowNormal);  // ended: ignored
    ThreadRelease(t);
}

TEST_F(HostSync, PrioritiesAreBestEffort) {
    Event* go = EventCreate();
    Thread* t = Spawn(
        [&] {
            WaitOne(go, kInfinite);
            return 0u;
        },
        true);
    ThreadSetPriority(t, ThreadPriority::TimeCritical);  // before the start: applied when it runs, may be refused
    ThreadResume(t);
    ThreadSetPriority(t, ThreadPriority::BelowNormal);
    ThreadSetPriority(t, ThreadPriority::Normal);
    EventSet(go);
    JoinAndRelease(t);
    EventDestroy(go);
}

// The classic C library generator: the first values for seed 1 are those of its published example.
TEST_F(HostSync, RandIsPerThreadAndSeededLikeTheCLibrary) {
    RandSeed(1);
    const int expected[5] = {16838, 5758, 10113, 17515, 31051};
    for (int v : expected) EXPECT_EQ(Rand(), v);
    std::atomic<int> other[3] = {0, 0, 0};
    Thread* t = Spawn([&] {
        for (auto& v : other) v = Rand();  // a new thread starts from seed 1
        return 0u;
    });
    JoinAndRelease(t);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(other[i].load(), expected[i]);
    RandSeed(1);
    EXPECT_EQ(Rand(), 16838);
    for (int i = 0; i < 1000; ++i) {
        const int v = Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

// The processors listed are the ones counted, in order; a thread kept on one runs there, and a number the process
// may not use is refused.
TEST(HostProcessors, ListedProcessorsAreTheUsableOnesAndAThreadKeptOnOneRunsThere) {
    int ids[1024];
    const int count = UsableProcessorIds(ids, 1024);
    ASSERT_EQ(count, UsableProcessors());
    for (int i = 1; i < count; ++i) EXPECT_LT(ids[i - 1], ids[i]);
    EXPECT_EQ(UsableProcessorIds(ids, 0), 0);
    EXPECT_EQ(UsableProcessorIds(nullptr, 4), 0);
    int first = -1;
    EXPECT_EQ(UsableProcessorIds(&first, 1), 1);
    EXPECT_EQ(first, ids[0]);
    const int last = ids[count - 1];
    std::thread([&] {
        ASSERT_TRUE(PinCurrentThread(last));
        EXPECT_EQ(CurrentProcessor(), last);
        EXPECT_FALSE(PinCurrentThread(-1));
        EXPECT_FALSE(PinCurrentThread(1 << 20));
        EXPECT_EQ(CurrentProcessor(), last);
    }).join();
}

TEST_F(HostSync, ForeignThreadCountsForTheVirtualClockOnceRegistered) {
    std::atomic<bool> registered{false}, sleeperDone{false}, doneWhileSpinning{true};
    std::atomic<uint32_t> sleptTo{0};
    Event* finished = EventCreate();
    std::thread foreign([&] {
        RegisterForeignThread();
        registered = true;
        // Runnable and counted: the sleeper's 1 ms cannot pass meanwhile, however long this takes.
        for (int i = 0; i < 2000; ++i) std::this_thread::yield();
        doneWhileSpinning = sleeperDone.load();
        SleepMs(5);
        sleptTo = NowMs();
        UnregisterForeignThread();
        EventSet(finished);
    });
    while (!registered) std::this_thread::yield();
    Thread* sleeper = Spawn([&] {
        SleepMs(1);
        sleeperDone = true;
        return 0u;
    });
    JoinAndRelease(sleeper);
    WaitOne(finished, kInfinite);  // a host wait: std::thread::join would keep the main thread counted as running
    foreign.join();
    EventDestroy(finished);
    EXPECT_FALSE(doneWhileSpinning.load());
    EXPECT_EQ(sleptTo.load(), 5u);
}

}  // namespace
