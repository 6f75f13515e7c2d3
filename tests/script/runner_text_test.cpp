// The runner's text pieces: argument tokens, expression statements and object names, at and beyond their buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner_harness.h"
#include "script/runner.h"

namespace hv::test {
namespace {

TEST(RunnerText, ArgumentTokensAndTheirTrims) {
    struct Case {
        const char* text;
        const char* callToken;
        const char* shiftToken;
        int end;  // offset behind the token and its blanks
    } cases[] = {
        {" name;}\n next", "name", "name;}", 9},
        {"\tfile->label;;\r\nx", "file->label", "file->label;", 16},
        {" a/b/ ", "a/b", "a/b/", 6},
        {" \x81\x40wide\x81\x40rest", "wide", "wide", 9},  // the full-width space is a blank
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        char token[kTokenSize], shift[kTokenSize];
        const char* end;
        ReadArgumentToken(c.text, token, &end);
        std::memcpy(shift, token, sizeof token);
        TrimCallToken(token);
        TrimShiftToken(shift);
        EXPECT_STREQ(token, c.callToken) << c.text;
        EXPECT_STREQ(shift, c.shiftToken) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
    // A token longer than 255 bytes is cut at a character boundary and passed over whole.
    std::string lng = " " + std::string(254, 'a') + "\x95\x5C" + "tail next";
    char token[kTokenSize];
    const char* end;
    ReadArgumentToken(lng.c_str(), token, &end);
    EXPECT_EQ(std::string(token), std::string(254, 'a'));
    EXPECT_STREQ(end, "next");
}

TEST(RunnerText, ResolveObjectName) {
    struct Case {
        const char* name;
        const char* scope;
        int result;
        const char* out;
    } cases[] = {
        {"bg", "scene1", 1, "scene1/bg"},
        {"bg", "", 1, "bg"},
        {"@bg", "scene1", 1, "@bg"},
        {"a/b/c",
         "\x01"
         "base",
         1, "base/c"},
        {"a/b/c", "\x01", 1, "c"},
        {"", "scene1", 0, ""},
    };
    for (const Case& c : cases) {
        char out[kScopeSize];
        EXPECT_EQ(ResolveObjectName(c.name, c.scope, out), c.result) << c.name;
        EXPECT_STREQ(out, c.out) << c.name;
    }
    // A full name of 128 bytes or more does not fit: refused, never cut into another node's name.
    std::string scope(100, 's'), name(26, 'n');
    char out[kScopeSize];
    EXPECT_EQ(ResolveObjectName(name.c_str(), scope.c_str(), out), 1);  // 127 bytes
    name += "n";
    EXPECT_EQ(ResolveObjectName(name.c_str(), scope.c_str(), out), 0);
    EXPECT_STREQ(out, "");
}

TEST(RunnerText, OverlongStatementIsPassedOverWhole) {
    // Beyond 511 bytes the statement is cut for evaluation; its rest must not run as statements of its own.
    std::string filler(600, 'x');
    ScriptResult r = RunMain({{"main.txt", "\nchapter main {\n$s = \"" + filler + " $bad = 1\";\n$after = 1;\n}\n"}});
    ASSERT_EQ(r.started, 1);
    EXPECT_EQ(Number("$after"), 1);
    EXPECT_EQ(Number("$bad"), -12345);
    EXPECT_LE(Text("$s").size(), 511u);
}

TEST(RunnerText, TooLongNamesMakeCallsDoNothing) {
    std::string longFile(300, 'f');
    ScriptResult r = RunMain({{"main.txt", "\nchapter main {\ncall_scene " + longFile + "->x\ncall_chapter " +
                                               longFile + "\ndebugmessage still-here\n}\n"}});
    EXPECT_EQ(r.messages, "still-here\n");
}

}  // namespace
}  // namespace hv::test
