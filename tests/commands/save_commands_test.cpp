// The save, file and system words: slots refused outside 1..9999, loads of empty slots ignored, the mouse position
// and the date into variables, text files written packed and only below the game folder, programs started from the
// program's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "commands_fixture.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "host/host.h"
#include "resources/file_record.h"
#include "runner_harness.h"

namespace {

namespace fs = std::filesystem;

std::string UnpackedText(const std::string& path) {
    hv::FileRecord record;
    std::string out;
    if (!hv::FileOpen(path.c_str(), &record)) return out;
    if (record.loadWhole(&record) && record.data) out.assign(reinterpret_cast<char*>(record.data), record.size);
    hv::FileRelease(&record);
    return out;
}

class SaveCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        hv::test::EnsureScriptEngine();
        char tmpl[] = "/tmp/halvorn-words-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::snprintf(hv::g_settings.saveRoot, sizeof hv::g_settings.saveRoot, "%s", root_.c_str());
    }
    void TearDown() override {
        hv::g_settings.saveRoot[0] = '\0';
        fs::remove_all(root_);
        host::ClearPathCache();
    }
    std::string root_;
};

TEST_F(SaveCommands, SlotsOutsideTheirRangeAndEmptySlotsAreRefused) {
    ASSERT_EQ(hv::test::StartMain({{"main.txt", hv::test::Chapter("Wait(10);\n"
                                                                  "Save(0);\nSave(10000);\nSave(-5);\n"
                                                                  "DeleteSaveFile(10000);\n"
                                                                  "Load(5);\nLoad(0);\nLoad(10000);\n"
                                                                  "#state = 1;\n")}}),
              1);
    hv::g_engine.savingEnabled = 1;
    hv::test::FinishMain();
    EXPECT_EQ(hv::test::Number("#state"), 1);  // the script went on: no load was asked for
    EXPECT_EQ(hv::g_engine.runState, hv::kRunStateRunning);
    // No slot folder for 0, 10000 or -5.
    for (const char* folder : {"0000", "10000", "-005", "0005"})
        EXPECT_FALSE(fs::exists(root_ + "/" + folder)) << folder;
}

TEST_F(SaveCommands, CursorPositionAndDateTimeSetNumbersOfNamedVariables) {
    hv::test::RunChapter(
        "$my = \"text\";\n"
        "CursorPosition(#mx, $my);\n"
        "CursorPosition(mx, #z);\n"
        "DateTime(#y, #mo, #d, #h, #mi, #s);\n"
        "DateTime(year);\n");
    const host::TimeOfDay t = host::LocalTimeOfDay();
    EXPECT_GE(hv::test::Number("#mx"), 0);
    EXPECT_GE(hv::test::Number("$my"), 0);
    EXPECT_EQ(hv::test::Text("$my"), "text");  // the number is set, the text left as it was
    EXPECT_GE(hv::test::Number("#z"), 0);
    EXPECT_EQ(hv::test::Number("mx"), -12345);  // a name without # or $ names nothing
    EXPECT_EQ(hv::test::Number("year"), -12345);
    EXPECT_EQ(hv::test::Number("#y"), t.year);
    EXPECT_EQ(hv::test::Number("#mo"), t.month);
    EXPECT_EQ(hv::test::Number("#d"), t.day);
    EXPECT_EQ(hv::test::Number("#h"), t.hour);
    EXPECT_GE(hv::test::Number("#s"), 0);
    EXPECT_LE(hv::test::Number("#s"), 60);
}

TEST_F(SaveCommands, WriteFileWritesAPackedFileBelowTheGameFolderOnly) {
    hv::test::RunChapter(
        "WriteFile(\"out.txt\", \"0123456789\");\n"
        "WriteFile(\"sub/empty.txt\");\n"
        "WriteFile(\"../escape.txt\", \"x\");\n"
        "WriteFile(\"/tmp/halvorn-absolute-write.txt\", \"x\");\n");
    const std::string game = fs::current_path().string();
    EXPECT_EQ(UnpackedText(game + "/out.txt"), "0123456789");
    EXPECT_FALSE(fs::exists(game + "/../escape.txt"));
    EXPECT_FALSE(fs::exists("/tmp/halvorn-absolute-write.txt"));
}

// A program below the program's folder starts in its own folder; a path that climbs out of it starts nothing.
TEST_F(SaveCommands, SystemStartsProgramsBelowTheProgramFolder) {
    const std::string program = fs::read_symlink("/proc/self/exe").parent_path().string();
    const std::string folder = program + "/system-probe-" + std::to_string(getpid());
    fs::create_directories(folder);
    for (const char* name : {"run", "climb", "bare"}) {
        std::ofstream script(folder + "/" + name + ".sh");
        script << "#!/bin/sh\ntouch " << name << "\n";
        script.close();
        fs::permissions(folder + "/" + name + ".sh", fs::perms::owner_all);
    }
    const std::string rel = fs::path(folder).filename().string();
    const std::string up = "../" + fs::path(program).filename().string() + "/" + rel;
    hv::test::RunChapter("System(\"OPEN:" + up + "/climb.sh\", \"\", \"\");\n" +  // climbs out: refused
                         "System(\"" + rel + "/bare.sh\", \"\", \"\");\n" +       // no OPEN: nothing
                         "System(\"OPEN:" + rel + "/run.sh\", \"\", \"\");\n");
    // The program runs on its own; its mark shows once it has (a bounded look, not a timing).
    bool ran = false;
    for (int i = 0; i < 500 && !ran; ++i) {
        ran = fs::exists(folder + "/run");
        if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ran);
    EXPECT_FALSE(fs::exists(folder + "/climb"));
    EXPECT_FALSE(fs::exists(folder + "/bare"));
    fs::remove_all(folder);
}

}  // namespace
