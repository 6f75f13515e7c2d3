// Draw and the waits, timed on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "commands_fixture.h"
#include "core/engine_state.h"
#include "host/host.h"
#include "platform/input.h"
#include "script/variables.h"

namespace {

TEST(WaitCommands, TimedWaits) {
    struct Case {
        int speedIndex;
        const char* statement;
        uint32_t expectedMs;
    } cases[] = {
        {3, "Wait(500);", 500},
        {5, "Wait(500);", 250},
        {12, "Wait(1000);", 31},
        {3, "Wait(abc);", 0},
        {3, "Wait(\"100\");", 0},
        {3, "Wait(0);", 0},
        {3, "WaitKey(300);", 300},
        {3, "WaitKey(0);", 0},
        {3, "WaitKey(-5);", 0},
        {3, "Draw;", 0},
        {3, "WaitMove(\"none\", 100);", 0},
        // A pattern that matches nothing ends an action wait at once; an empty one skips it.
        {3, "WaitFade(\"none\");", 0},
        {3, "WaitZoom(\"none\", TRUE);", 0},
        {3, "WaitRotate(\"none\", NULL);", 0},
        {3, "WaitShake(\"none\", 5);", 0},
        {3, "WaitAction(\"none\", 5);", 0},
        {3, "WaitPlay(\"none\", 5);", 0},
        {3, "WaitMove(\"\", 100);", 0},
    };
    hv::test::EnsureScriptEngine();  // its first start resets the engine record
    for (const Case& c : cases) {
        hv::g_engine.playSpeedIndex = c.speedIndex;
        hv::test::ScriptResult r = hv::test::RunChapter(std::string(c.statement) + "\ndebugmessage waited\n");
        EXPECT_EQ(r.elapsedMs, c.expectedMs) << c.statement << " at speed " << c.speedIndex;
        EXPECT_EQ(r.messages, "waited\n") << c.statement;
    }
    hv::g_engine.playSpeedIndex = hv::kSpeedIndexDefault;
}

TEST(WaitCommands, WaitKeyEndsOnEnterButNotOnTheWheelForward) {
    hv::test::EnsureScriptEngine();  // the input events start the cursor watcher through the thread table
    static bool inputReady = hv::InputEventsInit() == 1;
    ASSERT_TRUE(inputReady);
    ASSERT_EQ(hv::test::StartMain({{"main.txt", hv::test::Chapter("WaitKey();\ndebugmessage pressed\n")}}), 1);
    host::SleepMs(200);
    host::EventSet(hv::GetInputEvent(1025));  // wheel forward: no end
    host::SleepMs(100);
    host::EventSet(hv::GetInputEvent(257));
    hv::test::ScriptResult r = hv::test::FinishMain();
    EXPECT_EQ(r.messages, "pressed\n");
    EXPECT_EQ(r.elapsedMs, 300u);
}

TEST(WaitCommands, WaitKeyInAutoModeWaitsTheAutomaticClickWait) {
    hv::test::EnsureScriptEngine();   // its first start resets the engine record
    hv::g_engine.playSpeedIndex = 5;  // 2.0
    ASSERT_EQ(hv::test::StartMain({{"main.txt", hv::test::Chapter("Wait(200);\nWaitKey();\ndebugmessage done\n")}}), 1);
    host::SleepMs(50);
    hv::g_engine.autoMode = 1;  // switched on while the script runs (a start resets it)
    hv::test::ScriptResult r = hv::test::FinishMain();
    hv::g_engine.autoMode = 0;
    hv::g_engine.playSpeedIndex = hv::kSpeedIndexDefault;
    // 100 ms of the first wait were left when auto mode came on; the click wait sleeps in whole steps of the host
    // clock, which may end one step behind the scaled time.
    EXPECT_GE(r.elapsedMs, 100u + 750u);
    EXPECT_LE(r.elapsedMs, 100u + 751u);
    EXPECT_EQ(r.messages, "done\n");
}

}  // namespace

namespace {

// An animation started by a script runs on the render thread's frames; its wait word and the wait commands end with
// it, and the expression functions read its clock.
TEST(WaitCommands, AnimationsRunUnderTheirWaitsAndTheirTimesReadBack) {
    hv::test::EnsureScriptEngine();
    hv::test::ScriptResult r = hv::test::RunChapter(
        "CreateColor(\"a\", 1, 0, 0, 10, 10, #FF0000);\n"
        "Move(\"a\", 1000, 600, 0);\n"
        "Wait(488);\n"
        "#remain = RemainTime(a);\n"
        "#whole = DurationTime(a);\n"
        "#passed = PassageTime(a);\n"
        "WaitMove(\"a\", TRUE);\n"
        "#after = RemainTime(a);\n"
        "debugmessage done\n");
    EXPECT_EQ(r.messages, "done\n");
    // 30 of the 60 frames of 16 ms have passed after 488 ms.
    EXPECT_EQ(hv::VarGetNumber("#remain", -1), 480);
    EXPECT_EQ(hv::VarGetNumber("#whole", -1), 1000);
    EXPECT_EQ(hv::VarGetNumber("#passed", -1), 520);
    EXPECT_EQ(hv::VarGetNumber("#after", -1), 0);
    // The frames go on at 496, 8 ms after the clocks were restarted: half a frame. The move ends with the frame at
    // 992, which the wait (without a time-out it looks every 100 ms, from 488 on) sees at 1088.
    EXPECT_EQ(r.elapsedMs, 1088u);
}

}  // namespace

namespace {

uint32_t RuleGreen(int x, int) { return x < 2 ? 0x000000 : 0x00FF00; }

// A transition that the script waits for ends with the picture drawn plainly; one that disappears stays held, unseen.
TEST(DrawCommands, TransitionsRunThroughARuleImageUntilTheirEnd) {
    hv::test::RunChapter(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #000000);\n"
        "CreateColor(\"pic\", 2, 0, 0, 800, 600, #FFFFFF);\n"
        "CreateColor(\"gone\", 3, 0, 0, 400, 100, #FF0000);\n"
        "DrawTransition(\"pic\", 200, 0, 1000, 500, \"\", \"rule.bmp\", TRUE);\n"
        "DrawTransition(\"gone\", 200, 1000, 0, 500, \"\", \"rule.bmp\", TRUE);\n"
        "DrawTransition(\"pic\", 200, 0, 1000, 1001, \"\", \"rule.bmp\", TRUE);\n"  // softness past 1000: refused
        "Wait(50);\n",
        "", {{"rule.bmp", hv::test::Bmp(4, 1, RuleGreen)}});
    EXPECT_EQ(hv::test::PresentedPixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(hv::test::PresentedPixel(700, 500) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
