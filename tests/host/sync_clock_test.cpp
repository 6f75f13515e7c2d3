// The clock: virtual time that is the same on every run and jumps when every thread waits; the 32-bit wrap.
#include <chrono>
#include <string>
#include <vector>

#include "host/host.h"
#include "sync_fixture.h"

namespace {

using namespace host;
using host_test::HostSync;
using host_test::JoinAndRelease;
using host_test::Spawn;

struct Trace {
    std::vector<std::pair<int, uint32_t>> sleeper, waiter, ticker;
};

// A sleeper signals every 7 ms, a waiter waits for it with a 5 ms time-out, a ticker sleeps 5 ms at a time (its
// wake-ups coincide with the others' at 35 ms and more).
Trace RunScenario() {
    Trace trace;
    Event* e = EventCreate();
    Thread* sleeper = Spawn([&] {
        for (int i = 0; i < 20; ++i) {
            SleepMs(7);
            trace.sleeper.push_back({i, NowMs()});
            EventSet(e);
        }
        return 0u;
    });
    Thread* waiter = Spawn([&] {
        WaitOptions options;
        options.resetFirst = true;
        Waitable w = Waitable::Of(e);
        for (int signals = 0; signals < 20;) {
            const int r = WaitAny(&w, 1, 5, options);
            trace.waiter.push_back({r, NowMs()});
            signals += r == 0;
        }
        return 0u;
    });
    Thread* ticker = Spawn([&] {
        for (int i = 0; i < 30; ++i) {
            SleepMs(5);
            trace.ticker.push_back({i, NowMs()});
        }
        return 0u;
    });
    JoinAndRelease(sleeper);
    JoinAndRelease(waiter);
    JoinAndRelease(ticker);
    EventDestroy(e);
    return trace;
}

TEST_F(HostSync, VirtualTimesAreTheSameOnEveryRun) {
    const Trace first = RunScenario();
    // Worked out by hand: the sleeper wakes at 7k; the waiter times out at 7k - 2 (5 ms after its last wake-up) and is
    // woken by the signal at 7k.
    ASSERT_EQ(first.sleeper.size(), 20u);
    ASSERT_EQ(first.waiter.size(), 40u);
    for (int k = 1; k <= 20; ++k) {
        EXPECT_EQ(first.sleeper[k - 1].second, 7u * k);
        EXPECT_EQ(first.waiter[2 * (k - 1)], std::make_pair(kWaitTimeout, 7u * k - 2));
        EXPECT_EQ(first.waiter[2 * (k - 1) + 1], std::make_pair(0, 7u * k));
    }
    ASSERT_EQ(first.ticker.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(first.ticker[i].second, 5u * (i + 1));
    for (int run = 0; run < 3; ++run) {
        host::Shutdown();
        HostOptions options;
        options.backEnd = BackEndKind::Headless;
        options.virtualClock = true;
        ASSERT_TRUE(host::Init(options));
        const Trace again = RunScenario();
        EXPECT_EQ(again.sleeper, first.sleeper);
        EXPECT_EQ(again.waiter, first.waiter);
        EXPECT_EQ(again.ticker, first.ticker);
    }
}

TEST_F(HostSync, TenVirtualSecondsTakeMuchLessThanThatInRealTime) {
    const auto realStart = std::chrono::steady_clock::now();
    Event* tick = EventCreate();
    Thread* animator = Spawn([&] {
        for (int i = 0; i < 10000; ++i) {
            SleepMs(1);
            EventSet(tick);
        }
        return 0u;
    });
    int ticks = 0;
    WaitOptions options;
    options.resetFirst = true;
    Waitable items[2] = {Waitable::Of(tick), Waitable::Of(animator)};
    while (WaitAny(items, 2, 100, options) == 0) ++ticks;
    JoinAndRelease(animator);
    EXPECT_EQ(NowMs(), 10000u);
    EXPECT_EQ(ticks, 10000);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    EventDestroy(tick);
}

TEST_F(HostSync, VirtualCalendarIsFixed) {
    EXPECT_EQ(UnixSeconds(), 1704067200);
    SleepMs(61500);
    const TimeOfDay t = LocalTimeOfDay();
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second, t.millisecond}),
              std::vector<int>({2024, 1, 1, 1, 0, 1, 1, 500}));
    EXPECT_EQ(UnixSeconds(), 1704067261);
}

class HostSyncNearWrap : public HostSync {
  protected:
    uint32_t ClockStart() const override { return 0xFFFFFFF0u; }
};

TEST_F(HostSyncNearWrap, CounterWrapsAndDifferencesStayRight) {
    const uint32_t start = NowMs();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    Event* e = EventCreate();
    EXPECT_EQ(WaitOne(e, 40), kWaitTimeout);
    EXPECT_EQ(NowMs(), 0x18u);
    EXPECT_EQ(NowMs() - start, 40u);
    EventDestroy(e);
}

class HostSyncRealClock : public HostSync {
  protected:
    bool UseVirtualClock() const override { return false; }
    uint32_t ClockStart() const override { return 0xFFFFFFFFu; }
};

// Only order is checked on the real clock, never durations.
TEST_F(HostSyncRealClock, RealCounterIsMonotonicAcrossTheWrap) {
    EXPECT_FALSE(ClockIsVirtual());
    const uint32_t start = NowMs();
    uint32_t last = start;
    for (int i = 0; i < 3; ++i) {
        SleepMs(1);
        const uint32_t now = NowMs();
        EXPECT_GE(now - start, last - start);
        last = now;
    }
    EXPECT_GE(last - start, 3u);
    Event* e = EventCreate();
    EXPECT_EQ(WaitOne(e, 2), kWaitTimeout);
    EventDestroy(e);
}

}  // namespace
