// The input file's idle step against the game's script: it returns once the script waits in a select or has ended,
// not at the first quiet frame while the script still runs.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

TEST(Idle, WaitsForTheScriptToWaitForInput) {
    struct Case {
        const char* what;
        std::string main;  // the body of chapter main
        std::string out;
    } cases[] = {
        // No button logic decides a case yet: the select waits for input for good, with $x as it was set before.
        {"select", "$x = 1;\nwait 1000\n$x = 2;\ncall_scene @->b\nselect {\n  case b: { $x = 3; }\n}\n$x = 4;\n",
         "$x=2\n"},
        {"ended", "$x = 1;\nwait 1000\n$x = 5;\n", "$x=5\n"},
    };
    for (const Case& c : cases) {
        std::string dir = hv::test::MakeTempDir();
        // [スクリプト] start=start.txt
        hv::test::WriteFile(dir + "/game/system/System.ini",
                            "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n");
        hv::test::WriteFile(dir + "/game/start.txt", "\nchapter main {\n" + c.main + "}\nscene b {\n}\n");
        hv::test::WriteFile(dir + "/steps.in", "idle\nprint $x\nquit\n");
        // A runtime folder of its own: the instance lock of another program run at the same time is not this one's.
        auto r = hv::test::RunHalvorn(
            {"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", dir + "/steps.in", dir + "/game"},
            "", {"XDG_RUNTIME_DIR=" + dir});
        EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

}  // namespace
