// The expression evaluator over statement texts as the runner hands them over (blanks already dropped).
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "script/expressions.h"
#include "script/variables.h"

namespace hv {
namespace {

class Expressions : public ::testing::Test {
  protected:
    void SetUp() override {
        VarsClearGlobals();
        VarsClearLocals();
    }
    void TearDown() override {
        VarsClearGlobals();
        VarsClearLocals();
    }
    static void Run(const char* statement) { EvaluateExpression(nullptr, nullptr, statement); }
};

// One expression after some set-up statements: its integer result, its result text, and one variable afterwards.
struct Case {
    const char* setup;  // statements separated by ';' (none inside quotes)
    const char* expression;
    int value;
    const char* text;  // expected result text
    const char* var;   // variable to check, or null
    int type;          // its type
    double number;     // its number (type 2)
    const char* str;   // its string (type 1)
};

void RunSetup(const char* setup) {
    std::string all = setup ? setup : "";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string one = all.substr(start, end - start);
        if (!one.empty()) EvaluateExpression(nullptr, nullptr, one.c_str());
        start = end + 1;
    }
}

constexpr int S = kVarString, N = kVarNumber, U = kVarUnset;
const char* const kBase = "$a=5;$b=2;$s=\"abc\"";

const Case kCases[] = {
    // Assignment, arithmetic left to right with no precedence, parentheses.
    {kBase, "$c=$a+$b", 7, "", "$c", N, 7, nullptr},
    {kBase, "$c=$a+$b*2", 14, "", "$c", N, 14, nullptr},
    {kBase, "$c=2+3*4", 20, "", "$c", N, 20, nullptr},
    {kBase, "$c=10-2-3", 5, "", "$c", N, 5, nullptr},
    {kBase, "$c=(2+3)*4", 20, "", "$c", N, 20, nullptr},
    {kBase, "$c=2*(3+4)", 14, "", "$c", N, 14, nullptr},
    {kBase, "$c=1.5*2", 3, "", "$c", N, 3, nullptr},
    {kBase, "$c=0.25+0.5", 0, "", "$c", N, 0.75, nullptr},
    {kBase, "$c=$a", 5, "$a", "$c", N, 5, nullptr},
    {kBase, "$c=$a+1", 6, "$a", "$c", N, 6, nullptr},
    {kBase, "$c=1+$a", 6, "", "$c", N, 6, nullptr},  // a number plus a numeric variable stays a sum
    {kBase, "$c=$a-$b", 3, "", "$c", N, 3, nullptr},
    // Unary operators.
    {kBase, "$c=-5+2", -3, "", "$c", N, -3, nullptr},
    {kBase, "$c=-(2+3)", -5, "", "$c", N, -5, nullptr},
    {kBase, "$c=-$a", -5, "$a", "$c", N, -5, nullptr},
    {kBase, "$c=!0", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=!$a", 0, "$a", "$c", N, 0, nullptr},
    {kBase, "$c=!(1-1)", 1, "", "$c", N, 1, nullptr},
    // Division and remainder, by zero too.
    {kBase, "$c=7/2", 3, "", "$c", N, 3.5, nullptr},
    {kBase, "$c=10/0", 0, "", "$c", N, 0, nullptr},
    {kBase, "$c=10/0+5", 0, "", "$c", N, 0, nullptr},  // the whole level gives 0
    {kBase, "$c=10/(1", 0, "", "$c", N, 0, nullptr},   // missing ')' for '/' gives 0 for the level
    {kBase, "$c=17%5", 2, "", "$c", N, 2, nullptr},
    {kBase, "$c=7.9%2.5", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=17%0", 0, "", "$c", N, 0, nullptr},
    {kBase, "$c=5%0.5", 0, "", "$c", N, 0, nullptr},
    {kBase, "$c=(1+2", 0, "", "$c", N, 0, nullptr},
    // Comparisons take the rest of the level as their right side.
    {kBase, "$c=1+2<4", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=4>1+2", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=$a==5", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=$a!=5", 0, "", "$c", N, 0, nullptr},
    {kBase, "$c=$a<=5", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=$a>=6", 0, "", "$c", N, 0, nullptr},
    {kBase, "$c=$a+1==6", 1, "", "$c", N, 1, nullptr},  // the computed value is compared, not $a
    {kBase, "$c=$a*2==10", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=5.9==5", 1, "", "$c", N, 1, nullptr},
    // Comparison of strings.
    {kBase, "$c=$s==\"abc\"", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=$s==\"abd\"", 0, "", "$c", N, 0, nullptr},
    {kBase, "$c=$s!=\"abd\"", 1, "", "$c", N, 1, nullptr},
    {"$s=\"abc\";$t=\"abc\"", "$c=$s==$t", 1, "", "$c", N, 1, nullptr},
    {kBase, "$c=\"ab\"==\"abc\"", 0, "", "$c", N, 0, nullptr},
    {kBase, "$c=\"12\"==12", 1, "", "$c", N, 1, nullptr},  // a text against a number: its leading digits
    {kBase, "$c=$s==0", 0, "", "$c", N, 0, nullptr},       // a string variable never equals a number
    // Strings and concatenation.
    {kBase, "$t=\"def\"", 0, "def", "$t", S, 0, "def"},
    {kBase, "$t=\"a\\\"b\"", 0, "a\\\"b", "$t", S, 0, "a\\\"b"},  // an escaped quote keeps its backslash
    {kBase, "$t=$s+\"def\"", 0, "abcdef", "$t", S, 0, "abcdef"},
    {kBase, "$t=$s+1", 1, "abc1", "$t", S, 0, "abc1"},
    {kBase, "$t=$s+$a", 5, "abc5", "$t", S, 0, "abc5"},
    {kBase, "$t=$s+$s", 0, "abcabc", "$t", S, 0, "abcabc"},
    {kBase, "$t=$a+\"x\"", 5, "5x", "$t", S, 0, "5x"},
    {kBase, "$t=\"n\"+$a", 5, "n5", "$t", S, 0, "n5"},
    {kBase, "$t=1+\"x\"", 1, "1x", "$t", S, 0, "1x"},
    {kBase, "$t=\"x\"+\"y\"", 0, "xy", "$t", S, 0, "xy"},
    {kBase, "$t=$s", 0, "$s", "$t", S, 0, "abc"},
    {"$n=\"12\";$a=5", "$t=$a+$n", 5, "512", "$t", S, 0, "512"},  // a number and a string join as text
    {"$n=\"12\"", "$t=$n+1", 1, "121", "$t", S, 0, "121"},
    {kBase, "$t=abc", 0, "abc", "$t", S, 0, "abc"},  // a bare word
    // A string becomes a number again when a number is assigned.
    {kBase, "$s=7", 7, "", "$s", N, 7, nullptr},
    // Compound assignment on strings and numbers.
    {kBase, "$s+=\"def\"", 0, "$s", "$s", S, 0, "abcdef"},
    {kBase, "$s.=$a", 0, "$s", "$s", S, 0, "abc5"},  // a variable on the right is appended by value
    {kBase, "$s++", 0, "$s", "$s", S, 0, "abc"},
    {kBase, "$s-=3", 0, "$s", "$s", S, 0, "abc"},
    {kBase, "$a++", 5, "$a", "$a", N, 6, nullptr},
    {kBase, "$a--", 5, "$a", "$a", N, 4, nullptr},
    {kBase, "++$a", 6, "$a", "$a", N, 6, nullptr},
    {kBase, "--$a", 4, "$a", "$a", N, 4, nullptr},
    {kBase, "$a+=3", 8, "$a", "$a", N, 8, nullptr},
    {kBase, "$a-=1+1", 3, "$a", "$a", N, 3, nullptr},  // the rest of the level is the right side
    {kBase, "$a*=2", 10, "$a", "$a", N, 10, nullptr},
    {kBase, "$a/=2", 2, "$a", "$a", N, 2.5, nullptr},
    {kBase, "$a/=0", 5, "$a", "$a", N, 5, nullptr},
    {kBase, "$a%=3", 2, "$a", "$a", N, 2, nullptr},
    {kBase, "$a%=0", 0, "$a", "$a", N, 0, nullptr},  // by 1
    {kBase, "$c=$a++", 5, "$a", "$a", N, 6, nullptr},
    // TRUE and FALSE are values only at the very end of the text.
    {kBase, "$x=TRUE", 1, "", "$x", N, 1, nullptr},
    {kBase, "$x=true", 1, "", "$x", N, 1, nullptr},
    {kBase, "$x=FALSE", 0, "", "$x", N, 0, nullptr},
    {kBase, "$x=!TRUE", 0, "", "$x", N, 0, nullptr},
    {kBase, "$x=(TRUE)", 0, "TRUE", "$x", N, 0, nullptr},
    {kBase, "(TRUE)", 0, "TRUE", nullptr, 0, 0, nullptr},
    // Logic: both sides always evaluated; '=' binds tighter than '&&' and '||'.
    {kBase, "(1&&1)", 1, "", nullptr, 0, 0, nullptr},
    {kBase, "(1&&0)", 0, "", nullptr, 0, 0, nullptr},
    {kBase, "(0||0)", 0, "", nullptr, 0, 0, nullptr},
    {kBase, "(0||2)", 1, "", nullptr, 0, 0, nullptr},
    {kBase, "($a==5&&$b==2)", 1, "", nullptr, 0, 0, nullptr},
    {kBase, "$c=1&&0", 0, "", "$c", N, 1, nullptr},
    {kBase, "$c=0||1", 1, "", "$c", N, 0, nullptr},
    {kBase, "(0&&$a++)", 0, "$a", "$a", N, 6, nullptr},
    // Built-in functions.
    {kBase, "$r=Random(0)", 0, "", "$r", N, 0, nullptr},
    {kBase, "$r=Random(0.5)", 0, "", "$r", N, 0, nullptr},
    {kBase, "$r=Random(1)", 0, "", "$r", N, 0, nullptr},
    {kBase, "$e=!EnableBacklog()", 1, "", "$e", N, 1, nullptr},
    {kBase, "$e=EnableBacklog()", 0, "", "$e", N, 0, nullptr},
    {kBase, "$i=Integer(-3.7)", -3, "", "$i", N, -3, nullptr},
    {kBase, "$i=Integer(3.7)+1", 4, "", "$i", N, 4, nullptr},
    {kBase, "$i=ExistSave(1)", 0, "", "$i", N, 0, nullptr},
    {kBase, "$i=RemainTime(name)", 0, "", "$i", N, 0, nullptr},
    // Texts that are not evaluated are copied back; numbers are evaluated at any length.
    {kBase, "abc", 0, "abc", nullptr, 0, 0, nullptr},
    {kBase, "$a", 0, "$a", "$a", N, 5, nullptr},
    {kBase, "-5", 0, "-5", nullptr, 0, 0, nullptr},
    {kBase, "5", 5, "", nullptr, 0, 0, nullptr},
    {kBase, "(5)", 5, "", nullptr, 0, 0, nullptr},
    {kBase, "$ch", 0, "$ch", "$ch", U, 0, nullptr},  // a case label comes back as the variable's name
    // Globals and locals are different variables.
    {"#g=1;$g=2", "#h=#g+$g", 3, "", "#h", N, 3, nullptr},
};

TEST_F(Expressions, TableOfValuesTextsAndTypes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.setup ? c.setup : "") + " | " + c.expression);
        VarsClearLocals();
        VarsClearGlobals();
        RunSetup(c.setup);
        char out[kExprTextSize];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(EvaluateExpression(out, nullptr, c.expression), c.value);
        EXPECT_STREQ(out, c.text);
        if (c.var == nullptr) continue;
        const VariableSlot* v = VarFind(c.var);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        if (c.type == kVarString) EXPECT_STREQ(v->text, c.str);
        else EXPECT_DOUBLE_EQ(v->number, c.number);
    }
}

TEST_F(Expressions, ShortVariableTextIsNotEvaluatedAndNamingCreatesUnsetNumber) {
    EXPECT_EQ(EvaluateExpression(nullptr, nullptr, "$a"), 0);
    EXPECT_EQ(VarFind("$a"), nullptr);
    Run("#new");
    const VariableSlot* v = VarFind("#new");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, kVarUnset);
    EXPECT_EQ(v->number, 0);
    EXPECT_EQ(VarFind("$new"), nullptr);
}

TEST_F(Expressions, NamesOfUpTo127BytesAreVariables) {
    const std::string fits = "$" + std::string(126, 'n');
    const std::string tooLong = "$" + std::string(127, 'n');
    Run((fits + "=3").c_str());
    ASSERT_NE(VarFind(fits.c_str()), nullptr);
    EXPECT_EQ(VarFind(fits.c_str())->number, 3);
    char out[kExprTextSize];
    EXPECT_EQ(EvaluateExpression(out, nullptr, (tooLong + "=3").c_str()), 3);
    EXPECT_EQ(VarFind(tooLong.c_str()), nullptr);
    // The long name is a bare word: a sum with it is just the number.
    EXPECT_EQ(EvaluateExpression(out, nullptr, ("$c=" + tooLong + "+1").c_str()), 1);
    EXPECT_EQ(VarFind("$c")->number, 1);
}

TEST_F(Expressions, RandomStaysInRangeAndMinusDoesNotNegateIt) {
    bool seen[6] = {};
    for (int i = 0; i < 200; ++i) {
        const int r = EvaluateExpression(nullptr, nullptr, "$r=Random(6)");
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 6);
        seen[r] = true;
        ASSERT_GE(EvaluateExpression(nullptr, nullptr, "$r=-Random(6)"), 0);
    }
    (void)seen;  // reseeding from the clock may repeat values; the range is what matters
}

TEST_F(Expressions, OverlongTextsAreCut) {
    // A literal is cut at 511 bytes, a concatenation stops at 128 characters.
    const std::string longText(600, 'x');
    Run(("$t=\"" + longText + "\"").c_str());
    ASSERT_NE(VarFind("$t"), nullptr);
    EXPECT_EQ(std::string(VarFind("$t")->text), std::string(511, 'x'));
    Run(("$s=\"" + std::string(100, 'y') + "\"").c_str());
    Run("$u=$s+$s");
    EXPECT_EQ(std::string(VarFind("$u")->text), std::string(128, 'y'));
    Run("$s+=$s");
    EXPECT_EQ(std::string(VarFind("$s")->text), std::string(128, 'y'));
    // A double-byte character is never split at the limit.
    Run(("$k=\"" + std::string(127, 'z') + "\"").c_str());
    Run("$k+=\"\x95\x5c\"");
    EXPECT_EQ(std::string(VarFind("$k")->text), std::string(127, 'z'));
    // A result text longer than the out buffer is cut, never written past.
    char out[kExprTextSize];
    EXPECT_EQ(EvaluateExpression(out, nullptr, ("$w=\"" + longText + "\"").c_str()), 0);
    EXPECT_EQ(std::strlen(out), 511u);
    const std::string longWord(2000, 'q');
    EXPECT_EQ(EvaluateExpression(out, nullptr, longWord.c_str()), 0);
    EXPECT_EQ(std::strlen(out), 511u);
}

TEST_F(Expressions, ShiftJisTrailBackslashDoesNotEscapeTheClosingQuote) {
    Run("$t=\"\x95\x5c\"");  // 表
    ASSERT_NE(VarFind("$t"), nullptr);
    EXPECT_STREQ(VarFind("$t")->text, "\x95\x5c");
    Run("$u=\"\x95\x5c\"+\"x\"");
    EXPECT_STREQ(VarFind("$u")->text, "\x95\x5cx");
}

TEST_F(Expressions, DeepNestingEndsWithoutCrashing) {
    const std::string deep = "$c=" + std::string(20000, '(') + "1" + std::string(20000, ')');
    EXPECT_EQ(EvaluateExpression(nullptr, nullptr, deep.c_str()), 0);
    std::string chain = "$c=1";
    for (int i = 0; i < 5000; ++i) chain += "==1";
    EvaluateExpression(nullptr, nullptr, chain.c_str());
    // Moderate nesting still evaluates.
    EXPECT_EQ(EvaluateExpression(nullptr, nullptr, "$c=((((((((((7))))))))))"), 7);
}

TEST_F(Expressions, ReadFileGivesTheFileContent) {
    char dir[] = "/tmp/halvorn-expr-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/note.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("hello", f);
    std::fclose(f);
    // The name is a game resource: below the game folder (the working folder), never by an absolute path.
    const std::string previous = std::filesystem::current_path().string();
    ASSERT_TRUE(host::ChangeDirectory(dir));
    host::ClearPathCache();
    Run("$t=ReadFile(\"note.txt\")");
    ASSERT_NE(VarFind("$t"), nullptr);
    EXPECT_STREQ(VarFind("$t")->text, "hello");
    Run(("$u=ReadFile(\"" + path + "\")").c_str());
    ASSERT_NE(VarFind("$u"), nullptr);
    EXPECT_STREQ(VarFind("$u")->text, "");
    host::ChangeDirectory(previous.c_str());
    host::ClearPathCache();
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace hv
