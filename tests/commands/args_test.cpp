// The argument reader: the list cut from the statement, the reading modes, escapes, Shift-JIS, substitution and the
// rebuilt statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/command_args.h"
#include "script/context.h"
#include "script/variables.h"

namespace {

using hv::ArgMode;
using Values = std::vector<std::string>;

// Reads one argument per mode letter from the statement's list; "-" stands for none, "!" for a list that failed.
Values Read(const std::string& statement, const char* modes, hv::ScriptBlock* block = nullptr,
            std::string* rebuild = nullptr) {
    const char* p = statement.c_str();
    char buffer[hv::kArgTextSize];
    if (!hv::CmdArgList(&p, buffer)) return {"!"};
    char* at = buffer;
    Values out;
    const size_t n = std::strlen(modes);
    for (size_t i = 0; i < n; ++i) {
        char terminator = rebuild ? (i + 1 == n ? ')' : ',') : 0;
        ArgMode mode = static_cast<ArgMode>(modes[i]);
        const char* v =
            mode == hv::kArgRaw ? hv::CmdRawArg(&at) : hv::CmdNextArg(&at, block, rebuild, terminator, mode);
        out.push_back(v ? v : "-");
    }
    return out;
}

void SetVar(const char* name, double number) { hv::VarSetNumber(hv::VarGetOrCreate(name), number); }
void SetVar(const char* name, const char* text) { hv::VarSetString(hv::VarGetOrCreate(name), text); }

TEST(CommandArgs, ModesQuotesAndBlanks) {
    struct Case {
        const char* statement;
        const char* modes;
        Values expected;
    } cases[] = {
        {"X( \"bg\" , bg2 ,\tname3)", "qqq", {"bg", "bg2", "name3"}},  // a bare name loses its trailing blanks
        {"X( 12 , w )", "pp", {"12 ", "w "}},                          // a plain value keeps them
        {"X(\"a,b\", c)", "qp", {"a,b", "c"}},                         // a quoted comma is no separator
        {"X(1,2,,4,5)", "ppppp", {"1", "2", "-", "4", "5"}},           // an empty argument is none
        {"X(\"\", x)", "qp", {"-", "x"}},
        {"X(\"say \\\"hi\\\"\")", "q", {"say \\\"hi\\\""}},  // escaping backslashes stay in the value
        {"X(\\\"esc\\\", n)", "qp", {"esc", "n"}},           // the escaped form \"...\"
        {"X(\"100\")", "p", {"\"100\""}},                    // plain mode keeps the quotes
        {"X(\x81\x40"
         "a)",
         "p",
         {"a"}},                                                    // a full-width space is one blank
        {"X(a)", "ppp", {"a", "-", "-"}},                           // arguments beyond the list are none
        {"X(0, (1,2){3,4}, t)", "prp", {"0", " (1,2){3,4}", "t"}},  // the point list keeps its leading blank
        {"X(0, (1,2))", "prp", {"0", " (1,2)", "-"}},
        // A trail byte 0x5C is no backslash: the quote after it closes the string, in the list and in the value.
        {"X(\"\x83\x5C\", z)", "qp", {"\x83\x5C", "z"}},
        {"X(\"a;b\", c);", "qp", {"a;b", "c"}},
        {"X(a) junk;", "p", {"a"}},
        {"X;", "p", {"-"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.statement, c.modes), c.expected) << c.statement;
}

TEST(CommandArgs, ListEndsAtTheLastParenthesisBeforeTheStatementsSemicolon) {
    const char* s = "Wait(f(1)) ;next";
    const char* p = s;
    char buffer[hv::kArgTextSize];
    ASSERT_EQ(hv::CmdArgList(&p, buffer), 1);
    EXPECT_STREQ(buffer, "f(1)");
    EXPECT_EQ(p, s + 10);  // behind the closing parenthesis
    // Without parentheses the next statement's list is taken (kept as it stands: scripts may rely on it).
    const char* t = "Draw; Move(\"a\", 1);";
    p = t;
    ASSERT_EQ(hv::CmdArgList(&p, buffer), 1);
    EXPECT_STREQ(buffer, " Move(\"a\", 1");
}

TEST(CommandArgs, ListOf511BytesIsReadAnd512Refused) {
    std::string ok = "X(" + std::string(511, 'a') + ");";
    std::string over = "X(" + std::string(512, 'a') + ");";
    EXPECT_EQ(Read(ok, "p")[0].size(), 511u);
    EXPECT_EQ(Read(over, "p"), Values{"!"});
}

TEST(CommandArgs, VariablesAreSubstitutedWholeOnly) {
    hv::VarsClearGlobals();
    SetVar("#n", 3.9);
    SetVar("#m", -2.5);
    SetVar("#s", "text, with comma");
    SetVar("#big", 1e12);
    EXPECT_EQ(Read("X(#n, #m, #s, #n1, #missing, #big)", "pppppp"),
              (Values{"3", "-2", "text, with comma", "#n1", "#missing", "2147483647"}));
    EXPECT_STREQ(hv::VarFind("#n")->text, "3");   // the number's text is written into the variable
    EXPECT_EQ(Read("X(#s)", "n"), Values{"#s"});  // name mode substitutes nothing
    EXPECT_EQ(Read("X(\"#s\")", "q"), Values{"text, with comma"});
}

TEST(CommandArgs, FunctionParametersGiveTheirBoundValues) {
    hv::VarsClearGlobals();
    SetVar("#a", 5);
    static hv::ScriptBlock f{};
    f.kind = hv::kBlockFunction;
    f.lastParamIndex = 1;
    std::strcpy(f.paramNames[0], "x");
    std::strcpy(f.paramValues[0], "5");
    std::strcpy(f.paramNames[1], "#a");
    std::strcpy(f.paramValues[1], "#a");  // a variable parameter is bound to its own name
    EXPECT_EQ(Read("X(x, x1, #a)", "ppp", &f), (Values{"5", "x1", "5"}));
    f.kind = hv::kBlockCut;  // outside a function block names are names
    EXPECT_EQ(Read("X(x)", "p", &f), Values{"x"});
}

TEST(CommandArgs, RebuildHoldsTheSubstitutedValuesInCanonicalForm) {
    hv::VarsClearGlobals();
    SetVar("#v", 40);
    std::string rebuild = "CreateTexture(";
    Read("CreateTexture( \"bg\" , 100,  #v, 0, \"bg01\");", "qpppq", nullptr, &rebuild);
    EXPECT_EQ(rebuild, "CreateTexture(\"bg\",100,40,0,\"bg01\");");
    rebuild = "CreateTexture(";
    Read("CreateTexture(\"bg\", 100, #v);", "qpppq", nullptr, &rebuild);
    EXPECT_EQ(rebuild, "CreateTexture(\"bg\",100,40,,);");
}

TEST(CommandArgs, Conversions) {
    struct Case {
        const char* text;
        int32_t value;
        bool number;
    } cases[] = {
        {"12", 12, true},
        {" -7x", -7, false},
        {"+3", 3, true},
        {"abc", 0, false},
        {"1.5e3", 1, false},
        {"99999999999", INT32_MAX, true},
        {"-99999999999", INT32_MIN, true},
        {"\"5\"", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hv::ArgToInt(c.text), c.value) << c.text;
        EXPECT_EQ(hv::ArgIsNumber(c.text), c.number) << c.text;
    }
    EXPECT_EQ(hv::ArgToInt(nullptr), 0);
    EXPECT_TRUE(hv::ArgIsWord("true", "TRUE"));
    EXPECT_FALSE(hv::ArgIsWord("TRUEX", "TRUE"));
    EXPECT_TRUE(hv::ArgStartsWithWord("nullx", "NULL"));
    EXPECT_EQ(hv::SaturatingTruncate(0.0 / 0.0), 0);
}

}  // namespace
