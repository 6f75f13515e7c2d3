// The command line of the program.
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

using hv::test::RunHalvorn;

// Requested text goes to standard output with exit code 0, while a rejected command line exits
// with 2 and puts the usage on standard error.
TEST(CommandLine, HelpVersionAndBadUsage) {
    auto help = RunHalvorn({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: halvorn"), std::string::npos);

    auto version = RunHalvorn({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind from position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(version.out.rfind("halvorn ", 0), 0u);

    struct Case {
        std::vector<std::string> args;
    };
    // Keep each list non-empty: the failure messages below read args[0].
    const Case bad[] = {
        {{"--no-such-option"}},
        {{"--answer", "maybe"}},
        {{"--virtual-clock"}},  // needs --headless
        {{"--input"}},          // needs a value
        {{"--headless", "a", "b"}},
    };
    for (const Case& c : bad) {
        auto r = RunHalvorn(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_NE(r.err.find("usage: halvorn"), std::string::npos) << c.args[0];
    }
}

// The arguments are well formed here and the fresh folder is empty, so the exit code is 1, not the
// 2 of bad usage.
TEST(CommandLine, GameFolderWithoutSettingsFails) {
    std::string dir = hv::test::MakeTempDir();
    auto r = RunHalvorn({"--headless", dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("system/System.ini"), std::string::npos);
}

}  // namespace
