// The one process-wide engine record, the run-state machine, play speed and the waits on engine events.
//
// Words that several threads read and one thread writes are atomics (relaxed reads are all the engine needs; the
// events publish the changes). Read and assign them like plain words. The quit flag is a plain `volatile int`
// because the host's locks and waits read it through host::SetQuitWord; read it with EngineQuitting() and set it
// only with EngineRequestQuit().
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host.h"

namespace hv {

// The run-state word. Every value from 256 to 511 counts as running.
enum RunState : int32_t {
    kRunStateNone = 0,            // before start-up
    kRunStateRestart = 1,         // restart requested
    kRunStateRunning = 256,       // the game runs
    kRunStateSystemScript = 400,  // a system script runs in the second script context
    kRunStateLoadRequested = 513,
    kRunStateRestoring = 514,  // a save slot is being restored
};

inline bool IsRunningState(int32_t runState) { return (runState & ~0xFF) == kRunStateRunning; }

// Play-speed factors at indexes 1 to 12 (index 0 is unused).
struct SpeedTable {
    double factor[13];
};
constexpr int kSpeedIndexMin = 1, kSpeedIndexMax = 12, kSpeedIndexDefault = 3;
constexpr int kSpeedIndexSystemScript = 4;  // in run state 400
constexpr int kSpeedIndexSkip = 12;         // while skip mode is on

// Strings of the machine, read once at start-up; each zero-terminated and cut to its field.
struct SystemInfo {
    char os[128];
    char processor[128];
    char adapter[512];
    char directx[128];  // here: the graphics interface in use
    char memory[128];
};

struct Sprite;  // the renderer's drawable

// One click-wait icon list: null-terminated sprites that all point their two rectangle links at `area`.
struct ClickWaitIconList {
    Sprite** sprites;  // heap block, or null when the list is empty
    int32_t area[4];   // the list's 16-byte area block
};

struct ClickWaitIcons {
    ClickWaitIconList line;  // end of a line
    ClickWaitIconList page;  // end of a page
};

struct EngineState {
    std::atomic<int32_t> initialised{0};  // 1 once the defaults are stored, 0 after shutdown
    int32_t showCommand = 0;
    int32_t instanceLockHeld = 0;            // this process holds the single-instance lock
    uint32_t osCode = 0;                     // see GetOsVersionCode
    std::atomic<int32_t> direct3DUsable{0};  // the hardware-interpolation back-end exists
    SystemInfo systemInfo{};

    std::atomic<int32_t> runState{kRunStateNone};
    std::atomic<int32_t> previousRunState{kRunStateNone};
    host::Event* RunStateEvent = nullptr;  // signalled at every run-state change

    std::atomic<int32_t> savingEnabled{1};  // 0 turns off every read and write of save files
    std::atomic<int32_t> autoMode{0};       // automatic text advance
    std::atomic<int32_t> textHidden{0};     // message windows hidden

    volatile int quitFlag = 0;         // 1 ends the program; see EngineQuitting / EngineRequestQuit
    host::Event* QuitEvent = nullptr;  // signalled with the quit flag

    std::atomic<int32_t> playSpeedIndex{kSpeedIndexDefault};  // 1 to 12
    std::atomic<int32_t> skipMode{0};
    host::Event* SkipEvent = nullptr;        // signalled when skip mode is switched on
    host::Event* SystemVarsEvent = nullptr;  // signalled when an engine setting or a SYSTEM_ variable changes

    std::atomic<int32_t> aspectMode{0};     // video_aspect_fixed in force (0 off)
    std::atomic<int32_t> aspectBackEnd{0};  // last non-zero aspect mode: 1 hardware, 2 and 3 software scalers
    std::atomic<int32_t> keepSkip{0};
    std::atomic<int32_t> skipAbsolute{0};  // skip also runs through text not read yet
    std::atomic<int32_t> unread{0};        // the running block is past its read mark
    std::atomic<int32_t> skipLock{0};      // skip cannot be switched on
    std::atomic<int32_t> breakPlayMovie{0};
    std::atomic<float> textSpeedFactor{0.5f};   // text_speed x 0.001
    std::atomic<uint32_t> autoClickWait{1500};  // ms a key wait waits in auto mode
    std::atomic<int32_t> showCursor{0};
    std::atomic<uint32_t> autoWaitPerCharacter{100};  // ms
    std::atomic<int32_t> autoTextBreakVoice{0};
    std::atomic<int32_t> clickBreakVoice{0};
    std::atomic<int32_t> lowThreadPriority{0};
    std::atomic<int32_t> textEraseLock{0};  // message windows cannot be hidden

    SpeedTable speedTable{};
    // The cursor record lives with the cursor code; its start and stop are hooks of the engine start (startup.h).
    ClickWaitIcons icons{};
};

extern EngineState g_engine;

// Zeroes the record and stores every default (speed table, speed index 3, saving on, ...). Events are not touched.
void EngineStateReset();

inline bool EngineQuitting() { return __atomic_load_n(&g_engine.quitFlag, __ATOMIC_ACQUIRE) != 0; }
inline bool EngineRunning() { return IsRunningState(g_engine.runState); }

// Stores the current value as previous, stores the new value, signals RunStateEvent. Returns 1.
int SetRunState(int32_t value);

double GetSpeedFactor();
int SetPlaySpeed(int index);  // clamps to 1..12; #SYSTEM_play_speed follows when it exists
int IsSkipOrAuto();
int SetSkipMode(int on);
int SyncTextAuto();
void SetTextErase(int on);
int IsMenuAllowed();
int IsMenuUnlocked();
int ClearVariableFlag(const char* name);

// Sleeps ms / the speed factor, in 1 ms steps on the host clock; returns early when the run state leaves the running
// range or the quit flag is set, without saying why.
void SleepScaled(uint32_t ms);

// Flags of WaitEngineEvents.
enum EngineWaitFlags : uint32_t {
    kWaitQuit = 0x1,
    kWaitRunState = 0x2,
    kWaitSystemVars = 0x4,
    kWaitSkip = 0x8,
    kWaitInput = 0x10,         // Enter down or left button down, of the input bank in use
    kWaitWheelBack = 0x20,     // wheel backward, of the input bank in use
    kWaitRenderThread = 0x40,  // the render thread has ended
    kWaitExtra = 0x1000000,
    kWaitTimedOut = 0x10000000,
};

// Resets the events of `flags` (and `extra`) and waits for any of them; returns the flag of the first signalled one in
// list order, kWaitTimedOut, or 0 when the wait fails. With kWaitQuit it also ends at once (0x1) while the quit flag
// is set, and with kWaitRunState (0x2) while the run state is outside the running range, so a change that came just
// before the reset is never slept through. `extra` may be null.
uint32_t WaitEngineEvents(uint32_t flags, host::Event* extra, uint32_t timeoutMs);

// The sources of flags 0x10, 0x20 and 0x40 belong to the input and render code, which register them here (null
// clears a source; null sources are left out of the wait). Bank 0 is the game's, bank 1 the one of run state 400.
struct EngineWaitSources {
    host::Event* enterDown[2];
    host::Event* leftButtonDown[2];
    host::Event* wheelBackward[2];
    // Set when the render thread has ended. An event rather than the thread's own record: a waiter may still name it
    // after the record has been released.
    host::Event* renderThreadEnded;
};
void SetEngineWaitSources(const EngineWaitSources& sources);
void SetRenderThreadWaitSource(host::Event* renderThreadEnded);

// Sets the quit flag, signals QuitEvent and wakes every host waiter and the main thread.
void EngineRequestQuit();

// Posts a message without meaning to the main thread so that it looks at the run state.
void WakeMainThread();

}  // namespace hv
