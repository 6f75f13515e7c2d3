// select and case: the first case in text order whose button is clicked runs (the buttons are real choice buttons,
// clicked through the window's input); break leaves the innermost of a while loop and a select.

#include <gtest/gtest.h>

#include <string>

#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/windows.h"
#include "runner_harness.h"
#include "script/script_thread.h"

namespace hv::test {
namespace {

// The mouse as the window delivers it: the input goes through the main queue to the window procedures.
void Deliver(host::InputType type, int x, int y, int button = 0, unsigned buttons = 0) {
    host::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    e.buttons = buttons;
    host::InjectInput(e);
    host::MainMessage m;
    while (host::TakeMainMessage(&m, 0)) {
        ScopedLock lock(WindowProcLock);
        DispatchMainMessage(m);
    }
}

// Moves onto (x, y), presses and releases there, giving the select time to see each step.
void Click(int x, int y) {
    Deliver(host::InputType::MouseMove, x, y);
    host::SleepMs(50);
    Deliver(host::InputType::ButtonDown, x, y, host::kButtonLeft, 1);
    host::SleepMs(50);
    Deliver(host::InputType::ButtonUp, x, y, host::kButtonLeft, 0);
    host::SleepMs(50);
    Deliver(host::InputType::MouseMove, 0, 0);  // away, so the next test starts from nothing under the mouse
}

std::string Chapter(const std::string& body) { return "\nchapter main {\n" + body + "\n}\n"; }

// A choice button whose usual look is a 48 x 20 grey plane at (x, y).
std::string Button(const std::string& name, int x, int y) {
    return "CreateChoice(\"" + name + "\");\nCreateColor(\"" + name + "/MouseUsual/look\", 1, " + std::to_string(x) +
           ", " + std::to_string(y) + ", 48, 20, #808080);\n";
}

// Three buttons a, b and c one below the other.
const std::string kButtons = Button("a", 100, 100) + Button("b", 100, 200) + Button("c", 100, 300);
const std::string kCases =
    "select {\n  case a: { debugmessage a }\n  case b: { debugmessage b }\n  case \"c\" { debugmessage c }\n}\n"
    "debugmessage after\n";
const std::string kThreeCases = kButtons + kCases;

TEST(RunnerSelect, OnlyTheFirstDecidedCaseRuns) {
    // Three buttons on one spot: a click there completes each, and the first case in text order runs.
    ASSERT_EQ(StartMain({{"main.txt",
                          Chapter(Button("a", 100, 100) + Button("b", 100, 100) + Button("c", 100, 100) + kCases)}}),
              1);
    host::SleepMs(100);
    Click(110, 110);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "a\nafter\n");
}

TEST(RunnerSelect, ACaseWithoutItsButtonNodeNeverDecides) {
    // Only b stands in the layer: a's case passes, and a click on b decides.
    ASSERT_EQ(
        StartMain({{"main.txt", Chapter(Button("b", 100, 200) +
                                        "select {\n  case a: { debugmessage a }\n  case b: { debugmessage b }\n}\n")}}),
        1);
    host::SleepMs(100);
    Click(110, 210);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "b\n");
}

TEST(RunnerSelect, WaitsUntilAClickBringsADecision) {
    ASSERT_EQ(StartMain({{"main.txt", Chapter(kThreeCases)}}), 1);
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes().size(), 18u);        // three buttons with four state children and a look each; it waits
    Deliver(host::InputType::MouseMove, 110, 310);  // hovering decides nothing
    host::SleepMs(100);
    EXPECT_EQ(ScriptWaitsForInput(), 1);
    Click(110, 210);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "b\nafter\n");
}

TEST(RunnerSelect, TheGameWaitsForInputInItsSelectAndOnceItsScriptEnded) {
    ASSERT_EQ(StartMain({{"main.txt", Chapter("wait 100\n" + kThreeCases)}}), 1);
    host::SleepMs(50);
    EXPECT_EQ(ScriptWaitsForInput(), 0);  // in its wait: time alone moves it on
    host::SleepMs(100);
    EXPECT_EQ(ScriptWaitsForInput(), 1);  // in its select
    FinishMain(true);

    ASSERT_EQ(StartMain({{"main.txt", Chapter("$a = 1;")}}), 1);
    EXPECT_TRUE(host::ThreadJoin(GetScriptSystem().game.thread, 10000));
    EXPECT_EQ(ScriptWaitsForInput(), 1);  // the script ran to its end
    FinishMain();
}

TEST(RunnerSelect, CaseLabelFromAStringVariableAndScopedButtonNames) {
    // A button "picked" stands at the top as well: the case asks only for the one below the scene's scope.
    ASSERT_EQ(StartMain({{"main.txt", Chapter(Button("picked", 100, 100) + "call_scene @->s\n") +
                                          "scene s {\n$name = \"picked\";\n" + Button("picked", 100, 200) +
                                          "select {\n  case $name: { debugmessage by-variable }\n}\n}\n"}}),
              1);
    host::SleepMs(100);
    Click(110, 110);
    host::SleepMs(100);
    EXPECT_EQ(ScriptWaitsForInput(), 1);
    Click(110, 210);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "by-variable\n");
}

TEST(RunnerSelect, BreakInAWhileInsideASelectEndsTheWhile) {
    ASSERT_EQ(StartMain({{"main.txt", Chapter("$i = 0;\n" + Button("a", 100, 100) +
                                              "select {\n  $i = 0;\n"  // every pass over the select runs its body again
                                              "  while ($i < 5) { $i++; if ($i == 2) { break; } }\n"
                                              "  case a: { debugmessage picked }\n}\n")}}),
              1);
    host::SleepMs(100);
    Click(110, 110);
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "picked\n");
    EXPECT_EQ(Number("$i"), 2);
}

TEST(RunnerSelect, BreakInASelectInsideAWhileEndsTheSelect) {
    ScriptResult r = RunMain({{"main.txt", Chapter("$k = 0;\nwhile ($k < 3) {\n  $k++;\n  select {\n    break;\n"
                                                   "    case never: { }\n  }\n  debugmessage after-select\n}\n")}});
    EXPECT_EQ(r.messages, "after-select\nafter-select\nafter-select\n");
}

}  // namespace
}  // namespace hv::test
