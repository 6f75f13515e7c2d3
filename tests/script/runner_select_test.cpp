// select and case: the first case in text order whose button reports a decision runs; break leaves the innermost of
// a while loop and a select.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "runner_harness.h"
#include "scene/match_request.h"
#include "scene/scene_node.h"
#include "script/script_thread.h"

// ---------------------------------------------------------------------------------------------------------------------
// TEST STAND-IN: the buttons' own logic (hit test, looks, focus) is built apart from the scene core. The scene finds
// the case's button node in the context's layer and asks this one, which reports a decision for the nodes whose
// path the test names.
namespace hv {
namespace {
std::mutex g_buttonsMutex;
std::set<std::string> g_decidedButtons;
}  // namespace

int ButtonUpdate(SceneNode* node, MatchRequest*) {
    std::string path = node->name;
    for (const SceneNode* p = node->parent; p && p->parent; p = p->parent) path = std::string(p->name) + "/" + path;
    std::lock_guard<std::mutex> lock(g_buttonsMutex);
    return g_decidedButtons.count(path) ? 1 : 0;
}
}  // namespace hv
// END OF TEST STAND-IN
// ---------------------------------------------------------------------------------------------------------------------

namespace hv::test {
namespace {

void SetDecidedButtons(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(g_buttonsMutex);
    g_decidedButtons = std::set<std::string>(paths.begin(), paths.end());
}

std::string Chapter(const std::string& body) { return "\nchapter main {\n" + body + "\n}\n"; }

// The buttons are the nodes of empty scenes, made by calling them: a scene that runs out keeps its node.
const std::string kButtons = "scene a {\n}\nscene b {\n}\nscene c {\n}\n";
const std::string kThreeCases =
    "call_scene @->a\ncall_scene @->b\ncall_scene @->c\n"
    "select {\n  case a: { debugmessage a }\n  case b: { debugmessage b }\n  case \"c\" { debugmessage c }\n}\n"
    "debugmessage after\n";

TEST(RunnerSelect, OnlyTheFirstDecidedCaseRuns) {
    SetDecidedButtons({"a", "b", "c"});
    ScriptResult r = RunMain({{"main.txt", Chapter(kThreeCases) + kButtons}});
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "a\nafter\n");
}

TEST(RunnerSelect, ACaseWithoutItsButtonNodeNeverDecides) {
    // "a" is decided, but no node of that name stands in the layer: its case passes and the next one decides.
    SetDecidedButtons({"a", "b"});
    ASSERT_EQ(
        StartMain({{"main.txt", Chapter("call_scene @->b\n"
                                        "select {\n  case a: { debugmessage a }\n  case b: { debugmessage b }\n}\n") +
                                    kButtons}}),
        1);
    ScriptResult r = FinishMain();
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "b\n");
}

TEST(RunnerSelect, WaitsUntilABlockEventBringsADecision) {
    SetDecidedButtons({});
    ASSERT_EQ(StartMain({{"main.txt", Chapter(kThreeCases) + kButtons}}), 1);
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes().size(), 3u);  // the three buttons stand; the select waits
    SetDecidedButtons({"b"});
    host::EventSet(GetScriptSystem().game.currentBlock->event);
    ScriptResult r = FinishMain();
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "b\nafter\n");
}

TEST(RunnerSelect, TheGameWaitsForInputInItsSelectAndOnceItsScriptEnded) {
    SetDecidedButtons({});
    ASSERT_EQ(StartMain({{"main.txt", Chapter("wait 100\n" + kThreeCases) + kButtons}}), 1);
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
    // A node "picked" stands at the top as well, undecided: the case fires only by asking for the scoped name.
    SetDecidedButtons({"s/picked"});
    ScriptResult r = RunMain({{"main.txt", Chapter("call_scene @->picked\ncall_scene @->s\n") +
                                               "scene s {\n$name = \"picked\";\ncall_scene @->picked\nselect {\n"
                                               "  case $name: { debugmessage by-variable }\n}\n}\n"
                                               "scene picked {\n}\n"}});
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "by-variable\n");
}

TEST(RunnerSelect, BreakInAWhileInsideASelectEndsTheWhile) {
    SetDecidedButtons({"a"});
    ScriptResult r = RunMain({{"main.txt", Chapter("$i = 0;\ncall_scene @->a\nselect {\n"
                                                   "  while ($i < 5) { $i++; if ($i == 2) { break; } }\n"
                                                   "  case a: { debugmessage picked }\n}\n") +
                                               kButtons}});
    SetDecidedButtons({});
    EXPECT_EQ(r.messages, "picked\n");
    EXPECT_EQ(Number("$i"), 2);
}

TEST(RunnerSelect, BreakInASelectInsideAWhileEndsTheSelect) {
    SetDecidedButtons({});
    ScriptResult r = RunMain({{"main.txt", Chapter("$k = 0;\nwhile ($k < 3) {\n  $k++;\n  select {\n    break;\n"
                                                   "    case never: { }\n  }\n  debugmessage after-select\n}\n")}});
    EXPECT_EQ(r.messages, "after-select\nafter-select\nafter-select\n");
}

}  // namespace
}  // namespace hv::test
