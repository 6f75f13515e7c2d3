// select and case: the first case in text order whose button reports a decision runs; break leaves the innermost of
// a while loop and a select.

#include <gtest/gtest.h>

#include "host/host.h"
#include "script/script_thread.h"
#include "test_runner_harness.h"

namespace hv::test {
namespace {

// The chapter is closed here, so further blocks such as a scene must be appended to the result,
// not put into the body.
std::string Chapter(const std::string& body) { return "\nchapter main {\n" + body + "\n}\n"; }

// The labels come in two forms, a bare name with a colon and a quoted name without one.
const std::string kThreeCases =
    "select {\n  case a: { debugmessage a }\n  case b: { debugmessage b }\n  case \"c\" { debugmessage c }\n}\n"
    "debugmessage after\n";

// The decided names are shared by all tests, so each test that sets some empties the set again.
TEST(RunnerSelect, OnlyTheFirstDecidedCaseRuns) {
    SetDecidedButtons({"a", "b", "c"});
    ScriptResult r = RunMain({{"main.txt", Chapter(kThreeCases)}});
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "a\nafter\n");
}

TEST(RunnerSelect, WaitsUntilABlockEventBringsADecision) {
    SetDecidedButtons({});
    ASSERT_EQ(StartMain({{"main.txt", Chapter(kThreeCases)}}), 1);
    host::SleepMs(100);
    // The decision must be in place before the event is set: the event wakes the select to test
    // its buttons again, and without a decision it would go on waiting.
    SetDecidedButtons({"b"});
    host::EventSet(GetScriptSystem().game.currentBlock->event);
    ScriptResult r = FinishMain();
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "b\nafter\n");
}

// The button is tested under the scene's scope plus the variable's value, "s/picked". A decision
// for plain "picked" would not match.
TEST(RunnerSelect, CaseLabelFromAStringVariableAndScopedButtonNames) {
    ClearSceneLog();
    SetDecidedButtons({"s/picked"});
    ScriptResult r = RunMain({{"main.txt", Chapter("call_scene @->s\n") +
                                               "scene s {\n$name = \"picked\";\nselect {\n"
                                               "  case $name: { debugmessage by-variable }\n}\n}\n"}});
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "by-variable\n");
}

// The loop breaks at $i == 2, and the select then still reaches case a. Had break left the select,
// "picked" would be missing.
TEST(RunnerSelect, BreakInAWhileInsideASelectEndsTheWhile) {
    SetDecidedButtons({"a"});
    ScriptResult r = RunMain({{"main.txt", Chapter("$i = 0;\nselect {\n"
                                                   "  while ($i < 5) { $i++; if ($i == 2) { break; } }\n"
                                                   "  case a: { debugmessage picked }\n}\n")}});
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "picked\n");
    EXPECT_EQ(Number("$i"), 2);
}

// No button is decided, so only break can end each select. Had it ended the while instead, no
// "after-select" would appear at all.
TEST(RunnerSelect, BreakInASelectInsideAWhileEndsTheSelect) {
    SetDecidedButtons({});
    ScriptResult r = RunMain({{"main.txt", Chapter("$k = 0;\nwhile ($k < 3) {\n  $k++;\n  select {\n    break;\n"
                                                   "    case never: { }\n  }\n  debugmessage after-select\n}\n")}});
    EXPECT_EQ(r.messages, "after-select\nafter-select\nafter-select\n");
}

}  // namespace
}  // namespace hv::test
