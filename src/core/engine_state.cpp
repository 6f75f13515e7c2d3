/*
 * Keeps the one engine record and turns changes to it into wake-ups for waiting threads. A setter
 * stores the new word first and signals its event afterwards, so a woken thread reads the new
 * value. Several words are mirrored in script variables, which are looked up by name on each call
 * and passed over while they do not exist. WaitEngineEvents gathers the events its flags select,
 * and SleepScaled uses it to sleep in time divided by the speed factor.
 */
#include "core/engine_state.h"

#include <mutex>

#include "core/variables.h"

namespace hv {

EngineState g_engine;

namespace {

// Index 3 is normal speed, 4 serves system scripts and 12 serves skip. Index 0 must stay out of
// use, because SleepScaled divides by the factor.
constexpr double kSpeedFactors[13] = {0.0, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 5.5, 8.0, 12.0, 16.0, 32.0};

std::mutex g_waitSourcesMutex;
EngineWaitSources g_waitSources{};

void SignalSystemVars() {
    if (g_engine.SystemVarsEvent) host::EventSet(g_engine.SystemVarsEvent);
}

int InputBank() { return g_engine.runState == kRunStateSystemScript ? 1 : 0; }

}  // namespace

// State 0 lies outside the running range, so SleepScaled returns at once until SetRunState enters
// it. The stores here signal no event.
void EngineStateReset() {
    EngineState& e = g_engine;
    e.initialised = 0;
    e.showCommand = 0;
    e.instanceLockHeld = 0;
    e.osCode = 0;
    e.direct3DUsable = 0;
    e.systemInfo = SystemInfo{};
    e.runState = kRunStateNone;
    e.previousRunState = kRunStateNone;
    e.savingEnabled = 1;
    e.autoMode = 0;
    e.textHidden = 0;
    __atomic_store_n(&e.quitFlag, 0, __ATOMIC_RELEASE);
    e.playSpeedIndex = kSpeedIndexDefault;
    e.skipMode = 0;
    e.aspectMode = 0;
    e.aspectBackEnd = 0;
    e.keepSkip = 0;
    e.skipAbsolute = 0;
    e.unread = 0;
    e.skipLock = 0;
    e.breakPlayMovie = 0;
    e.textSpeedFactor = 0.5f;
    e.autoClickWait = 1500;
    e.showCursor = 0;
    e.autoWaitPerCharacter = 100;
    e.autoTextBreakVoice = 0;
    e.clickBreakVoice = 0;
    e.lowThreadPriority = 0;
    e.textEraseLock = 0;
    for (int i = 0; i < 13; ++i) e.speedTable.factor[i] = kSpeedFactors[i];
    e.icons = ClickWaitIcons{};
}

// Setting the same state twice makes the previous state equal to the current one.
int SetRunState(int32_t value) {
    g_engine.previousRunState = g_engine.runState.load();
    g_engine.runState = value;
    if (g_engine.RunStateEvent) host::EventSet(g_engine.RunStateEvent);
    // Waiters that watch the run-state word through a predicate (the cursor watcher) look again.
    host::WakeAllWaiters();
    return 1;
}

// A system script outranks skip: in run state 400 with skip on the factor is 1.5, not 32. A stored
// index out of range falls back to 3, factor 1.0.
double GetSpeedFactor() {
    const SpeedTable& t = g_engine.speedTable;
    if (g_engine.runState == kRunStateSystemScript) return t.factor[kSpeedIndexSystemScript];
    if (g_engine.skipMode) return t.factor[kSpeedIndexSkip];
    int index = g_engine.playSpeedIndex;
    if (index < kSpeedIndexMin || index > kSpeedIndexMax) index = kSpeedIndexDefault;
    return t.factor[index];
}

int SetPlaySpeed(int index) {
    if (index < kSpeedIndexMin) index = kSpeedIndexMin;
    if (index > kSpeedIndexMax) index = kSpeedIndexMax;
    g_engine.playSpeedIndex = index;
    if (VariableSlot* v = VariableFind("#SYSTEM_play_speed")) {
        // Signals even when the number is unchanged, unlike SetSkipMode.
        v->number = index;
        SignalSystemVars();
    }
    return 1;
}

int IsSkipOrAuto() { return g_engine.skipMode ? 1 : (g_engine.autoMode ? 1 : 0); }

int SetSkipMode(int on) {
    g_engine.skipMode = on;
    if (on && g_engine.SkipEvent) host::EventSet(g_engine.SkipEvent);
    if (VariableSlot* v = VariableFind("$SYSTEM_skip")) {
        if (static_cast<int>(v->number) != on) {
            v->number = on;
            SignalSystemVars();
        }
    }
    return 1;
}

// Runs the other way from the setters: the variable is the source and the engine word follows, its
// fraction cut off, so 0.5 turns auto mode off.
int SyncTextAuto() {
    if (VariableSlot* v = VariableFind("$SYSTEM_text_auto")) {
        g_engine.autoMode = static_cast<int>(v->number);
        SignalSystemVars();
    }
    return 1;
}

void SetTextErase(int on) {
    // The lock wins over the request: with textEraseLock set, a call with 1 stores 0 and the
    // variable becomes 0.0 too.
    g_engine.textHidden = (on == 0 || g_engine.textEraseLock) ? 0 : on;
    if (VariableSlot* v = VariableFind("$SYSTEM_text_erase")) {
        v->number = g_engine.textHidden ? 1.0 : 0.0;
        SignalSystemVars();
    }
}

namespace {
bool VariableIsNonZero(const char* name) {
    VariableSlot* v = VariableFind(name);
    return v && v->number != 0.0;
}
}  // namespace

int IsMenuAllowed() {
    // Needs exactly 256; a system script at 400 counts as running but still gets 0.
    if (g_engine.runState != kRunStateRunning) return 0;
    if (VariableIsNonZero("$SYSTEM_menu_enable") || VariableIsNonZero("$SYSTEM_menu_lock")) return 0;
    return 1;
}

int IsMenuUnlocked() { return VariableIsNonZero("$SYSTEM_menu_lock") ? 0 : 1; }

// Returns 1 only when a non-zero number was cleared; a null name, a missing variable or a zero
// gives 0 and no signal.
int ClearVariableFlag(const char* name) {
    VariableSlot* v = name ? VariableFind(name) : nullptr;
    if (!v || v->number == 0.0) return 0;
    v->number = 0.0;
    SignalSystemVars();
    return 1;
}

// The factor is read once, so a speed change during the sleep does not alter its length. 1000 ms
// become 2000 at factor 0.5, and 31 at factor 32.
void SleepScaled(uint32_t ms) {
    const uint32_t start = host::NowMs();
    // Truncated, and kept below the largest time-out (a slow factor can scale a long sleep past 32 bits).
    const double scaled = ms / GetSpeedFactor();
    const uint32_t limit = scaled < 4294967293.0 ? static_cast<uint32_t>(scaled) : 4294967293u;
    // It ends once the elapsed time is above the limit. The run-state and quit events end a wait early; a run state
    // that moves within the running range only makes it look again.
    for (;;) {
        if (!EngineRunning() || EngineQuitting()) return;
        // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 10 gives 16.
        const uint32_t elapsed = host::NowMs() - start;
        if (elapsed > limit) return;
        if (g_engine.QuitEvent && g_engine.RunStateEvent) {
            // The sleep ends only above the limit, hence the extra 1: with limit 31 and 10 elapsed
            // it waits 22 ms. The value is at least 1 here.
            WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, limit + 1 - elapsed);
        } else {
            host::SleepMs(1);  // before the engine start: nothing to wait on
        }
    }
}

// Replaces the whole record, including a render-thread event registered earlier through
// SetRenderThreadWaitSource.
void SetEngineWaitSources(const EngineWaitSources& sources) {
    std::lock_guard<std::mutex> guard(g_waitSourcesMutex);
    g_waitSources = sources;
}

void SetRenderThreadWaitSource(host::Event* renderThreadEnded) {
    std::lock_guard<std::mutex> guard(g_waitSourcesMutex);
    g_waitSources.renderThreadEnded = renderThreadEnded;
}

uint32_t WaitEngineEvents(uint32_t flags, host::Event* extra, uint32_t timeoutMs) {
    // Nine is the full list: four engine events, two input events, wheel, render thread and extra.
    // The parallel flag array maps the index of the signalled item back to its flag.
    host::Waitable items[9];
    uint32_t itemFlags[9];
    int count = 0;
    auto add = [&](host::Waitable w, uint32_t flag) {
        if ((w.event || w.thread) && count < 9) {
            items[count] = w;
            itemFlags[count] = flag;
            ++count;
        }
    };
    if (flags & kWaitQuit) add(host::Waitable::Of(g_engine.QuitEvent), kWaitQuit);
    if (flags & kWaitRunState) add(host::Waitable::Of(g_engine.RunStateEvent), kWaitRunState);
    if (flags & kWaitSystemVars) add(host::Waitable::Of(g_engine.SystemVarsEvent), kWaitSystemVars);
    if (flags & kWaitSkip) add(host::Waitable::Of(g_engine.SkipEvent), kWaitSkip);
    {
        // The lock covers only the copying of the pointers; held during the wait, it would block
        // whoever registers sources.
        std::lock_guard<std::mutex> guard(g_waitSourcesMutex);
        int bank = InputBank();
        if (flags & kWaitInput) {
            add(host::Waitable::Of(g_waitSources.enterDown[bank]), kWaitInput);
            add(host::Waitable::Of(g_waitSources.leftButtonDown[bank]), kWaitInput);
        }
        if (flags & kWaitWheelBack) add(host::Waitable::Of(g_waitSources.wheelBackward[bank]), kWaitWheelBack);
        if (flags & kWaitRenderThread) add(host::Waitable::Of(g_waitSources.renderThreadEnded), kWaitRenderThread);
    }
    if (extra) add(host::Waitable::Of(extra), kWaitExtra);

    // The quit event stays set once the program quits, and a run state outside the running range ends every
    // caller's loop: the predicate keeps both from being reset away between the caller's test and the wait.
    const bool watchQuit = (flags & kWaitQuit) != 0;
    const bool watchRunState = (flags & kWaitRunState) != 0;
    host::WaitOptions options;
    options.resetFirst = true;
    if (watchQuit || watchRunState) {
        options.predicate = [watchQuit, watchRunState] {
            return (watchQuit && EngineQuitting()) || (watchRunState && !EngineRunning());
        };
    }
    // With a predicate the wait goes ahead even on an empty list.
    if (count == 0 && !options.predicate) {
        if (timeoutMs == host::kInfinite) return 0;  // nothing could ever end the wait
        host::SleepMs(timeoutMs);
        return kWaitTimedOut;
    }
    int r = host::WaitAny(items, count, timeoutMs, options);
    if (r >= 0 && r < count) return itemFlags[r];
    if (r == host::kWaitTimeout) return kWaitTimedOut;
    // Quit is tested first, so it is the one reported when both conditions hold.
    if (r == host::kWaitPredicate) return (watchQuit && EngineQuitting()) ? kWaitQuit : kWaitRunState;
    return 0;
}

void EngineRequestQuit() {
    // The flag must be set before any wake-up, or a woken predicate could still read 0 and go back
    // to waiting.
    __atomic_store_n(&g_engine.quitFlag, 1, __ATOMIC_RELEASE);
    if (g_engine.QuitEvent) host::EventSet(g_engine.QuitEvent);
    host::WakeAllWaiters();
    WakeMainThread();
}

void WakeMainThread() { host::PostMain(host::kMsgWake); }

}  // namespace hv
