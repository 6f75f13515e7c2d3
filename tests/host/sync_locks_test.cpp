// Numbered recursive locks: owner and depth, skipping after quit, ReleaseAll/Reacquire, the fair hand-off.
#include <atomic>
#include <vector>

#include "host/host.h"
#include "sync_fixture.h"

namespace {

using namespace host;
using host_test::HostSync;
using host_test::JoinAndRelease;
using host_test::Spawn;

class HostLocks : public HostSync {
  protected:
    void TearDown() override {
        SetQuitWord(nullptr);
        HostSync::TearDown();
    }
    void Quit() {
        __atomic_store_n(&quit_, 1, __ATOMIC_SEQ_CST);
        WakeAllWaiters();
    }
    void SetUp() override {
        HostSync::SetUp();
        quit_ = 0;
        SetQuitWord(&quit_);
    }
    volatile int quit_ = 0;
};

TEST_F(HostLocks, RecursiveWithOwnerAndDepth) {
    Lock* lock = LockCreate();
    EXPECT_TRUE(LockAcquire(lock));
    EXPECT_TRUE(LockAcquire(lock));
    EXPECT_TRUE(LockHeldByCurrent(lock));
    EXPECT_EQ(LockDepth(lock), 2);
    std::atomic<uint32_t> gotAt{0};
    Thread* other = Spawn([&] {
        EXPECT_FALSE(LockHeldByCurrent(lock));
        EXPECT_EQ(LockDepth(lock), 0);
        LockRelease(lock);  // not the owner: nothing happens
        LockAcquire(lock);
        gotAt = NowMs();
        LockRelease(lock);
        return 0u;
    });
    SleepMs(10);
    LockRelease(lock);
    EXPECT_EQ(LockDepth(lock), 1);
    SleepMs(10);
    EXPECT_EQ(gotAt.load(), 0u);  // still held at depth 1
    LockRelease(lock);
    EXPECT_FALSE(LockHeldByCurrent(lock));
    JoinAndRelease(other);
    EXPECT_EQ(gotAt.load(), 20u);
    LockDestroy(lock);
}

TEST_F(HostLocks, AfterQuitAcquisitionIsSkippedAndItsReleaseDoesNothing) {
    Lock* lock = LockCreate();
    ASSERT_TRUE(LockAcquire(lock));
    Event* holding = EventCreate();
    Event* done = EventCreate();
    Lock* other = LockCreate();
    std::atomic<int> waiterResult{-1};
    std::atomic<int> otherDepth{-1};
    Thread* holder = Spawn([&] {
        LockAcquire(other);
        EventSet(holding);
        WaitOne(done, kInfinite);
        otherDepth = LockDepth(other);
        LockRelease(other);
        return 0u;
    });
    Thread* waiter = Spawn([&] {
        waiterResult = LockAcquire(lock) ? 1 : 0;  // blocks: the main thread holds it
        LockRelease(lock);                         // undoes the skipped acquisition only
        return 0u;
    });
    WaitOne(holding, kInfinite);
    SleepMs(5);
    Quit();
    JoinAndRelease(waiter);
    EXPECT_EQ(waiterResult.load(), 0);  // returned at once when quit came
    EXPECT_EQ(NowMs(), 5u);
    EXPECT_TRUE(LockHeldByCurrent(lock));

    // Held by another thread: returns at once without taking it.
    EXPECT_FALSE(LockAcquire(other));
    EXPECT_FALSE(LockHeldByCurrent(other));
    LockRelease(other);
    // Held by the caller: the extra level is skipped, and its release leaves the real level in place.
    EXPECT_FALSE(LockAcquire(lock));
    EXPECT_EQ(LockDepth(lock), 1);
    LockRelease(lock);
    EXPECT_EQ(LockDepth(lock), 1);
    LockRelease(lock);
    EXPECT_EQ(LockDepth(lock), 0);
    LockRelease(lock);  // one release too many: harmless

    EventSet(done);
    JoinAndRelease(holder);
    EXPECT_EQ(otherDepth.load(), 1);
    EventDestroy(holding);
    EventDestroy(done);
    LockDestroy(lock);
    LockDestroy(other);
}

TEST_F(HostLocks, ReleaseAllLetsOthersInAndReacquireRestoresTheDepth) {
    Lock* lock = LockCreate();
    for (int i = 0; i < 3; ++i) LockAcquire(lock);
    std::atomic<uint32_t> otherAt{0};
    Thread* other = Spawn([&] {
        SleepMs(5);
        LockAcquire(lock);
        otherAt = NowMs();
        SleepMs(10);
        LockRelease(lock);
        return 0u;
    });
    SleepMs(1);
    const int depth = LockReleaseAll(lock);
    EXPECT_EQ(depth, 3);
    EXPECT_FALSE(LockHeldByCurrent(lock));
    SleepMs(10);  // the other thread takes it at 5 and keeps it until 15
    LockReacquire(lock, depth);
    EXPECT_EQ(NowMs(), 15u);
    EXPECT_EQ(otherAt.load(), 5u);
    EXPECT_EQ(LockDepth(lock), 3);
    JoinAndRelease(other);

    // After quit: ReleaseAll hands back real and skipped levels alike; Reacquire skips them, and the releases pair up.
    Quit();
    EXPECT_FALSE(LockAcquire(lock));
    EXPECT_EQ(LockReleaseAll(lock), 4);
    EXPECT_EQ(LockDepth(lock), 0);
    LockReacquire(lock, 4);
    EXPECT_EQ(LockDepth(lock), 0);
    for (int i = 0; i < 4; ++i) LockRelease(lock);
    EXPECT_EQ(LockReleaseAll(lock), 0);
    LockDestroy(lock);
}

// The render thread holds the scene lock for every 10 ms frame and takes it again right after releasing it; a script
// thread that asks at 5 ms gets it between the first two frames, one that asks at 12 ms queues behind the render
// thread and gets it after the second frame.
TEST_F(HostLocks, FairLockHandsOverInArrivalOrder) {
    Lock* scene = LockCreate(true);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::vector<std::pair<int, uint32_t>> got;  // (script number, virtual time), written under the lock
    Thread* render = Spawn([&] {
        while (!stop) {
            LockAcquire(scene);
            SleepMs(10);
            ++frames;
            LockRelease(scene);
        }
        return 0u;
    });
    Thread* scripts[2];
    for (int n = 0; n < 2; ++n) {
        scripts[n] = Spawn([&, n] {
            SleepMs(5 + 7 * n);
            LockAcquire(scene);
            got.push_back({n, NowMs()});
            EXPECT_EQ(frames.load(), n + 1);
            SleepMs(3);
            LockRelease(scene);
            return 0u;
        });
    }
    JoinAndRelease(scripts[0]);
    JoinAndRelease(scripts[1]);
    stop = true;
    JoinAndRelease(render);
    // Script 0 gets the lock at the end of frame 1 (10 ms) and holds it to 13 ms; the render thread, queued at 10 ms,
    // comes before script 1 (12 ms), which gets it at the end of frame 2 (23 ms).
    EXPECT_EQ(got, (std::vector<std::pair<int, uint32_t>>{{0, 10u}, {1, 23u}}));
    LockDestroy(scene);
}

// A fair waiter keeps its place through wake-ups that do not concern it: a WakeAllWaiters (the engine calls it for
// its plain-word flags), or a suspension that a waiter holding another lock does not park for.
TEST_F(HostLocks, FairWaitersKeepTheirPlaceThroughWakeUps) {
    for (int disturbance = 0; disturbance < 2; ++disturbance) {
        Lock* scene = LockCreate(true);
        Lock* other = LockCreate();
        ASSERT_TRUE(LockAcquire(scene));
        std::vector<int> got;  // written under the scene lock
        Thread* first = Spawn([&] {
            LockAcquire(other);
            SleepMs(1);
            LockAcquire(scene);
            got.push_back(0);
            LockRelease(scene);
            LockRelease(other);
            return 0u;
        });
        Thread* second = Spawn([&] {
            SleepMs(2);
            LockAcquire(scene);
            got.push_back(1);
            LockRelease(scene);
            return 0u;
        });
        SleepMs(3);  // both queued, the first one first
        if (disturbance == 0) {
            WakeAllWaiters();
        } else {
            EXPECT_TRUE(ThreadSuspend(first));  // it holds a lock: it goes on waiting instead of parking
        }
        SleepMs(1);  // the clock moves once both wait again
        LockRelease(scene);
        if (disturbance == 1) ThreadResume(first);
        JoinAndRelease(first);
        JoinAndRelease(second);
        EXPECT_EQ(got, (std::vector<int>{0, 1})) << "disturbance " << disturbance;
        LockDestroy(scene);
        LockDestroy(other);
    }
}

// The render thread is suspended while it waits for the scene lock: it must not take the lock while parked, or the
// script that suspended it would wait for ever.
TEST_F(HostLocks, SuspendedLockWaiterParksInsteadOfTakingTheLock) {
    for (bool fair : {true, false}) {
        Lock* scene = LockCreate(fair);
        ASSERT_TRUE(LockAcquire(scene));
        const uint32_t start = NowMs();
        std::atomic<uint32_t> gotAt{0};
        Thread* t = Spawn([&] {
            LockAcquire(scene);
            gotAt = NowMs() - start;
            LockRelease(scene);
            return 0u;
        });
        SleepMs(5);  // the clock moves only once the thread waits for the lock
        EXPECT_TRUE(ThreadSuspend(t));
        LockRelease(scene);
        SleepMs(5);
        EXPECT_EQ(gotAt.load(), 0u);
        EXPECT_TRUE(LockAcquire(scene));  // free: the parked thread did not take it
        LockRelease(scene);
        EXPECT_TRUE(ThreadResume(t));
        JoinAndRelease(t);
        EXPECT_EQ(gotAt.load(), 10u);
        LockDestroy(scene);
    }
}

TEST_F(HostLocks, DestroyingAHeldLockKeepsIt) {
    Lock* lock = LockCreate();
    LockAcquire(lock);
    testing::internal::CaptureStderr();
    LockDestroy(lock);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kept"), std::string::npos);
    EXPECT_TRUE(LockHeldByCurrent(lock));
    LockRelease(lock);
    LockDestroy(lock);
}

}  // namespace
