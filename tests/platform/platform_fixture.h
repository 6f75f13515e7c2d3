// A headless host on the virtual clock with the engine record, the lock table, the window and the display started,
// as the start-up chain leaves them.
#pragma once

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/windows.h"

namespace hv {

class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::HostOptions options;
        options.backEnd = host::BackEndKind::Headless;
        options.virtualClock = true;
        ASSERT_TRUE(host::Init(options));
        EngineStateReset();
        g_engine.QuitEvent = host::EventCreate();
        g_engine.RunStateEvent = host::EventCreate();
        g_engine.SkipEvent = host::EventCreate();
        g_engine.SystemVarsEvent = host::EventCreate();
        host::SetQuitWord(&g_engine.quitFlag);
        g_engine.initialised = 1;
        ASSERT_EQ(ThreadTablesInit(), 1);
        g_settings = SystemSettings{};
        VarsClearLocals();
        VarsClearGlobals();
        // The window procedures dispatch the main thread's messages, as the wiring has them in the program.
        savedCore_ = g_coreLinks;
        savedPlatform_ = g_platformLinks;
        g_platformLinks = PlatformLinks{};
        g_coreLinks.dispatchMainMessage = DispatchMainMessage;
        ASSERT_EQ(InitWindowProcs(), 1);
        ASSERT_EQ(WindowsInit(), 1);
        ASSERT_EQ(DisplayInit(), 1);
        ASSERT_EQ(InputEventsInit(), 1);
        host::PresentPendingFrame();
        g_engine.runState = kRunStateRunning;
    }

    void TearDown() override {
        InputEventsTerm();
        DisplayShutdown();
        WindowsShutdown();
        g_platformLinks = savedPlatform_;
        g_coreLinks = savedCore_;
        ThreadTablesShutdown();
        host::Shutdown();
        for (host::Event** e :
             {&g_engine.QuitEvent, &g_engine.RunStateEvent, &g_engine.SkipEvent, &g_engine.SystemVarsEvent}) {
            host::EventDestroy(*e);
            *e = nullptr;
        }
        EngineStateReset();
    }

    static bool IsSet(int bank, int32_t code) { return host::EventIsSet(GetInputEventOfBank(bank, code)); }

    // Every message waiting in the main queue goes through the window procedures.
    static void DrainQueue() {
        host::MainMessage m;
        while (host::TakeMainMessage(&m, 0)) DispatchMainMessage(m);
    }

    CoreLinks savedCore_{};
    PlatformLinks savedPlatform_{};
};

}  // namespace hv
