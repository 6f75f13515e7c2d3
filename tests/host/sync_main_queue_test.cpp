// The main thread's queue: posts in order, time-outs, synchronous calls and the quit flag.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "host/video.h"
#include "sync_fixture.h"

namespace {

using namespace host;
using host_test::HostSync;
using host_test::JoinAndRelease;
using host_test::Spawn;

TEST_F(HostSync, PostsArriveInOrderAndTakeTimesOutExactly) {
    MainMessage m;
    EXPECT_FALSE(TakeMainMessage(&m, 0));
    EXPECT_FALSE(TakeMainMessage(&m, 30));
    EXPECT_EQ(NowMs(), 30u);
    Thread* poster = Spawn([] {
        SleepMs(20);
        PostMain(kMsgPrivateBase + 37, 1, 2, 3);
        PostMain(kMsgWake);
        return 0u;
    });
    ASSERT_TRUE(TakeMainMessage(&m, 1000));
    EXPECT_EQ(NowMs(), 50u);
    EXPECT_EQ(std::vector<intptr_t>({m.kind, m.code, m.a, m.b}), std::vector<intptr_t>({1037, 1, 2, 3}));
    JoinAndRelease(poster);
    EXPECT_TRUE(TakeMainMessage(&m, 0));
    EXPECT_EQ(m.kind, kMsgWake);
    EXPECT_FALSE(TakeMainMessage(&m, 0));
}

TEST_F(HostSync, CallOnMainRunsOnTheMainThreadInsideTake) {
    EXPECT_EQ(CallOnMain([] { return IsMainThread() ? 11 : 12; }), 11);  // on the main thread: at once
    std::atomic<int> result{0};
    Thread* caller = Spawn([&] {
        result = CallOnMain([] { return IsMainThread() ? 41 : 42; }, -1);
        PostMain(kMsgWake);
        return 0u;
    });
    MainMessage m;
    ASSERT_TRUE(TakeMainMessage(&m, 1000));
    EXPECT_EQ(m.kind, kMsgWake);  // the call itself is never handed out
    JoinAndRelease(caller);
    EXPECT_EQ(result.load(), 41);
    EXPECT_EQ(NowMs(), 0u);
}

TEST_F(HostSync, CallOnMainGivesUpWhenQuitComesFirst) {
    static volatile int quit = 0;
    quit = 0;
    SetQuitWord(&quit);
    std::atomic<bool> ran{false};
    std::atomic<int> result{0};
    Thread* caller = Spawn([&] {
        result = CallOnMain(
            [&] {
                ran = true;
                return 1;
            },
            -5);
        return 0u;
    });
    SleepMs(10);  // the caller waits: its request is queued
    __atomic_store_n(&quit, 1, __ATOMIC_SEQ_CST);
    WakeAllWaiters();
    JoinAndRelease(caller);
    EXPECT_EQ(result.load(), -5);
    MainMessage m;
    EXPECT_FALSE(TakeMainMessage(&m, 0));  // the request left the queue
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(CallOnMain([] { return 3; }), 3);  // the main thread still runs its own at once
    SetQuitWord(nullptr);
}

}  // namespace

namespace {

using namespace host;

// A window back-end whose pumpEvents waits for window events or wakeMain: posts and synchronous calls must wake it.
struct WaitingPump {
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline bool woken = false;
    static inline int pumps = 0;
    static void Pump(uint32_t timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex);
        ++pumps;
        // Bounded so that a missing wake-up fails the test instead of hanging it; no timing is asserted.
        const auto limit = std::chrono::milliseconds(timeoutMs == kInfinite ? 20000 : timeoutMs);
        cv.wait_for(lock, limit, [] { return woken; });
        woken = false;
    }
    static void Wake() {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
        cv.notify_all();
    }
};

class HostSyncWaitingPump : public host_test::HostSync {
  protected:
    bool UseVirtualClock() const override { return false; }
    void SetUp() override {
        HostSync::SetUp();
        saved_ = MutableVideo();
        MutableVideo().pumpWaits = true;
        MutableVideo().pumpEvents = WaitingPump::Pump;
        MutableVideo().wakeMain = WaitingPump::Wake;
    }
    void TearDown() override {
        MutableVideo() = saved_;
        HostSync::TearDown();
    }
    VideoBackEnd saved_;
};

TEST_F(HostSyncWaitingPump, PostsAndCallsWakeABackEndWaitingInItsPump) {
    std::atomic<int> result{0};
    Thread* caller = host_test::Spawn([&] {
        result = CallOnMain([] { return 5; });
        PostMain(kMsgWake, 9);
        return 0u;
    });
    MainMessage m;
    const auto realStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(TakeMainMessage(&m, kInfinite));
    EXPECT_EQ(m.code, 9);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(15));  // not the pump's bound
    host_test::JoinAndRelease(caller);
    EXPECT_EQ(result.load(), 5);
    EXPECT_GE(WaitingPump::pumps, 1);
}

}  // namespace
