// The life of the process: the initialisation chain, the main loop with its restart and load handling, and shutdown.
//
// Start-up, restart and shutdown are tables of named steps, run in order. Steps of subsystems that are built later
// stand in the tables with a null routine (skipped); each subsystem puts its routine into its own entry
// (startup_steps.cpp) and nowhere else.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine_state.h"
#include "host/host.h"

namespace hv {

struct EngineStep {
    const char* name;
    int (*run)();  // 1 to go on, 0 to stop the chain; null: not built yet, skipped
};

// The tables end with an entry whose name is null.
extern EngineStep g_initSteps[];      // SystemInit, in order
extern EngineStep g_stopSteps[];      // stops what runs: the first restart step and the first shutdown step
extern EngineStep g_restartSteps[];   // StartGame, in order
extern EngineStep g_shutdownSteps[];  // SystemShutdown, in order; every step runs, results are ignored
EngineStep* FindEngineStep(EngineStep* table, const char* name);

// Finer integration points of the engine start and the main loop (null: skipped as noted).
struct EngineHooks {
    int (*archiveScanAll)();     // every resource archive of the working folder; 0 ends start-up
    void (*cursorStateInit)();   // inside the engine start
    void (*cursorStateClose)();  // closes the cursor's event at shutdown
    // Makes a click-wait icon sprite from an image name (its two rectangle links pointed at `area`); null when
    // the image is missing.
    Sprite* (*makeIconSprite)(const char* imageName, int32_t* area);
    void (*destroySprite)(Sprite* sprite);
    // The window procedures: the accelerator table and dispatch of one main-thread message. Null: kMsgClose quits.
    void (*dispatchMainMessage)(const host::MainMessage& message);
    int (*loadSlotWithFade)();  // the load road in run state 513; null sets run state 256
    int (*startGameScript)();   // loads the start script and starts the game's script thread at "main"
};
extern EngineHooks g_engineHooks;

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
