// The command word table and the dispatcher's handling of whole statements.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/dispatcher.h"
#include "commands_fixture.h"

namespace {

using hv::test::Number;
using hv::test::RunChapter;

TEST(CommandTable, EveryWordIsKnownOnceAndOnlyBeforeADelimiter) {
    std::set<std::string> words;
    for (const hv::CommandRow& row : hv::kCommandTable) {
        words.insert(row.word);
        EXPECT_EQ(row.length, std::string(row.word).size());
        EXPECT_EQ(hv::MatchCommandWord((std::string(row.word) + "(").c_str()), &row) << row.word;
        EXPECT_EQ(hv::MatchCommandWord((std::string(row.word) + "X(").c_str()), nullptr) << row.word;
    }
    EXPECT_EQ(words.size(), 75u);
    for (const char* tail : {" ", "\t", "\r", "\n", "\x81\x40", "("}) {
        const hv::CommandRow* row = hv::MatchCommandWord((std::string("Wait") + tail + "(1);").c_str());
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->word, "Wait");
    }
    EXPECT_STREQ(hv::MatchCommandWord("WaitKey(1);")->word, "WaitKey");
    EXPECT_EQ(hv::MatchCommandWord("wait(1);"), nullptr);  // the letters are compared exactly
    EXPECT_EQ(hv::MatchCommandWord("Wait"), nullptr);      // the end of the text is no delimiter
}

TEST(CommandDispatch, StatementsAroundCommandsRun) {
    RunChapter(
        // Draw reads no list: what stands before its ';' is passed over.
        "Draw(1, 2); $d = 1;\n"
        // A word of a subsystem not in the engine yet reads its statement and does nothing.
        "SetBacklog(\"text\", NULL, NULL);\n$v = 1;\n"
        "LoadHVT(\"x\");\n$h = 1;\n");
    EXPECT_EQ(Number("$d"), 1);
    EXPECT_EQ(Number("$v"), 1);
    EXPECT_EQ(Number("$h"), 1);
}

TEST(CommandDispatch, AnOverlongListIsPassedOverWithoutRunningItsText) {
    // The quoted text holds what would be a statement; the list is over 511 bytes, so the command is not carried
    // out, and the runner goes on behind the statement's own ';' rather than walking into the text.
    RunChapter("CreateName(\"" + std::string(600, 'x') + " $hit = 1; \");\n$after = 1;\n");
    EXPECT_EQ(Number("$hit"), -12345);
    EXPECT_EQ(Number("$after"), 1);
}

}  // namespace
