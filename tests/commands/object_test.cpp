// Object and animation commands: what reaches the scene operations, and the commands that do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/threads.h"
#include "host/host.h"
#include "script/context.h"
#include "script/runner.h"
#include "script/variables.h"

namespace {

using Log = std::vector<std::string>;

TEST(ObjectCommands, ArgumentsReachTheOperations) {
    hv::test::TakeRequests();
    hv::test::RunChapter(
        "CreateColor(\"a\", 1, 0, 0, 10, 10, #FF0000);\n"
        "CreateColor(\"b\", 1, 0, 0, 10, 10, #00FF00);\n"
        "$t = 500;\n"
        "Move(\"a\", $t, 100, -20, EASE, FALSE);\n"  // the variable is substituted before the number test
        "Move(\"a\", 1.5e3, 1, 1);\n"                // a time that is no number: nothing
        "Fade(\"*\", 1.5e3, 500);\n"                 // Fade converts it: 1 ms
        "MoveCamera(\"b\", 300, 1, 2, 3, LINEAR);\n"
        "BezierMove(\"a\", 200, (0,0){10,10}(20,0), T2, FALSE);\n"
        "Zoom(\"b\", 100, 2000, 500);\n"
        "Rotate(\"b\", 100, 0, 90, 180);\n"
        "Shake(\"a\", 400, 10, 0, -1, 40000, 50);\n"
        "Request(\"a\", \"Erase\");\n"
        "Request(\"a\");\n"
        "Request(\"a\", \"\");\n"
        "Move(\"\", 100, 0, 0);\n"
        "Fade(\"nothing\", 100, 0);\n");
    EXPECT_EQ(hv::test::TakeRequests(),
              (Log{"a move 500 100 -20 - EASE", "a fade 1 500 -", "b fade 1 500 -", "b move 300 1 2 3 LINEAR",
                   "a bezier 200 [ (0,0){10,10}(20,0)] T2", "b zoom 100 2000 500", "b rotate 100 0 90 180",
                   // x in the high half, y in the low half, each kept within 16 bits
                   "a shake 400 000a0000 ffff7fff", "a request Erase"}));
}

TEST(ObjectCommands, DeleteRemovesTheNodesAndTheirChildren) {
    hv::test::TakeRequests();
    std::string main = hv::test::Chapter(
        "CreateName(\"g\");\nCreateColor(\"g/a\", 1, 0, 0, 10, 10, #FF0000);\nCreateName(\"h\");\n"
        "Delete(\"g\");\nFade(\"g/a\", 0, 0);\nWait(1000);\n");
    ASSERT_EQ(hv::test::StartMain({{"main.txt", main}}), 1);
    host::SleepMs(500);
    Log nodes = hv::test::Nodes();
    hv::test::FinishMain();
    EXPECT_EQ(nodes, Log{"h by  CreateName(\"h\");"});
    EXPECT_EQ(hv::test::TakeRequests(), Log{});
}

// A rebuilt statement replays the values the command was given: the node restore runs it without substituting again.
TEST(ObjectCommands, RebuiltStatementsReplayTheirValues) {
    std::string main = hv::test::Chapter(
        "#n = 40;\nCreateColor(\"r\", 1, 0, 0, #n, 10, #FF0000);\nCreateName(\"#nope\");\n"
        // A value brought in by a variable that would read back as two arguments cannot be replayed: refused.
        "$i = \"TRUE,X\";\nCreateWindow(\"w\", 0, 0, 0, 10, 10, $i);\n"
        "Wait(1000);\n");
    ASSERT_EQ(hv::test::StartMain({{"main.txt", main}}), 1);
    host::SleepMs(300);
    Log nodes = hv::test::Nodes();
    EXPECT_EQ(nodes, (Log{"r by  CreateColor(\"r\",1,0,0,40,10,#FF0000);", "#nope by  CreateName(\"#nope\");"}));
    // Replayed after #nope became a variable and #n changed: the same literal values, the same nodes.
    hv::VarSetString(hv::VarGetOrCreate("#nope"), "other");
    hv::VarSetNumber(hv::VarGetOrCreate("#n"), 99);
    hv::ScriptContext* game = &hv::GetScriptSystem().game;
    for (const char* statement : {"CreateColor(\"r\",1,0,0,40,10,#FF0000);", "CreateName(\"#nope\");"}) {
        const char* cursor = statement;
        EXPECT_EQ(hv::RunStatementString("", game, &cursor), 1);
    }
    Log replayed = hv::test::Nodes();
    hv::test::FinishMain();
    std::sort(nodes.begin(), nodes.end());
    std::sort(replayed.begin(), replayed.end());
    EXPECT_EQ(replayed, nodes);
}

}  // namespace
