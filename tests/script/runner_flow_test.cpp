// Control flow, waits and debug messages of the block runner, run to the end on the virtual clock.

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "runner_harness.h"

namespace hv::test {
namespace {

ScriptResult RunChapter(const std::string& body) {
    return RunMain({{"main.txt", "\nchapter main {\n" + body + "\n}\n"}});
}

TEST(RunnerFlow, DebugMessagesAppearInOrder) {
    ScriptResult r = RunChapter("debugmessage first\n$a = 2 + 3;\ndebugmessage second;\n");
    ASSERT_EQ(r.started, 1);
    EXPECT_EQ(r.messages, "first\nsecond\n");
    EXPECT_EQ(Number("$a"), 5);
}

TEST(RunnerFlow, WhileLoopCountsAndBreakLeaves) {
    ScriptResult r = RunChapter(
        "$i = 0;\n$sum = 0;\n"
        "while ($i < 10) {\n  $i++;\n  $sum = $sum + $i;\n}\n"
        "$j = 0;\n"
        "while (1) {\n  $j++;\n  if ($j == 4) {\n    break;\n  }\n}\n"
        "debugmessage done\n");
    ASSERT_EQ(r.started, 1);
    EXPECT_EQ(Number("$i"), 10);
    EXPECT_EQ(Number("$sum"), 55);
    EXPECT_EQ(Number("$j"), 4);
    EXPECT_EQ(r.messages, "done\n");
}

TEST(RunnerFlow, WhileConditionRunsOnceOnEntryAndOncePerPass) {
    // The condition increments: once on entry and once per further pass, the last one false.
    ScriptResult r = RunChapter("$n = 0;\n$k = 0;\nwhile ($n++ < 3) {\n  $k++;\n}\n");
    ASSERT_EQ(r.started, 1);
    EXPECT_EQ(Number("$k"), 3);
    EXPECT_EQ(Number("$n"), 4);
}

TEST(RunnerFlow, IfElseIfElseChains) {
    struct Case {
        int value;
        const char* expected;
    } cases[] = {{1, "one\n"}, {2, "two\n"}, {3, "other\n"}};
    for (const Case& c : cases) {
        ScriptResult r = RunChapter("$v = " + std::to_string(c.value) +
                                    ";\n"
                                    "if ($v == 1) {\n  debugmessage one\n} else if ($v == 2) {\n  debugmessage two\n"
                                    "} else {\n  debugmessage other\n}\n");
        ASSERT_EQ(r.started, 1);
        EXPECT_EQ(r.messages, c.expected) << c.value;
    }
}

TEST(RunnerFlow, FalseIfWithoutElseGoesOnBehindItsTruePart) {
    ScriptResult r = RunChapter("if (0) {\n  debugmessage never\n}\ndebugmessage after\n");
    EXPECT_EQ(r.messages, "after\n");
}

TEST(RunnerFlow, FalseInnerIfNeverTakesTheElseOfAnOuterIf) {
    ScriptResult r = RunChapter(
        "if (1) {\n  if (0) {\n    debugmessage inner\n  }\n} else {\n  debugmessage outer-else\n}\n"
        "debugmessage end\n");
    EXPECT_EQ(r.messages, "end\n");
}

TEST(RunnerFlow, CommentAfterExpressionEndsTheStatement) {
    ScriptResult r = RunChapter("$a = 10 // ten\n$b = 7 /* seven */\n$c = 8/2;\n");
    EXPECT_EQ(Number("$a"), 10);
    EXPECT_EQ(Number("$b"), 7);
    EXPECT_EQ(Number("$c"), 4);
}

TEST(RunnerFlow, TrueInsideAnIfConditionIsABareWord) {
    // The condition is evaluated in its parentheses, where TRUE is not the last word of the text: it counts 0.
    // Scripts rely on this; an assignment at the end of a statement takes it as 1.
    ScriptResult r = RunChapter("if (TRUE) {\n  debugmessage true\n} else {\n  debugmessage false\n}\n$t = TRUE\n");
    EXPECT_EQ(r.messages, "false\n");
    EXPECT_EQ(Number("$t"), 1);
}

TEST(RunnerFlow, NestedDefinitionsAndPreformattedTextAreJumpedOver) {
    ScriptResult r = RunChapter(
        "debugmessage a\n scene inner {\n  debugmessage inner\n}\n"
        "<PRE t>\n[x] $never = 1; debugmessage pre\n</PRE>\ndebugmessage b\n");
    EXPECT_EQ(r.messages, "a\nb\n");
    EXPECT_EQ(Number("$never"), -12345);
}

TEST(RunnerFlow, ReturnEndsTheBlock) {
    ScriptResult r = RunChapter("debugmessage a\nreturn;\ndebugmessage b\n");
    EXPECT_EQ(r.messages, "a\n");
}

TEST(RunnerFlow, StringWithBackslashTrailByteKeepsItsClosingQuote) {
    // 0x95 0x5C is one double-byte character whose trail byte is a backslash; the quote after it closes the string.
    ScriptResult r = RunChapter("$s = \"\x95\x5C\";\n$t = 1;\n");
    EXPECT_EQ(Text("$s"), "\x95\x5C");
    EXPECT_EQ(Number("$t"), 1);
}

TEST(RunnerFlow, WaitScalesWithPlaySpeedOnTheVirtualClock) {
    struct Case {
        int speedIndex;
        const char* statement;
        uint32_t expectedMs;
    } cases[] = {
        {3, "wait 500", 500}, {5, "wait 500", 250}, {3, "wait 500;", 500}, {3, "wait abc", 0}, {1, "wait 300", 600},
    };
    for (const Case& c : cases) {
        g_engine.playSpeedIndex = c.speedIndex;
        ScriptResult r = RunChapter(std::string(c.statement) + "\ndebugmessage waited\n");
        EXPECT_EQ(r.elapsedMs, c.expectedMs) << c.statement << " at speed " << c.speedIndex;
        EXPECT_EQ(r.messages, "waited\n");
    }
    g_engine.playSpeedIndex = kSpeedIndexDefault;
}

TEST(RunnerFlow, UnknownStatementsArePassedOver) {
    ScriptResult r = RunChapter("CreateTexture(\"bg\", \"x.png\");\nSomething unknown here;\n$z = 3;\n");
    EXPECT_EQ(Number("$z"), 3);
}

}  // namespace
}  // namespace hv::test
