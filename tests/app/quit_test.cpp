// Every road out of the program keeps what the game stored in its global variables: the next run finds them.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "run_program.h"

namespace {

TEST(Quit, GlobalsSurviveEveryEnd) {
    struct Case {
        const char* what;
        int signal;  // 0: the input file's quit
    } cases[] = {{"quit", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const Case& c : cases) {
        std::string dir = hv::test::MakeTempDir();
        // [スクリプト] start=start.txt
        hv::test::WriteFile(dir + "/game/system/System.ini",
                            "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n");
        hv::test::WriteFile(dir + "/game/start.txt", "\nchapter main {\n#g = #g + 7;\n}\n");
        hv::test::WriteFile(dir + "/quit.in", "idle\nprint #g\nquit\n");
        // Real time: the program waits for the signal, which the test sends once the first print is out.
        hv::test::WriteFile(dir + "/signal.in", "idle\nprint #g\nwait 600000\n");
        const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir};
        auto args = [&](const char* steps, bool virtualClock) {
            std::vector<std::string> a = {"--headless"};
            if (virtualClock) a.push_back("--virtual-clock");
            for (const std::string& s :
                 {std::string("--save-dir"), dir + "/save", std::string("--input"), dir + "/" + steps, dir + "/game"})
                a.push_back(s);
            return a;
        };
        hv::test::RunResult first =
            c.signal ? hv::test::RunHalvornSignalled(args("signal.in", false), "#g=7\n", c.signal, env)
                     : hv::test::RunHalvorn(args("quit.in", true), "", env);
        EXPECT_EQ(first.exitCode, 0) << c.what << "\n" << first.err;
        EXPECT_EQ(first.out, "#g=7\n") << c.what;
        hv::test::RunResult second = hv::test::RunHalvorn(args("quit.in", true), "", env);
        EXPECT_EQ(second.exitCode, 0) << c.what << "\n" << second.err;
        EXPECT_EQ(second.out, "#g=14\n") << c.what;
    }
}

}  // namespace

namespace {

// Reset restarts the game and Exit ends the program, each after writing the global variables; the statement after
// Exit does not run.
TEST(Quit, ResetRestartsAndExitQuitsWithTheGlobalsWritten) {
    std::string dir = hv::test::MakeTempDir();
    // [スクリプト] start=start.txt
    hv::test::WriteFile(dir + "/game/system/System.ini",
                        "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n");
    hv::test::WriteFile(dir + "/game/start.txt",
                        "\nchapter main {\n#runs = #runs + 1;\nif (#runs < 3) {\n  Reset();\n  #skipped = 1;\n}\n"
                        "#done = #runs;\nExit();\n#after = 1;\n}\n");
    hv::test::WriteFile(dir + "/wait.in", "wait 600000\n");
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir};
    auto args = [&](const char* steps) {
        return std::vector<std::string>{"--headless", "--virtual-clock", "--save-dir", dir + "/save",
                                        "--input",    dir + "/" + steps, dir + "/game"};
    };
    hv::test::RunResult first = hv::test::RunHalvorn(args("wait.in"), "", env);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    hv::test::WriteFile(dir + "/game/start.txt", "\nchapter main {\n}\n");
    hv::test::WriteFile(dir + "/print.in", "idle\nprint #runs\nprint #done\nprint #skipped\nprint #after\nquit\n");
    hv::test::RunResult second = hv::test::RunHalvorn(args("print.in"), "", env);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out.substr(0, second.out.find("#skipped")), "#runs=3\n#done=3\n");
    EXPECT_EQ(second.out.find("#skipped=1"), std::string::npos);
    EXPECT_EQ(second.out.find("#after=1"), std::string::npos);
}

}  // namespace
