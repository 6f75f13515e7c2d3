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

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

TEST(ObjectCommands, NodesMoveAndFadeToTheirEnds) {
    hv::test::ScriptResult r = hv::test::RunChapter(
        "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\n"
        "CreateColor(\"a\", 1, 0, 0, 20, 20, #FF0000);\n"
        "CreateColor(\"b\", 1, 200, 200, 20, 20, #FFFFFF);\n"
        "CreateColor(\"c\", 1, 400, 400, 20, 20, #00FF00);\n"
        "$t = 500;\n"
        "Move(\"a\", $t, 100, 50, NULL, TRUE);\n"  // the variable is substituted before the number test
        "Move(\"c\", 1.5e3, 0, 0, NULL, TRUE);\n"  // a time that is no number: nothing moves
        "Fade(\"b\", 300, 500, NULL, TRUE);\n"
        "Wait(50);\n");
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(5, 5)), 0u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(100, 50)), 0xFF0000u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(119, 69)), 0xFF0000u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(120, 70)), 0u);
    // Opacity 500 of 1000 is 127 of 255: white over black gives 255 * 127 >> 8 in each channel.
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(210, 210)), 0x7E7E7Eu);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(410, 410)), 0x00FF00u);
    EXPECT_GE(r.elapsedMs, 800u);  // both waits waited for their action
}

TEST(ObjectCommands, AShakeEndsWhereItBeganAndItsWaitLastsAsLongAsIt) {
    hv::test::ScriptResult r = hv::test::RunChapter(
        "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\n"
        "CreateColor(\"s\", 1, 600, 10, 20, 20, #0000FF);\n"
        "Shake(\"s\", 300, 10, 0, 0, 0, 50);\n"  // no wait word: goes on at once
        "WaitShake(\"s\");\n"
        "Wait(50);\n");
    EXPECT_GE(r.elapsedMs, 300u + 50u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(600, 10)), 0x0000FFu);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(619, 29)), 0x0000FFu);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(599, 10)), 0u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(620, 10)), 0u);
}

TEST(ObjectCommands, ActionWaitsEndWithTheirTimeOutOrTheirAction) {
    struct Case {
        const char* wait;
        uint32_t atLeast, atMost;
    } cases[] = {
        {"WaitMove(\"a\", 300);", 300, 400},      {"WaitMove(\"a\");", 1000, 1100},
        {"WaitMove(\"a\", NULL);", 1000, 1100},   {"WaitFade(\"a\", TRUE);", 0, 0},  // no fade runs
        {"WaitAction(\"a\", TRUE);", 1000, 1100},
    };
    for (const Case& c : cases) {
        hv::test::ScriptResult r = hv::test::RunChapter(
            "CreateColor(\"a\", 1, 0, 0, 20, 20, #FF0000);\n"
            "Move(\"a\", 1000, 500, 0);\n" +
            std::string(c.wait));
        EXPECT_GE(r.elapsedMs, c.atLeast) << c.wait;
        EXPECT_LE(r.elapsedMs, c.atMost) << c.wait;
    }
}

TEST(ObjectCommands, RequestWordsReachTheNodes) {
    hv::test::RunChapter(
        "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\n"
        "CreateColor(\"a\", 1, 10, 10, 20, 20, #FF0000);\n"
        "CreateColor(\"b\", 1, 50, 10, 20, 20, #FF0000);\n"
        "Request(\"a\", \"Erase\");\n"
        "Request(\"b\");\n"  // no word: nothing
        "Request(\"b\", \"\");\n"
        "Wait(50);\n");
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(15, 15)), 0u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(55, 15)), 0xFF0000u);
}

TEST(ObjectCommands, DeleteRemovesTheNodesAndTheirChildren) {
    std::string main = hv::test::Chapter(
        "CreateName(\"g\");\nCreateColor(\"g/a\", 1, 0, 0, 10, 10, #FF0000);\nCreateName(\"h\");\n"
        "Delete(\"g\");\nFade(\"g/a\", 0, 0);\nWait(1000);\n");
    ASSERT_EQ(hv::test::StartMain({{"main.txt", main}}), 1);
    host::SleepMs(500);
    Log nodes = hv::test::Nodes();
    hv::test::FinishMain();
    EXPECT_EQ(nodes, Log{"h by  CreateName(\"h\");"});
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
