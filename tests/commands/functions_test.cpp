// Calls of script-defined functions: parameters bound by value and by variable, bindings kept between calls, and
// the calls that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "host/host.h"

namespace {

using hv::test::Number;
using hv::test::Text;
using Log = std::vector<std::string>;

TEST(UserFunctions, ParametersBindValuesAndVariables) {
    // CreateName(b) shows b's binding inside the function as a node name; the nodes are the caller's.
    std::string main = hv::test::Chapter(
        "f(5, \"x\");\n$a1 = #a;\n"
        "f(1.5, \"y\");\n$a2 = #a;\n"
        "f(-3);\n$a3 = #a;\n"  // fewer arguments: b keeps "y"
        "fx(9, \"z\");\n"      // a longer name is no call of f
        "Wait(1000);\n",
        "function f(#a, \"b\") {\nCreateName(b);\n$in = #a;\n}\n");
    ASSERT_EQ(hv::test::StartMain({{"main.txt", main}}), 1);
    host::SleepMs(500);
    Log nodes = hv::test::Nodes();
    hv::test::FinishMain();
    EXPECT_EQ(nodes, (Log{"x by  CreateName(\"x\");", "y by  CreateName(\"y\");"}));
    EXPECT_EQ(Number("$a1"), 5);
    EXPECT_EQ(Text("$a2"), "1.5");  // a point is no number character: the variable becomes a string
    EXPECT_EQ(Number("$a3"), -3);
    EXPECT_EQ(Text("#a"), "-3");
}

TEST(UserFunctions, ARecursiveCallIsRefusedAndTheCallerComesBack) {
    hv::test::RunChapter("r(1);\n$after = 1;\n", "function r(#d) {\n#depth += 1;\nr(2);\n$inner = #d;\n}\n");
    EXPECT_EQ(Number("#depth"), 1);
    EXPECT_EQ(Number("$inner"), 1);  // the refused call bound nothing
    EXPECT_EQ(Number("$after"), 1);
}

TEST(UserFunctions, AnArgumentThatIsItsOwnParameterKeepsItsValue) {
    hv::test::RunChapter("$s = \"hello\";\ng($s);\n$t = $s;\n", "function g($s) {\n$seen = 1;\n}\n");
    EXPECT_EQ(Text("$t"), "hello");
    EXPECT_EQ(Number("$seen"), 1);
}

TEST(UserFunctions, LongValuesAreCutToTheirField) {
    std::string arg(300, 'v');
    std::string main =
        hv::test::Chapter("h(\"" + arg + "\");\nWait(1000);\n", "function h(\"p\") {\nCreateName(p);\n}\n");
    ASSERT_EQ(hv::test::StartMain({{"main.txt", main}}), 1);
    host::SleepMs(500);
    Log nodes = hv::test::Nodes();
    hv::test::FinishMain();
    // 127 bytes of the value are bound, and a name of 127 bytes is a node name.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].substr(0, 128), std::string(127, 'v') + " ");
}

}  // namespace
