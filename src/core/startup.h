// The life of the process: the initialisation chain, the main loop with its restart and load handling, and shutdown.
//
// Start-up, restart and shutdown are tables of steps, run in order and addressed by their enumerations. Steps of
// subsystems stand in the tables with a null routine (skipped) until src/app/wiring.cpp puts the routine in.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_links.h"
#include "core/engine_state.h"
#include "host/host.h"

namespace hv {

struct EngineStep {
    const char* name;  // for the failure message
    int (*run)();      // 1 to go on, 0 to stop the chain; null: not built yet, skipped
};

// The steps of each chain, in the order they run. Each table holds its steps at these indices and ends with an entry
// whose name is null.
enum InitStep : int {
    kInitEngineStart,
    kInitGreyTables,        // resources: the surfaces' grey weight tables
    kInitControlBar,        // platform
    kInitWindowProcedures,  // platform
    kInitWindows,           // platform: the windows with their class names and title
    kInitDisplay,           // platform: back buffers, present back-ends
    kInitSystemInformation,
    kInitMultiplyTables,  // render
    kInitGlyphCache,      // text
    kInitBacklog,         // text: the backlog block and its settings
    kInitRestartRequested,
    kInitStepCount
};
enum StopStep : int {
    kStopRenderThread,   // scene: StopRenderThread
    kStopScriptThreads,  // script: stop every script thread
    kStopSoundDevice,    // media: shut the sound device down
    kStopThreadTable,
    kStopStepCount
};
enum RestartStep : int {
    kRestartStopRunningGame,
    kRestartSettings,
    kRestartStaleTemporaries,  // core: once per process, the leftovers of interrupted writes below the save folder
    kRestartThreadTables,
    kRestartSoundDevice,           // media: open the sound device
    kRestartTextSettings,          // text: read the text settings
    kRestartSceneAndRenderThread,  // scene and platform: reset the scene, render thread, input, cursor
    kRestartStartScript,           // script: through g_coreLinks.startGameScript
    kRestartRunning,
    kRestartStepCount
};
enum ShutdownStep : int {
    kShutdownStopThreads,
    kShutdownDisplay,     // platform: release the display
    kShutdownWindows,     // platform: release the device contexts, clear the window record
    kShutdownControlBar,  // platform
    kShutdownBacklog,     // text
    kShutdownEngine,
    kShutdownStepCount
};

extern EngineStep g_initSteps[kInitStepCount + 1];          // SystemInit
extern EngineStep g_stopSteps[kStopStepCount + 1];          // stops what runs: the first restart and shutdown step
extern EngineStep g_restartSteps[kRestartStepCount + 1];    // StartGame
extern EngineStep g_shutdownSteps[kShutdownStepCount + 1];  // SystemShutdown; every step runs, results are ignored

// The command line's input-file runner: poll runs on the main thread after each message or time-out and returns the
// longest time (ms) the loop may wait for the next message (host::kInfinite for no limit).
struct MainLoopHooks {
    uint32_t (*poll)(void* user);
    void* user;
};

struct EngineOptions {
    std::string saveDir;  // --save-dir (a local path), "" none
    int screenMode = 0;   // 0 as the game's settings say, 1 full screen (--fullscreen), 2 window (--window)
    MainLoopHooks hooks{nullptr, nullptr};
};
extern EngineOptions g_engineOptions;  // as handed to EngineMain, for the window code

// The processor check's probe (the host's feature test); tests replace it.
extern bool (*g_cpuFeatureProbe)();

// The engine's entry point after the command line (the game folder is already the working folder): 0 after a normal
// quit, 1 when start-up or a restart failed.
int EngineMain(const EngineOptions& options);

// The one road of the Exit (restart 0) and Reset (restart 1) commands: requests the quit or the restart. The stop
// of the script threads that follows, as on every other road out (the close button, a termination signal, the
// input file's quit), writes the global variables and the read marks once. 1.
int EngineEndGame(int restart);

int SystemInit();                                    // 1/0
int MainLoop(const MainLoopHooks* hooks = nullptr);  // 0 when the quit flag ended it, 1 when a restart failed
int StartGame();                                     // 1/0
void SystemShutdown();                               // safe on a partly initialised engine
int PumpOneMessage(uint32_t timeoutMs);              // 1 when a message was taken

int EngineStartup(int showCommand);  // 1/0
int EngineShutdown();                // 1
int ReadDxDiagSystemInfo();          // 1
uint32_t GetOsVersionCode();
void RaiseTimerResolution();
int LoadClickWaitIcons(ClickWaitIcons* icons);
void FreeClickWaitIcons(ClickWaitIcons* icons);
int EnsureSingleInstance(EngineState* state);
int CheckCpuFeatures();

inline constexpr const char kInstanceLockName[] = "HVS-0001";

}  // namespace hv
