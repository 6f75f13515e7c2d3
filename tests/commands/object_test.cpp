// Object and animation commands: what reaches the scene operations, and the commands that do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/threads.h"
#include "host/host.h"
#include "scene/scene_node.h"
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

// What each node's animator blocks hold: the arguments as the starters took them.
std::string Blocks(const char* path) {
    hv::ScopedLock lock(hv::SceneLock);
    const hv::SceneNode* n = hv::FindNodeByPath(hv::LayerFirstNode(hv::GetScriptSystem().game.layerId), path);
    if (!n) return "none";
    char text[512];
    std::snprintf(text, sizeof text, "move %d %d,%d,%d %s [%s] fade %d %d zoom %d %d,%d rotate %d %d,%d,%d",
                  n->move.durationMs, n->move.targetX, n->move.targetY, n->move.targetZ, n->move.tempoName,
                  n->move.pointList ? n->move.pointList : "", n->fade.durationMs, n->fade.targetOpacity,
                  n->zoom.durationMs, n->zoom.targetX, n->zoom.targetY, n->rotate.durationMs, n->rotate.targetX,
                  n->rotate.targetY, n->rotate.targetZ);
    std::string out = text;
    if (n->shakeSlot != hv::NodeStateIdle) {
        std::snprintf(text, sizeof text, " shake %d %d,%d %d,%d %d", n->shake.durationMs, n->shake.startAmplitudeX,
                      n->shake.startAmplitudeY, n->shake.endAmplitudeX, n->shake.endAmplitudeY, n->shake.periodMs);
        out += text;
    }
    if (n->drawSlot == hv::NodeStateErase) out += " erased";
    return out;
}

TEST(ObjectCommands, ArgumentsReachTheOperations) {
    const std::string main = hv::test::Chapter(
        "CreateColor(\"a\", 1, 0, 0, 10, 10, #FF0000);\n"
        "CreateColor(\"b\", 1, 0, 0, 10, 10, #00FF00);\n"
        "CreateColor(\"c\", 1, 0, 0, 10, 10, #00FF00);\n"
        "CreateColor(\"d\", 1, 0, 0, 10, 10, #00FF00);\n"
        "$t = 500;\n"
        "Move(\"a\", $t, 100, -20, EASE, FALSE);\n"  // the variable is substituted before the number test
        "Move(\"a\", 1.5e3, 1, 1);\n"                // a time that is no number: nothing
        "Fade(\"*\", 1.5e3, 500);\n"                 // Fade converts it: 1 ms
        "MoveCamera(\"b\", 300, 1, 2, 3, LINEAR);\n"
        "BezierMove(\"c\", 200, (0,0){10,10}{10,10}(20,0), T2, FALSE);\n"
        "Zoom(\"b\", 100, 2000, 500);\n"
        "Rotate(\"b\", 100, 0, 90, 180);\n"
        "Shake(\"d\", 400, 10, 0, -1, 40000, 50);\n"
        "Request(\"d\", \"Erase\");\n"
        "Request(\"a\");\n"
        "Request(\"a\", \"\");\n"
        "Move(\"\", 100, 0, 0);\n"
        "Fade(\"nothing\", 100, 0);\n"
        "Wait(1000);\n");
    ASSERT_EQ(hv::test::StartMain({{"main.txt", main}}), 1);
    host::SleepMs(1);  // every statement has run; no animation has ended yet
    const Log blocks{Blocks("a"), Blocks("b"), Blocks("c"), Blocks("d")};
    hv::test::FinishMain();
    EXPECT_EQ(blocks,
              (Log{"move 500 100,-20,0 EASE [] fade 1 127 zoom 0 0,0 rotate 0 0,0,0",
                   "move 300 1,2,3 LINEAR [] fade 1 127 zoom 100 2000,500 rotate 100 0,90,180",
                   "move 200 20,0,0 T2 [(0,0){10,10}{10,10}(20,0)] fade 1 127 zoom 0 0,0 rotate 0 0,0,0",
                   // x in the high half, y in the low half, each kept within 16 bits; a period of 50 swings
                   // per second is 333 ms
                   "move 0 0,0,0  [] fade 1 127 zoom 0 0,0 rotate 0 0,0,0 shake 400 10,0 -1,32767 333 erased"}));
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
