/*
 * Exercises the shared engine record: run state, play speed, skip, auto and text erase modes, menu
 * permission, and the sleeps and waits that depend on them. The fixture resets the variables and
 * the record and gives it new events, so each test starts from a known state. Setters are checked
 * through the record, the script variable that mirrors it and the event they signal. The timing
 * tests use helper threads that sleep on the same virtual clock and then change the state or set
 * an event, which lets elapsed times be compared to the millisecond.
 */
#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/variables.h"
#include "core_test_support.h"
#include "host/host.h"

namespace {

// Owns the four events in the engine record for the length of one test. They are created after the
// reset, and the pointers are cleared once the events are destroyed.
class EngineStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hv::test::ResetVariables();
        hv::EngineStateReset();
        // Gives the host the address of the engine's quit flag.
        host::SetQuitWord(&hv::g_engine.quitFlag);
        hv::g_engine.QuitEvent = host::EventCreate();
        hv::g_engine.RunStateEvent = host::EventCreate();
        hv::g_engine.SkipEvent = host::EventCreate();
        hv::g_engine.SystemVarsEvent = host::EventCreate();
    }
    void TearDown() override {
        // The wait sources go first, so that the record of sources holds no event that a test has
        // destroyed.
        hv::SetEngineWaitSources(hv::EngineWaitSources{});
        for (host::Event** e : {&hv::g_engine.QuitEvent, &hv::g_engine.RunStateEvent, &hv::g_engine.SkipEvent,
                                &hv::g_engine.SystemVarsEvent}) {
            host::EventDestroy(*e);
            *e = nullptr;
        }
        hv::EngineStateReset();
    }
    // Creates the variable if needed and returns its slot, through which a test can later see what
    // the engine wrote. Several setters behave differently when the variable does not exist, so
    // the moment of this call matters.
    static hv::VariableSlot* Number(const char* name, double value) {
        hv::VariableSlot* v = hv::VarGetOrCreate(name);
        hv::VarSetNumber(v, value);
        return v;
    }
};

TEST_F(EngineStateTest, RunStateSetterKeepsThePreviousValueAndSignals) {
    EXPECT_EQ(hv::SetRunState(hv::kRunStateRestart), 1);
    EXPECT_TRUE(host::EventIsSet(hv::g_engine.RunStateEvent));
    // The event is reset so that the check further down proves a new signal from the later
    // changes.
    host::EventReset(hv::g_engine.RunStateEvent);
    hv::SetRunState(hv::kRunStateRunning);
    hv::SetRunState(hv::kRunStateSystemScript);
    EXPECT_EQ(hv::g_engine.runState, hv::kRunStateSystemScript);
    // The previous value is the one just replaced, so Restart, two changes back, is gone.
    EXPECT_EQ(hv::g_engine.previousRunState, hv::kRunStateRunning);
    EXPECT_TRUE(host::EventIsSet(hv::g_engine.RunStateEvent));
    // The running range is 256 to 511; the rows test both of its edges from either side.
    struct {
        int32_t state;
        bool running;
    } const ranges[] = {{0, false},  {1, false},   {255, false}, {256, true}, {400, true},
                        {511, true}, {512, false}, {513, false}, {514, false}};
    for (const auto& r : ranges) EXPECT_EQ(hv::IsRunningState(r.state), r.running) << r.state;
}

TEST_F(EngineStateTest, SpeedFactorInEachState) {
    // Skip mode gives 32 whatever the index, except in the system script state, which stays at 1.5
    // with or without skip. Elsewhere the index chooses the factor: 1 is 0.5, 2 is 0.75, 3 is 1.0
    // and 12 is 32.
    struct {
        int32_t runState;
        int skip;
        int index;
        double factor;
    } const cases[] = {
        {hv::kRunStateRunning, 0, 3, 1.0},       {hv::kRunStateRunning, 0, 1, 0.5},
        {hv::kRunStateRunning, 0, 12, 32.0},     {hv::kRunStateRunning, 0, 8, 5.5},
        {hv::kRunStateRunning, 1, 1, 32.0},      {hv::kRunStateSystemScript, 1, 3, 1.5},
        {hv::kRunStateSystemScript, 0, 12, 1.5}, {hv::kRunStateRestart, 0, 2, 0.75},
        {hv::kRunStateRestoring, 1, 2, 32.0},
    };
    for (const auto& c : cases) {
        hv::g_engine.runState = c.runState;
        hv::g_engine.skipMode = c.skip;
        hv::g_engine.playSpeedIndex = c.index;
        // These factors are exact in binary floating point, so they can be compared without a
        // tolerance.
        EXPECT_EQ(hv::GetSpeedFactor(), c.factor) << c.runState << " skip " << c.skip << " index " << c.index;
    }
}

// The index is held between 1 and 12: 0 and -7 become 1, and 13 becomes 12. The variable receives
// the clamped number, not the one asked for.
TEST_F(EngineStateTest, PlaySpeedClampsAndMirrorsTheVariable) {
    hv::SetPlaySpeed(0);
    EXPECT_EQ(hv::g_engine.playSpeedIndex, 1);
    EXPECT_FALSE(host::EventIsSet(hv::g_engine.SystemVarsEvent));  // no variable yet
    hv::VariableSlot* v = Number("#SYSTEM_play_speed", 3);
    hv::SetPlaySpeed(13);
    EXPECT_EQ(hv::g_engine.playSpeedIndex, 12);
    EXPECT_EQ(v->number, 12.0);
    EXPECT_TRUE(host::EventIsSet(hv::g_engine.SystemVarsEvent));
    hv::SetPlaySpeed(-7);
    EXPECT_EQ(v->number, 1.0);
}

TEST_F(EngineStateTest, SkipAutoAndTextErase) {
    hv::VariableSlot* skip = Number("$SYSTEM_skip", 0);
    hv::SetSkipMode(1);
    EXPECT_TRUE(host::EventIsSet(hv::g_engine.SkipEvent));
    EXPECT_EQ(skip->number, 1.0);
    EXPECT_EQ(hv::IsSkipOrAuto(), 1);
    host::EventReset(hv::g_engine.SystemVarsEvent);
    hv::SetSkipMode(1);  // the variable already agrees: no signal for it
    EXPECT_FALSE(host::EventIsSet(hv::g_engine.SystemVarsEvent));
    host::EventReset(hv::g_engine.SkipEvent);
    // Only switching skip on signals its event; switching it off leaves the event unset.
    hv::SetSkipMode(0);
    EXPECT_FALSE(host::EventIsSet(hv::g_engine.SkipEvent));
    EXPECT_EQ(hv::IsSkipOrAuto(), 0);

    // The fraction is dropped, so 1.9 switches auto mode on as 1.
    Number("$SYSTEM_text_auto", 1.9);
    hv::SyncTextAuto();
    EXPECT_EQ(hv::g_engine.autoMode, 1);
    EXPECT_EQ(hv::IsSkipOrAuto(), 1);

    hv::VariableSlot* erase = Number("$SYSTEM_text_erase", 0.5);
    hv::SetTextErase(1);
    EXPECT_EQ(hv::g_engine.textHidden, 1);
    EXPECT_EQ(erase->number, 1.0);
    // With the lock set, a request to hide the text shows it instead, and the variable follows to
    // 0.
    hv::g_engine.textEraseLock = 1;
    hv::SetTextErase(1);
    EXPECT_EQ(hv::g_engine.textHidden, 0);
    EXPECT_EQ(erase->number, 0.0);
}

TEST_F(EngineStateTest, MenuTests) {
    hv::g_engine.runState = hv::kRunStateRunning;
    EXPECT_EQ(hv::IsMenuAllowed(), 1);  // missing variables count as 0
    EXPECT_EQ(hv::IsMenuUnlocked(), 1);
    hv::g_engine.runState = hv::kRunStateSystemScript;
    EXPECT_EQ(hv::IsMenuAllowed(), 0);
    // 257 lies in the running range, yet the menu is refused: being in that range is not enough.
    hv::g_engine.runState = 257;
    EXPECT_EQ(hv::IsMenuAllowed(), 0);
    hv::g_engine.runState = hv::kRunStateRunning;
    // Despite its name, a nonzero value of this variable refuses the menu, while 0 or a missing
    // variable allows it.
    hv::VariableSlot* enable = Number("$SYSTEM_menu_enable", 1);
    EXPECT_EQ(hv::IsMenuAllowed(), 0);
    // Set back to 0 so that the next refusal can come only from the lock.
    enable->number = 0;
    Number("$SYSTEM_menu_lock", 2);
    EXPECT_EQ(hv::IsMenuAllowed(), 0);
    EXPECT_EQ(hv::IsMenuUnlocked(), 0);

    // The result is 1 only when there was a nonzero value to clear; a variable that is already 0
    // or does not exist gives 0.
    EXPECT_EQ(hv::ClearVariableFlag("$SYSTEM_menu_lock"), 1);
    EXPECT_EQ(hv::IsMenuUnlocked(), 1);
    EXPECT_TRUE(host::EventIsSet(hv::g_engine.SystemVarsEvent));
    EXPECT_EQ(hv::ClearVariableFlag("$SYSTEM_menu_lock"), 0);  // already 0
    EXPECT_EQ(hv::ClearVariableFlag("$missing"), 0);
}

TEST_F(EngineStateTest, SleepScaledOnTheVirtualClock) {
    ASSERT_TRUE(host::ClockIsVirtual());
    hv::g_engine.runState = hv::kRunStateRunning;
    // The limit is the time divided by the speed factor. Index 12 gives 1000 / 32 = 31.25, first
    // exceeded at 32 ms; index 1 gives 1000 / 0.5 = 2000 and ends at 2001. Even a sleep of 0 takes
    // one step.
    struct {
        int index;
        uint32_t ms;
        uint32_t elapsed;  // the loop ends once the elapsed time is above the limit
    } const cases[] = {{12, 1000, 32}, {1, 1000, 2001}, {3, 10, 11}, {3, 0, 1}};
    for (const auto& c : cases) {
        hv::g_engine.playSpeedIndex = c.index;
        uint32_t start = host::NowMs();
        hv::SleepScaled(c.ms);
        EXPECT_EQ(host::NowMs() - start, c.elapsed) << c.index << " " << c.ms;
    }
    hv::g_engine.runState = hv::kRunStateRestart;  // outside the running range: returns at once
    uint32_t start = host::NowMs();
    hv::SleepScaled(1000);
    EXPECT_EQ(host::NowMs() - start, 0u);
}

// Runs on a second thread, so that the quit arrives while the test thread is asleep.
unsigned QuitAfterFiveMs(void*) {
    host::SleepMs(5);
    hv::EngineRequestQuit();
    return 0;
}

TEST_F(EngineStateTest, SleepScaledEndsWithinAMillisecondOfTheQuit) {
    hv::g_engine.runState = hv::kRunStateRunning;
    host::Thread* t = host::ThreadCreate(QuitAfterFiveMs, nullptr, false);
    uint32_t start = host::NowMs();
    hv::SleepScaled(10000);
    uint32_t elapsed = host::NowMs() - start;
    EXPECT_GE(elapsed, 5u);
    // The quit comes at 5 ms, and the sleeper may need one more step to notice it.
    EXPECT_LE(elapsed, 6u);
    EXPECT_TRUE(host::ThreadJoin(t, 1000));
    host::ThreadRelease(t);
    // Empties the main message queue, so that nothing left there by the quit request reaches a
    // later test.
    while (host::TakeMainMessage(nullptr, 0)) {}
}

// Both times count from the start of the thread: the first change falls into the test's first
// sleep and the second, at 20 ms, into its second.
unsigned SystemScriptThenRestartAt5And20Ms(void*) {
    host::SleepMs(5);
    hv::SetRunState(hv::kRunStateSystemScript);  // still in the running range: the sleep goes on
    host::SleepMs(15);
    hv::SetRunState(hv::kRunStateRestart);  // leaves it: the second sleep ends here
    return 0;
}

TEST_F(EngineStateTest, SleepScaledGoesOnThroughARunStateChangeInsideTheRunningRange) {
    hv::g_engine.runState = hv::kRunStateRunning;
    host::Thread* t = host::ThreadCreate(SystemScriptThenRestartAt5And20Ms, nullptr, false);
    const uint32_t start = host::NowMs();
    hv::SleepScaled(10);  // factor 1.0 at the start: ends above 10 ms
    // The factor is taken once, at the start. Taken again at 5 ms it would be 1.5, the limit would
    // drop to 6.67 and the sleep would end at 7 ms.
    EXPECT_EQ(host::NowMs() - start, 11u);
    hv::SleepScaled(1000);
    // The second sleep begins at 11 ms and would last over 600 ms at factor 1.5, so an end at 20
    // can only come from the restart state.
    EXPECT_EQ(host::NowMs() - start, 20u);
    EXPECT_TRUE(host::ThreadJoin(t, 1000));
    host::ThreadRelease(t);
}

TEST_F(EngineStateTest, WaitEngineEventsCountsOnlyLaterSignals) {
    hv::g_engine.runState = hv::kRunStateRunning;
    hv::SetRunState(hv::kRunStateSystemScript);  // signalled before the call, still running
    EXPECT_EQ(hv::WaitEngineEvents(hv::kWaitQuit | hv::kWaitRunState, nullptr, 0), hv::kWaitTimedOut);
    host::EventSet(hv::g_engine.SkipEvent);
    EXPECT_EQ(hv::WaitEngineEvents(hv::kWaitSkip, nullptr, 20), hv::kWaitTimedOut);
    // The run state outside the running range, or the quit flag, end the wait at once.
    hv::g_engine.runState = hv::kRunStateRestart;
    // The state is set directly, without a signal, and there is no time-out: the wait must look at
    // the state itself or it would never return.
    EXPECT_EQ(hv::WaitEngineEvents(hv::kWaitRunState, nullptr, host::kInfinite), hv::kWaitRunState);
    hv::g_engine.runState = hv::kRunStateRunning;
    // Stored atomically with release order because the flag is shared between threads.
    __atomic_store_n(&hv::g_engine.quitFlag, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(hv::WaitEngineEvents(hv::kWaitQuit | hv::kWaitRunState, nullptr, host::kInfinite), hv::kWaitQuit);
    __atomic_store_n(&hv::g_engine.quitFlag, 0, __ATOMIC_RELEASE);
    // With no source chosen, the time-out is the only way for the wait to end.
    EXPECT_EQ(hv::WaitEngineEvents(0, nullptr, 0), hv::kWaitTimedOut);
}

// Lives on the test's stack and is read by the helper thread, so the thread must be joined before
// it goes out of scope.
struct SignalArgs {
    host::Event* event;
    uint32_t afterMs;
};

unsigned SignalLater(void* p) {
    auto* a = static_cast<SignalArgs*>(p);
    host::SleepMs(a->afterMs);
    host::EventSet(a->event);
    return 0;
}

TEST_F(EngineStateTest, WaitEngineEventsReportsTheSourceThatWoke) {
    hv::g_engine.runState = hv::kRunStateRunning;
    host::Event* extra = host::EventCreate();
    host::Event* enter = host::EventCreate();
    host::Event* enterSystem = host::EventCreate();
    // Starts with every source null; the test fills only the two enter events, one for each bank.
    hv::EngineWaitSources sources{};
    sources.enterDown[0] = enter;
    sources.enterDown[1] = enterSystem;
    hv::SetEngineWaitSources(sources);

    struct {
        host::Event* event;
        uint32_t flags;
        uint32_t expect;
    } const cases[] = {
        {extra, hv::kWaitQuit | hv::kWaitExtra, hv::kWaitExtra},
        {hv::g_engine.SystemVarsEvent, hv::kWaitSystemVars | hv::kWaitSkip, hv::kWaitSystemVars},
        {enter, hv::kWaitInput | hv::kWaitWheelBack, hv::kWaitInput},  // the unset wheel source is left out
    };
    // Each signal comes 7 ms into a wait of up to 1000, so an elapsed time of exactly 7 shows that
    // the event ended it and not the time-out.
    for (const auto& c : cases) {
        SignalArgs args{c.event, 7};
        host::Thread* t = host::ThreadCreate(SignalLater, &args, false);
        uint32_t start = host::NowMs();
        // The extra event is passed only to the case whose flags ask for it.
        EXPECT_EQ(hv::WaitEngineEvents(c.flags, c.flags & hv::kWaitExtra ? extra : nullptr, 1000), c.expect);
        EXPECT_EQ(host::NowMs() - start, 7u);
        host::ThreadJoin(t, 1000);
        host::ThreadRelease(t);
    }
    // Run state 400 waits on the second bank: a signal of the first bank's event does not count.
    hv::g_engine.runState = hv::kRunStateSystemScript;
    // The signal at 3 ms falls well within the 50 ms wait, so the time-out shows that it was
    // ignored.
    SignalArgs args{enter, 3};
    host::Thread* t = host::ThreadCreate(SignalLater, &args, false);
    EXPECT_EQ(hv::WaitEngineEvents(hv::kWaitInput, nullptr, 50), hv::kWaitTimedOut);
    host::ThreadJoin(t, 1000);
    host::ThreadRelease(t);

    // Takes the events out of the wait sources before they are destroyed.
    hv::SetEngineWaitSources(hv::EngineWaitSources{});
    host::EventDestroy(extra);
    host::EventDestroy(enter);
    host::EventDestroy(enterSystem);
}

unsigned SetEndedAfterFourMs(void* ended) {
    host::SleepMs(4);
    host::EventSet(static_cast<host::Event*>(ended));
    return 0;
}

// The end of the render thread is an event registered as a separate source. A helper sets it after
// 4 ms, and the wait must name that source although the run state is watched too.
TEST_F(EngineStateTest, WaitEngineEventsOnTheRenderThreadsEnd) {
    hv::g_engine.runState = hv::kRunStateRunning;
    host::Event* ended = host::EventCreate(true, false);
    host::Thread* t = host::ThreadCreate(SetEndedAfterFourMs, ended, false);
    hv::SetRenderThreadWaitSource(ended);
    uint32_t start = host::NowMs();
    EXPECT_EQ(hv::WaitEngineEvents(hv::kWaitRenderThread | hv::kWaitRunState, nullptr, 1000), hv::kWaitRenderThread);
    EXPECT_EQ(host::NowMs() - start, 4u);
    // Cleared before the event is destroyed, so that no later wait can use it.
    hv::SetRenderThreadWaitSource(nullptr);
    host::ThreadJoin(t, 100);
    host::ThreadRelease(t);
    host::EventDestroy(ended);
}

}  // namespace
