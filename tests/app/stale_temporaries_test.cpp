// A write interrupted by a kill leaves its temporary folder (a full copy of the file) beside the target; the next
// start removes such leftovers below the save folder, and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace {

TEST(StaleTemporaries, TheNextStartRemovesOnlyItsOwnLeftoversBelowTheSaveFolder) {
    namespace fs = std::filesystem;
    std::string dir = hv::test::MakeTempDir();
    // [スクリプト] start=start.txt
    hv::test::WriteFile(dir + "/game/system/System.ini",
                        "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n");
    hv::test::WriteFile(dir + "/game/start.txt", "\nchapter main {\n}\n");
    hv::test::WriteFile(dir + "/steps.in", "quit\n");
    const std::string dead = ".halvorn-tmp-999999999-12";                        // no process has that id
    const std::string live = ".halvorn-tmp-" + std::to_string(getpid()) + "-1";  // this test is still running
    struct Case {
        std::string path;  // a folder holding one file
        bool removed;
    } cases[] = {
        {dir + "/save/common/" + dead, true},
        {dir + "/save/" + dead, true},
        {dir + "/save/0001/" + dead, true},
        {dir + "/save/common/" + live, false},
        {dir + "/save/common/.halvorn-tmp-x", false},
        {dir + "/save/common/.halvorn-tmp-12-", false},
        {dir + "/save/common/halvorn-tmp-999999999-12", false},
        {dir + "/" + dead, false},       // beside the save folder
        {dir + "/game/" + dead, false},  // in the game folder
    };
    for (const Case& c : cases) hv::test::WriteFile(c.path + "/val.qzf", "copy");
    // A link of that name leads elsewhere: neither it nor what it points at is touched.
    hv::test::WriteFile(dir + "/elsewhere/keep.txt", "keep");
    fs::create_directory_symlink(dir + "/elsewhere", dir + "/save/.halvorn-tmp-999999999-13");
    // A file of that name is not a folder the writer makes.
    hv::test::WriteFile(dir + "/save/common/.halvorn-tmp-999999999-14", "file");

    auto r = hv::test::RunHalvorn(
        {"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", dir + "/steps.in", dir + "/game"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::is_symlink(dir + "/save/.halvorn-tmp-999999999-13"));
    EXPECT_TRUE(fs::exists(dir + "/elsewhere/keep.txt"));
    EXPECT_TRUE(fs::is_regular_file(dir + "/save/common/.halvorn-tmp-999999999-14"));
    fs::remove_all(dir);
}

}  // namespace
