// The step tables of start-up, restart and shutdown, the main loop and the engine's entry point.
#include "core/startup.h"

#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"

namespace hv {

CoreLinks g_coreLinks{};
EngineOptions g_engineOptions{};

namespace {

int EngineStartStep() { return EngineStartup(0); }

int RequestFirstRestart() { return SetRunState(kRunStateRestart); }

int SweepThreadTable() {
    ThreadTablesShutdown();  // a thread that would not end is reported by the sweep; the restart goes on
    return 1;
}

int RunStopSteps() {
    for (EngineStep* s = g_stopSteps; s->name; ++s) {
        if (s->run) s->run();
    }
    return 1;
}

// The first restart finds nothing running; later ones give the threads time to see the run state, then stop them.
int StopRunningGame() {
    int32_t previous = g_engine.previousRunState;
    if (previous != kRunStateRunning && previous != kRunStateSystemScript) return 1;
    host::SleepMs(300);
    return RunStopSteps();
}

int StartScriptStep() {
    if (!g_settings.startScript[0]) {
        std::fprintf(stderr, "halvorn: the settings name no start script\n");
        return 0;
    }
    if (g_coreLinks.startGameScript) return g_coreLinks.startGameScript();
    // Without the script engine there is nothing to run, but a start script that does not exist is still a failure.
    std::FILE* f = g_coreLinks.canOpenFile ? nullptr : host::OpenRead(g_settings.startScript);
    int ok = g_coreLinks.canOpenFile ? g_coreLinks.canOpenFile(g_settings.startScript) : (f != nullptr);
    if (f) std::fclose(f);
    if (!ok) std::fprintf(stderr, "halvorn: the start script %s cannot be opened\n", g_settings.startScript);
    return ok;
}

// Writes that a kill interrupted leave temporary folders below the save folder; the first start of the process
// clears them, before anything of this run writes there.
int RemoveStaleTemporariesOnce() {
    static bool done = false;
    if (!done && g_settings.saveRoot[0]) {
        done = true;
        host::RemoveStaleTemporaries(g_settings.saveRoot);
    }
    return 1;
}

int SetRunningStep() { return SetRunState(kRunStateRunning); }

int EngineShutdownStep() { return EngineShutdown(); }

int RunChain(EngineStep* table, const char* what) {
    for (EngineStep* s = table; s->name; ++s) {
        if (s->run && !s->run()) {
            std::fprintf(stderr, "halvorn: %s failed at \"%s\"\n", what, s->name);
            return 0;
        }
    }
    return 1;
}

void DispatchMainMessage(const host::MainMessage& m) {
    if (m.kind == host::kMsgQuit) {
        EngineRequestQuit();  // a termination signal: no question, the normal shutdown keeps the game's files
    } else if (g_coreLinks.dispatchMainMessage) {
        g_coreLinks.dispatchMainMessage(m);
    } else if (m.kind == host::kMsgClose || m.kind == host::kMsgDisplayLost) {
        EngineRequestQuit();  // no window code to ask the close question
    }
}

}  // namespace

// The wiring puts the subsystems' routines into their entries; a null routine is skipped. The entries stand in the
// order of their enumerations (checked by the wiring test).
EngineStep g_initSteps[kInitStepCount + 1] = {
    {"engine start", EngineStartStep},
    {"grey tables", nullptr},
    {"control bar", nullptr},
    {"window procedures", nullptr},
    {"windows", nullptr},
    {"display", nullptr},
    {"system information", ReadDxDiagSystemInfo},
    {"multiply tables", nullptr},
    {"glyph cache", nullptr},
    {"backlog", nullptr},
    {"restart requested", RequestFirstRestart},
    {nullptr, nullptr},
};

EngineStep g_stopSteps[kStopStepCount + 1] = {
    {"render thread", nullptr},          // scene
    {"script threads", nullptr},         // script
    {"sound device", nullptr},           // media
    {"thread table", SweepThreadTable},  // core
    {nullptr, nullptr},
};

EngineStep g_restartSteps[kRestartStepCount + 1] = {
    {"stop the running game", StopRunningGame},
    {"settings", LoadSystemIni},
    {"stale temporaries", RemoveStaleTemporariesOnce},
    {"thread tables", ThreadTablesInit},
    {"sound device", nullptr},
    {"text settings", nullptr},
    {"scene and render thread", nullptr},
    {"start script", StartScriptStep},
    {"running", SetRunningStep},
    {nullptr, nullptr},
};

EngineStep g_shutdownSteps[kShutdownStepCount + 1] = {
    {"stop threads", RunStopSteps},  // core
    {"display", nullptr},            // platform
    {"windows", nullptr},            // platform
    {"control bar", nullptr},        // platform
    {"backlog", nullptr},            // text
    {"engine", EngineShutdownStep},  // core
    {nullptr, nullptr},
};

int EngineEndGame(int restart) {
    if (restart) return SetRunState(kRunStateRestart);
    EngineRequestQuit();
    return 1;
}

int SystemInit() { return RunChain(g_initSteps, "start-up"); }

int StartGame() { return RunChain(g_restartSteps, "the restart"); }

void SystemShutdown() {
    // The quit flag goes up first, as after a normal quit: every engine loop ends and no lock blocks the stops.
    EngineRequestQuit();
    for (EngineStep* s = g_shutdownSteps; s->name; ++s) {
        if (s->run) s->run();
    }
}

int PumpOneMessage(uint32_t timeoutMs) {
    host::MainMessage m;
    if (!host::TakeMainMessage(&m, timeoutMs)) return 0;
    LockAcquire(WindowProcLock);  // skipped by the host once the quit flag is set
    DispatchMainMessage(m);
    LockRelease(WindowProcLock);
    return 1;
}

int MainLoop(const MainLoopHooks* hooks) {
    const bool polled = hooks && hooks->poll;
    uint32_t wait = polled ? 0 : host::kInfinite;
    for (;;) {
        if (EngineQuitting()) return 0;
        int32_t state = g_engine.runState;
        if (state == kRunStateRestart) {
            if (!StartGame()) return 1;
        } else if (state == kRunStateLoadRequested) {
            if (g_coreLinks.loadSlotWithFade) {
                g_coreLinks.loadSlotWithFade();
            } else {
                SetRunState(kRunStateRunning);  // nothing can restore a slot
            }
        }
        // The run state is looked at again only after a message or the poll's time-out: threads that hand the main
        // thread work post a message to wake it.
        PumpOneMessage(wait);
        if (polled) wait = hooks->poll(hooks->user);
    }
}

int EngineMain(const EngineOptions& options) {
    g_engineOptions = options;
    SetSaveDirOverride(options.saveDir);
    if (!SystemInit()) {
        SystemShutdown();
        return 1;
    }
    int result = MainLoop(&g_engineOptions.hooks);
    SystemShutdown();
    return result == 0 ? 0 : 1;
}

}  // namespace hv
