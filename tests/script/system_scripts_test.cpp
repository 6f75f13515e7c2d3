// System scripts opened from the game by the right button, the keys and the close request: they run on the system
// chain while the game's chain stands still, and the game goes on where it stood when they end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/variables.h"
#include "host/host.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "runner_harness.h"
#include "scene/render_thread.h"
#include "script/script_thread.h"
#include "script/system_scripts.h"

namespace hv {
namespace {

using test::FinishMain;
using test::Number;
using test::ScriptResult;
using test::StartMain;

// The game waits 3000 ms; what it reads afterwards shows that it ran on behind its wait.
constexpr const char kGame[] = "\nchapter main {\n$before = 1;\nwait 3000\n$after = $menu;\ndebugmessage game\n}\n";
constexpr const char kMenu[] =
    "\nchapter main {\n$menu = 7;\n$seen = $SYSTEM_intrude;\nwait 300\ndebugmessage menu\n}\n";

class SystemScripts : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureScriptEngine();
        SetRunState(kRunStateRunning);
        g_engine.skipMode = 0;
        std::snprintf(g_settings.menuScript, sizeof g_settings.menuScript, "menu.txt");
        std::snprintf(g_settings.saveScript, sizeof g_settings.saveScript, "menu.txt");
        std::snprintf(g_settings.closeScript, sizeof g_settings.closeScript, "close.txt");
    }
    void TearDown() override {
        g_settings.menuScript[0] = g_settings.saveScript[0] = g_settings.closeScript[0] = '\0';
        g_engine.skipMode = 0;
    }
    // Waits on the virtual clock until the system script has handed the engine back.
    static void WaitForGameAgain() {
        for (int i = 0; i < 1000 && g_engine.runState != kRunStateRunning; ++i) host::SleepMs(10);
        ASSERT_EQ(g_engine.runState, kRunStateRunning);
    }
};

TEST_F(SystemScripts, RightClickOpensTheMenuAndTheGameGoesOnWhereItStood) {
    ASSERT_EQ(StartMain({{"main.txt", kGame}, {"menu.txt", kMenu}}), 1);
    host::SleepMs(1000);
    ASSERT_EQ(IsRenderThreadRunning(), 1);  // the game is in its wait
    OnRightButton();
    EXPECT_EQ(g_engine.runState, kRunStateSystemScript);
    WaitForGameAgain();
    EXPECT_EQ(Number("$menu"), 7);
    EXPECT_EQ(Number("$seen"), 1);  // $SYSTEM_intrude while the menu ran
    EXPECT_EQ(Number("$SYSTEM_intrude"), 0);
    EXPECT_EQ(VarFind("$after"), nullptr);  // the game's wait is not over yet
    EXPECT_FALSE(ChainHead(kChainSystem)->inUse);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "menu\ngame\n");
    EXPECT_EQ(Number("$after"), 7);
    // The game's wait took its 3000 ms of its own time (what it had waited before the menu counts), plus the
    // request's 100 ms of settling, the menu's 300 ms wait at the system scripts' speed (1.5) and its 200 ms grace.
    EXPECT_EQ(r.elapsedMs, 3000u + 100u + 200u + 200u);
}

TEST_F(SystemScripts, TheMenuKeyWhileSkippingOnlyStopsSkipping) {
    ASSERT_EQ(StartMain({{"main.txt", kGame}, {"menu.txt", kMenu}}), 1);
    host::SleepMs(1000);
    g_engine.skipMode = 1;
    OnCommand(kCmdMenu);
    EXPECT_EQ(g_engine.skipMode, 0);
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    host::SleepMs(20);
    ASSERT_EQ(IsRenderThreadRunning(), 1);
    OnCommand(kCmdMenu);  // the second press opens it
    EXPECT_EQ(g_engine.runState, kRunStateSystemScript);
    WaitForGameAgain();
    EXPECT_EQ(FinishMain().messages, "menu\ngame\n");
}

TEST_F(SystemScripts, MenuLockLeavesOnlyTheCloseScript) {
    ASSERT_EQ(
        StartMain(
            {{"main.txt", kGame}, {"menu.txt", kMenu}, {"close.txt", "\nchapter main {\ndebugmessage close\n}\n"}}),
        1);
    host::SleepMs(1000);
    VarSetNumber(VarGetOrCreate("$SYSTEM_menu_lock"), 1);
    OnRightButton();
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    OnClose();
    EXPECT_EQ(g_engine.runState, kRunStateSystemScript);
    WaitForGameAgain();
    EXPECT_EQ(FinishMain().messages, "close\ngame\n");
}

TEST_F(SystemScripts, ARequestWhileOneRunsClearsItsFlagAndStartsNothing) {
    ASSERT_EQ(StartMain({{"main.txt", kGame}, {"menu.txt", kMenu}}), 1);
    host::SleepMs(1000);
    OnRightButton();
    ASSERT_EQ(g_engine.runState, kRunStateSystemScript);
    VariableSlot* flag = VarGetOrCreate("$SYSTEM_menu_save_enable");
    VarSetNumber(flag, 1);
    EXPECT_EQ(RunSystemScript(g_settings.saveScript, "$SYSTEM_menu_save_enable"), 1);
    EXPECT_EQ(flag->number, 0);
    EXPECT_EQ(RunSystemScript(g_settings.saveScript, "$SYSTEM_menu_save_enable"), 0);  // nothing left to clear
    WaitForGameAgain();
    EXPECT_EQ(FinishMain().messages, "menu\ngame\n");  // one menu only
}

TEST_F(SystemScripts, AScriptThatCannotBeLoadedSetsTheGameBackAtOnce) {
    ASSERT_EQ(StartMain({{"main.txt", kGame}}), 1);
    host::SleepMs(1000);
    OnRightButton();  // menu.txt is missing
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    EXPECT_EQ(g_engine.previousRunState, kRunStateSystemScript);
    EXPECT_EQ(Number("$SYSTEM_intrude"), 0);
    EXPECT_EQ(WindowModeOf(), 3);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "game\n");
    EXPECT_EQ(Number("$after"), 0);
}

TEST_F(SystemScripts, TheFirstSystemScriptAfterAStopOfTheSystemChainRuns) {
    // A restart stops both chains; the system chain's stop must not end the next system script at once.
    RequestChainStop(kChainSystem);
    ASSERT_EQ(StartMain({{"main.txt", kGame}, {"menu.txt", kMenu}}), 1);
    host::SleepMs(1000);
    OnRightButton();
    WaitForGameAgain();
    EXPECT_EQ(Number("$menu"), 7);
    EXPECT_EQ(FinishMain().messages, "menu\ngame\n");
}

}  // namespace
}  // namespace hv
