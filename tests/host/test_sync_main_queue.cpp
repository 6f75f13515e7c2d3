// The main thread's queue: posts in order, time-outs, synchronous calls and the quit flag.
#include <atomic>
#include <vector>

#include "host/host.h"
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
        result = CallOnMain([&] {
            ran = true;
            return 1;
        }, -5);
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
