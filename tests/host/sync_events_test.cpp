// Events on the hub: WaitAny's order and time-outs, predicates, pulses, auto-reset, thread ends, and races.
#include <atomic>

#include "host/host.h"
#include "sync_fixture.h"

namespace {

using namespace host;
using host_test::HostSync;
using host_test::JoinAndRelease;
using host_test::Spawn;

TEST_F(HostSync, WaitAnyReturnsLowestSignalledIndexOrTimesOutExactly) {
    Event* e[3] = {EventCreate(), EventCreate(), EventCreate()};
    Waitable items[3] = {Waitable::Of(e[0]), Waitable::Of(e[1]), Waitable::Of(e[2])};
    struct Case {
        bool set[3];
        uint32_t timeout;
        int expected;
        uint32_t elapsed;
    };
    const Case cases[] = {
        {{false, false, false}, 0, kWaitTimeout, 0},    // a poll
        {{false, false, false}, 40, kWaitTimeout, 40},  // the time-out passes exactly on the virtual clock
        {{false, true, true}, 40, 1, 0},
        {{true, false, true}, kInfinite, 0, 0},
        {{false, false, true}, 0, 2, 0},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) c.set[i] ? EventSet(e[i]) : EventReset(e[i]);
        const uint32_t start = NowMs();
        EXPECT_EQ(WaitAny(items, 3, c.timeout), c.expected);
        EXPECT_EQ(NowMs() - start, c.elapsed);
        // Manual-reset events stay set after a wait.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(EventIsSet(e[i]), c.set[i]);
    }
    // resetFirst ignores what was set before the call.
    EventSet(e[0]);
    WaitOptions reset;
    reset.resetFirst = true;
    EXPECT_EQ(WaitAny(items, 3, 25, reset), kWaitTimeout);
    EXPECT_FALSE(EventIsSet(e[0]));
    for (Event* ev : e) EventDestroy(ev);
}

TEST_F(HostSync, WaitAnyRejectsBadLists) {
    Event* e = EventCreate();
    Waitable both{e, reinterpret_cast<Thread*>(&e)};
    Waitable none{};
    Waitable many[65];
    for (Waitable& w : many) w = Waitable::Of(e);
    EXPECT_EQ(WaitAny(nullptr, 1, 0), kWaitFailed);
    EXPECT_EQ(WaitAny(many, 0, 0), kWaitFailed);
    EXPECT_EQ(WaitAny(many, 65, 0), kWaitFailed);
    EXPECT_EQ(WaitAny(&both, 1, 0), kWaitFailed);
    EXPECT_EQ(WaitAny(&none, 1, 0), kWaitFailed);
    EXPECT_EQ(WaitAny(many, 64, 0), kWaitTimeout);
    EventDestroy(e);
}

TEST_F(HostSync, SignalFromAnotherThreadWakesAtItsVirtualTime) {
    Event* late = EventCreate();
    Event* early = EventCreate();
    Thread* t = Spawn([&] {
        SleepMs(30);
        EventSet(late);
        SleepMs(30);
        EventSet(early);
        return 0u;
    });
    Waitable items[2] = {Waitable::Of(early), Waitable::Of(late)};
    EXPECT_EQ(WaitAny(items, 2, 1000), 1);
    EXPECT_EQ(NowMs(), 30u);
    EXPECT_EQ(WaitAny(items, 2, 1000), 1);  // still set: no time passes
    EXPECT_EQ(NowMs(), 30u);
    EXPECT_EQ(WaitOne(early, 1000), 0);
    EXPECT_EQ(NowMs(), 60u);
    JoinAndRelease(t);
    EventDestroy(late);
    EventDestroy(early);
}

TEST_F(HostSync, PulseReleasesCurrentWaitersAndLeavesTheEventReset) {
    Event* e = EventCreate();
    std::atomic<int> released{0};
    Thread* waiters[3];
    for (Thread*& w : waiters)
        w = Spawn([&] {
            if (WaitOne(e, 500) == 0) ++released;
            return 0u;
        });
    SleepMs(10);  // every waiter is blocked by now: the clock moved only once they all were
    EventPulse(e);
    EXPECT_FALSE(EventIsSet(e));
    for (Thread* w : waiters) JoinAndRelease(w);
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(NowMs(), 10u);
    EXPECT_EQ(WaitOne(e, 0), kWaitTimeout);
    EventDestroy(e);
}

TEST_F(HostSync, AutoResetEventReleasesOneWaiterPerSet) {
    Event* e = EventCreate(false, true);
    EXPECT_EQ(WaitOne(e, 0), 0);
    EXPECT_EQ(WaitOne(e, 0), kWaitTimeout);  // taken by the first wait
    std::atomic<int> taken{0};
    Thread* waiters[2];
    for (Thread*& w : waiters)
        w = Spawn([&] {
            if (WaitOne(e, 100) == 0) ++taken;
            return 0u;
        });
    SleepMs(10);
    EventSet(e);
    for (Thread* w : waiters) JoinAndRelease(w);
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(NowMs(), 100u);  // the other one timed out
    EXPECT_FALSE(EventIsSet(e));
    EventDestroy(e);
}

TEST_F(HostSync, ThreadEndsAreWaitableBesideEvents) {
    Event* never = EventCreate();
    Thread* t = Spawn([] {
        SleepMs(25);
        return 7u;
    });
    Waitable items[2] = {Waitable::Of(never), Waitable::Of(t)};
    EXPECT_EQ(WaitAny(items, 2, 10), kWaitTimeout);
    EXPECT_TRUE(ThreadIsAlive(t));
    EXPECT_EQ(WaitAny(items, 2, kInfinite), 1);
    EXPECT_EQ(NowMs(), 25u);
    EXPECT_FALSE(ThreadIsAlive(t));
    EXPECT_EQ(ThreadExitCode(t), 7u);
    EXPECT_EQ(WaitAny(items, 2, 0), 1);  // an end stays signalled
    ThreadRelease(t);
    EventDestroy(never);
}

TEST_F(HostSync, PredicateIsTestedFirstAndAfterWakeAll) {
    Event* e = EventCreate();
    std::atomic<int> word{1};
    WaitOptions options;
    options.predicate = [&] { return word.load() != 0; };
    EXPECT_EQ(WaitAny(std::array<Waitable, 1>{Waitable::Of(e)}.data(), 1, 1000, options), kWaitPredicate);
    EXPECT_EQ(NowMs(), 0u);

    word = 0;
    Thread* t = Spawn([&] {
        SleepMs(15);
        word = 2;  // a plain word: only WakeAllWaiters makes the waiter look again
        WakeAllWaiters();
        return 0u;
    });
    Waitable w = Waitable::Of(e);
    EXPECT_EQ(WaitAny(&w, 1, 1000, options), kWaitPredicate);
    EXPECT_EQ(NowMs(), 15u);
    JoinAndRelease(t);
    EventDestroy(e);
}

// The engine's pattern: the waiter resets its event, then waits with its condition as the predicate, while the other
// side changes the condition and sets the event. No signal may be lost, whichever side runs first; a lost one shows
// as a time-out (the virtual clock makes it show at once).
TEST_F(HostSync, ResetThenWaitNeverLosesASetUnderARace) {
    constexpr int kRounds = 20000;
    Event* ping = EventCreate();
    Event* pong = EventCreate();
    std::atomic<int> produced{0}, consumed{0}, lost{0};
    auto waitFor = [&](Event* e, std::atomic<int>& word, int value) {
        WaitOptions options;
        options.resetFirst = true;
        options.predicate = [&word, value] { return word.load(std::memory_order_relaxed) >= value; };
        Waitable w = Waitable::Of(e);
        while (word.load() < value)
            if (WaitAny(&w, 1, 1000, options) == kWaitTimeout) ++lost;
    };
    Thread* consumer = Spawn([&] {
        for (int i = 1; i <= kRounds; ++i) {
            waitFor(ping, produced, i);
            consumed.store(i);
            EventSet(pong);
        }
        return 0u;
    });
    for (int i = 1; i <= kRounds; ++i) {
        produced.store(i);
        EventSet(ping);
        waitFor(pong, consumed, i);
    }
    JoinAndRelease(consumer);
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(NowMs(), 0u);
    EventDestroy(ping);
    EventDestroy(pong);
}

// Set, reset and polls from several threads at once on one event: the state stays consistent (and the thread
// sanitizer sees no race).
TEST_F(HostSync, ConcurrentSetResetAndPollsAreSafe) {
    Event* e = EventCreate();
    std::atomic<int> seen{0};
    Thread* setter = Spawn([&] {
        for (int i = 0; i < 20000; ++i) EventSet(e);
        return 0u;
    });
    Thread* resetter = Spawn([&] {
        for (int i = 0; i < 20000; ++i) EventReset(e);
        return 0u;
    });
    Thread* poller = Spawn([&] {
        for (int i = 0; i < 20000; ++i) seen += WaitOne(e, 0) == 0;
        return 0u;
    });
    JoinAndRelease(setter);
    JoinAndRelease(resetter);
    JoinAndRelease(poller);
    EXPECT_LE(seen.load(), 20000);
    EventSet(e);
    EXPECT_TRUE(EventIsSet(e));
    EventReset(e);
    EXPECT_EQ(WaitOne(e, 0), kWaitTimeout);
    EventDestroy(e);
}

TEST_F(HostSync, QuitWordWakesWaitersThroughTheQuitEvent) {
    static volatile int quit = 0;
    quit = 0;
    SetQuitWord(&quit);
    Event* quitEvent = EventCreate();
    Event* other = EventCreate();
    std::atomic<int> result{0};
    Thread* t = Spawn([&] {
        WaitOptions options;
        options.predicate = [] { return QuitRequested(); };
        Waitable w = Waitable::Of(other);
        result = WaitAny(&w, 1, kInfinite, options);
        return 0u;
    });
    SleepMs(5);
    EXPECT_FALSE(QuitRequested());
    __atomic_store_n(&quit, 1, __ATOMIC_SEQ_CST);
    EventSet(quitEvent);  // wakes every waiter once the word is set
    JoinAndRelease(t);
    EXPECT_EQ(result.load(), kWaitPredicate);
    EXPECT_TRUE(QuitRequested());
    SetQuitWord(nullptr);
    EventDestroy(quitEvent);
    EventDestroy(other);
}

}  // namespace
