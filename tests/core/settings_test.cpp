/*
 * Checks how the INI text becomes hv::g_settings, engine flags and #SYSTEM variables, and how the
 * save folder is chosen and created. Two groups of plain tests cover the path builders and the
 * data path prefix; the rest use a fixture, because a load reads and writes global state, the
 * environment and the working directory. Within a test the order matters: variables, run state and
 * overrides must be set before the load that should see them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/variables.h"
#include "core_test_support.h"
#include "host/host.h"

namespace {

TEST(SafeFolderName, OneSafeComponentPerProductString) {
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"Maker", "Maker"},
        {"Game Name 2", "Game Name 2"},
        {"a/b\\c:d", "a_b_c_d"},
        {".", "_."},
        {"..", "_.."},
        {"...", "_..."},
        {".hidden", ".hidden"},
        {"\x01x\x7F", "_x_"},
        {"\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x83\x74\x83\x67"},  // a trail byte 0x5C stays inside its character
        {"a\x83", "a_"},                                           // a lead byte without a trail byte
        {"\x83\x0A", "__"},
        {std::string(300, 'x'), std::string(127, 'x')},
    };
    for (const Case& c : cases) {
        char out[600];
        EXPECT_EQ(hv::SafeFolderName(c.in.c_str(), out, sizeof out), 1) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    // 100 two-byte characters are 200 bytes. The limit of 127 would split the 64th character, so
    // 63 whole ones remain, 126 bytes.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\x82\xA0";
    char out[600];
    hv::SafeFolderName(wide.c_str(), out, sizeof out);
    EXPECT_EQ(std::strlen(out), 126u);  // cut between characters, never inside one
    EXPECT_EQ(hv::SafeFolderName("", out, sizeof out), 0);
    EXPECT_EQ(hv::SafeFolderName(nullptr, out, sizeof out), 0);
}

// Each product string is cleaned on its own before joining, so separators inside one cannot add a
// level. The long base has 241 characters and the three parts add 19; the 260 characters and their
// NUL do not fit.
TEST(BuildSaveRoot, FromProductStrings) {
    char out[hv::kPathSize];
    EXPECT_EQ(hv::BuildSaveRoot("/home/u/.local/share", "Bland", "Name", "1.0", out, sizeof out), 1);
    EXPECT_STREQ(out, "/home/u/.local/share/Bland/Name/1.0");
    EXPECT_EQ(hv::BuildSaveRoot("/d", "..", "a/../b", "v", out, sizeof out), 1);
    EXPECT_STREQ(out, "/d/_../a_.._b/v");
    EXPECT_EQ(hv::BuildSaveRoot("/d", "b", "n", "", out, sizeof out), 0);
    std::string base = "/" + std::string(240, 'd');
    EXPECT_EQ(hv::BuildSaveRoot(base.c_str(), "bland", "name", "version", out, sizeof out), 0);  // refused, not cut
    EXPECT_STREQ(out, "");
}

// Gives each test fresh globals and its own data, home and game folders. The working directory and
// environment belong to the whole process, so TearDown must put them back or later tests would run
// in the wrong place.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hv::test::ResetVariables();
        hv::test::FailGlobalVariablesLoad(false);
        hv::EngineStateReset();
        // With this value the save root comes from the product strings; OlderSystemsUseThePathKey
        // sets 320 to get the other branch. It is assigned after EngineStateReset so that the
        // reset cannot overwrite it.
        hv::g_engine.osCode = 0xFFFF;
        hv::g_settings = hv::SystemSettings{};
        hv::SetSaveDirOverride("");
        data_ = hv::test::FreshDir("data");
        hv::test::IsolateUserFolders(hv::test::FreshDir("home"));
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        previousDir_ = std::filesystem::current_path();
        std::filesystem::current_path(hv::test::FreshDir("game"));  // ".\\save" lands here
    }
    void TearDown() override {
        hv::SetSaveDirOverride("");
        std::filesystem::current_path(previousDir_);
        hv::test::RestoreUserFolders();
    }
    std::string data_;
    std::filesystem::path previousDir_;
};

const std::string kProduct =
    "[\x83v\x83\x8D\x83_\x83N\x83g]\r\nbland=Maker\r\nname=Tale\r\nversion=1.0\r\n";  // プロダクト

// Empty text takes the place of a missing file. The load also publishes the values as #SYSTEM
// variables, so both copies are checked.
TEST_F(SettingsTest, MissingFileGivesEveryDefault) {
    ASSERT_EQ(hv::LoadSystemIniFromText(""), 1);
    const hv::SystemSettings& s = hv::g_settings;
    EXPECT_STREQ(s.fontFace, hv::kDefaultFontFace);
    EXPECT_EQ(s.fontSize, 16);
    EXPECT_EQ(s.fontWeight, 400);
    EXPECT_EQ(s.fontColour, 0xFFFFFFu);
    EXPECT_EQ(s.fontOutlineColour, 0u);
    EXPECT_EQ(s.bgmVolume, 1000);
    EXPECT_EQ(s.bgmOn, 1);
    EXPECT_EQ(s.seFrequency, 1000);
    EXPECT_STREQ(s.voiceFolder, "voice/");
    EXPECT_STREQ(s.startScript, "");
    EXPECT_STREQ(s.saveRoot, ".\\save");  // no product strings
    EXPECT_EQ(hv::g_engine.savingEnabled, 1);
    EXPECT_EQ(s.otherVoicesOn, 1);
    ASSERT_NE(hv::VarFind("#SYSTEM_sound_bgm"), nullptr);
    EXPECT_EQ(hv::VarFind("#SYSTEM_sound_volume_voice_default")->number, 1000.0);
    EXPECT_STREQ(hv::VarFind("#SYSTEM_save_path")->text, ".\\save");
}

// The limit is inclusive: exactly 1 MiB is read, one byte more is refused with a message on
// stderr. The old content of text must be gone either way, which is what "stale" is for.
TEST_F(SettingsTest, TheFileIsReadWholeOrNotAtAll) {
    std::filesystem::create_directory("system");
    const struct {
        size_t bytes;
        bool read;
    } cases[] = {{0, true}, {kProduct.size(), true}, {size_t{1} << 20, true}, {(size_t{1} << 20) + 1, false}};
    for (const auto& c : cases) {
        std::string content = kProduct;
        // Pads with semicolons up to the wanted size, or cuts to nothing for the size 0 case.
        content.resize(c.bytes, ';');
        std::ofstream("system/System.ini", std::ios::binary | std::ios::trunc) << content;
        std::string text = "stale";
        testing::internal::CaptureStderr();
        EXPECT_EQ(hv::LoadSettingsText(&text), c.read) << c.bytes;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text, c.read ? content : std::string()) << c.bytes;
        EXPECT_EQ(err.find("larger than 1 MiB") != std::string::npos, !c.read) << err;
    }
}

// A load both computes the root and creates the folders, one level each for bland, name and
// version. In the second text ../../etc becomes .._.._etc, a single folder name.
TEST_F(SettingsTest, SaveRootBelowTheDataFolder) {
    ASSERT_EQ(hv::LoadSystemIniFromText(kProduct.c_str()), 1);
    EXPECT_EQ(std::string(hv::g_settings.saveRoot), data_ + "/Maker/Tale/1.0");
    EXPECT_TRUE(std::filesystem::is_directory(data_ + "/Maker/Tale/1.0"));
    EXPECT_EQ(std::string(hv::VarFind("#SYSTEM_save_path")->text), data_ + "/Maker/Tale/1.0");

    // Unsafe product strings stay one folder each below the data folder.
    std::string unsafe = "[\x83v\x83\x8D\x83_\x83N\x83g]\r\nbland=..\r\nname=../../etc\r\nversion=/\r\n";
    ASSERT_EQ(hv::LoadSystemIniFromText(unsafe.c_str()), 1);
    EXPECT_EQ(std::string(hv::g_settings.saveRoot), data_ + "/_../.._.._etc/_");
    EXPECT_TRUE(std::filesystem::is_directory(data_ + "/_../.._.._etc/_"));
}

// The 250-character folder alone nearly fills the path, so adding the product folders overflows
// it. A cut path would still begin with the first 100 characters of longData, hence the search for
// them.
TEST_F(SettingsTest, SaveRootThatDoesNotFitIsRefused) {
    std::string longData = data_ + "/" + std::string(250, 'd');
    setenv("XDG_DATA_HOME", longData.c_str(), 1);
    ASSERT_EQ(hv::LoadSystemIniFromText(kProduct.c_str()), 1);
    std::string root = hv::g_settings.saveRoot;
    EXPECT_LT(root.size(), 260u);
    EXPECT_EQ(root.find(longData.substr(0, 100)), std::string::npos);  // another folder, not a cut one
    EXPECT_FALSE(root.empty());
}

// The override is used as it stands, with no product folders below it. One that is too long is
// ignored, and the root falls back to the product strings.
TEST_F(SettingsTest, SaveDirOverrideReplacesTheRoot) {
    std::string dir = hv::test::FreshDir("override");
    hv::SetSaveDirOverride(dir);
    ASSERT_EQ(hv::LoadSystemIniFromText(kProduct.c_str()), 1);
    EXPECT_EQ(std::string(hv::g_settings.saveRoot), dir);
    hv::SetSaveDirOverride("/" + std::string(300, 'o'));  // too long: not used
    ASSERT_EQ(hv::LoadSystemIniFromText(kProduct.c_str()), 1);
    EXPECT_EQ(std::string(hv::g_settings.saveRoot), data_ + "/Maker/Tale/1.0");
}

// Saving is on only when the value is exactly the word true in any letter case; TRUE1 turns it
// off. Without the key the flag keeps its earlier value, so each case sets it first.
TEST_F(SettingsTest, SaveEnable) {
    const std::string save = "[\x83Z\x81[\x83u]\r\n";  // セーブ
    struct {
        std::string body;
        int before;
        int after;
    } const cases[] = {
        {"enable = true \r\n", 0, 1}, {"enable=TRUE1\r\n", 1, 0}, {"enable=false\r\n", 1, 0},
        {"other=1\r\n", 0, 0},        {"other=1\r\n", 1, 1},      {"enable=tRuE\r\n", 0, 1},
    };
    for (const auto& c : cases) {
        hv::g_engine.savingEnabled = c.before;
        ASSERT_EQ(hv::LoadSystemIniFromText((save + c.body).c_str()), 1);
        EXPECT_EQ(hv::g_engine.savingEnabled, c.after) << c.body;
    }
}

// The path key wins here even though the product strings are present as well.
TEST_F(SettingsTest, OlderSystemsUseThePathKey) {
    hv::g_engine.osCode = 320;
    ASSERT_EQ(hv::LoadSystemIniFromText((kProduct + "[\x83Z\x81[\x83u]\r\npath=" + data_ + "/mine\r\n").c_str()), 1);
    EXPECT_EQ(std::string(hv::g_settings.saveRoot), data_ + "/mine");
}

// A load that follows the running state keeps the product strings and a non-empty start script,
// even when the new text lacks or changes them. After the system script state both are read
// afresh, so the missing product section empties bland. No first.txt is created: the start name is
// taken without looking for the file, unlike the menu and save scripts.
TEST_F(SettingsTest, RestartFromRunningKeepsProductAndScripts) {
    ASSERT_EQ(hv::LoadSystemIniFromText((kProduct + "[\x83X\x83N\x83\x8A\x83v\x83g]\r\nstart=first.txt\r\n").c_str()),
              1);
    EXPECT_STREQ(hv::g_settings.startScript, "first.txt");
    hv::SetDataPathPrefix("data/");
    hv::g_engine.previousRunState = hv::kRunStateRunning;
    ASSERT_EQ(hv::LoadSystemIniFromText("[\x83X\x83N\x83\x8A\x83v\x83g]\r\nstart=second.txt\r\n"), 1);
    EXPECT_STREQ(hv::g_settings.startScript, "first.txt");  // kept while non-empty
    EXPECT_STREQ(hv::g_settings.productBland, "Maker");
    EXPECT_STREQ(hv::g_settings.dataPathPrefix, "");  // emptied at every load
    hv::g_engine.previousRunState = hv::kRunStateSystemScript;
    ASSERT_EQ(hv::LoadSystemIniFromText("[\x83X\x83N\x83\x8A\x83v\x83g]\r\nstart=second.txt\r\n"), 1);
    EXPECT_STREQ(hv::g_settings.startScript, "second.txt");
    EXPECT_STREQ(hv::g_settings.productBland, "");
}

TEST_F(SettingsTest, SystemScriptsMustExist) {
    std::string menu = data_ + "/menu.txt";
    std::ofstream(menu) << "x";
    std::string text =
        kProduct + "[\x83X\x83N\x83\x8A\x83v\x83g]\r\nmenu=" + menu + "\r\nsave=" + data_ + "/missing.txt\r\n";
    ASSERT_EQ(hv::LoadSystemIniFromText(text.c_str()), 1);
    EXPECT_EQ(std::string(hv::g_settings.menuScript), menu);
    EXPECT_STREQ(hv::g_settings.saveScript, "");
}

// Variables that exist before the load stand for the player's saved choices and override the file:
// the volume becomes 300, while the file's 800 is kept in the _default variable. se_volume has no
// such variable, so the file's 500 applies.
TEST_F(SettingsTest, FontSoundAndVoice) {
    hv::VarSetNumber(hv::VarGetOrCreate("#SYSTEM_sound_volume_bgm"), 300);
    hv::VarSetNumber(hv::VarGetOrCreate("#SYSTEM_sound_se"), 0);
    hv::VarSetString(hv::VarGetOrCreate("#SYSTEM_voice_enable_list"), "Ann");
    // The string is split before E and C because both are hex digits and would otherwise be read
    // as part of the \x83 escape. The RGB parts are hexadecimal too: 80 means 0x80.
    std::string text = kProduct + "[\x83t\x83H\x83\x93\x83g]\r\nface=" + hv::kDefaultFontFace +
                       " ;comment\r\nsize=24\r\ninline=#FF0000\r\noutline=RGB(00,00,80)\r\n"
                       "[\x83T\x83"
                       "E\x83\x93\x83h]\r\nbgm_volume=800\r\nse_volume=500\r\n"
                       "[\x83{\x83"
                       "C\x83X]\r\nall_name=Ann,Bob\r\npath=v/\r\n";
    ASSERT_EQ(hv::LoadSystemIniFromText(text.c_str()), 1);
    const hv::SystemSettings& s = hv::g_settings;
    EXPECT_STREQ(s.fontFace, hv::kDefaultFontFace);
    EXPECT_EQ(s.fontSize, 24);
    EXPECT_EQ(s.fontColour, 0xFF0000u);
    EXPECT_EQ(s.fontOutlineColour, 0x000080u);
    EXPECT_EQ(s.bgmVolume, 300);  // the saved variable wins over the file
    EXPECT_EQ(hv::VarFind("#SYSTEM_sound_volume_bgm_default")->number, 800.0);
    EXPECT_EQ(s.seVolume, 500);
    EXPECT_EQ(s.seOn, 0);
    EXPECT_EQ(s.voiceOn, 1);
    EXPECT_STREQ(s.voiceFolder, "v/");
    EXPECT_STREQ(s.voicedNames, "Ann,Bob");
    EXPECT_STREQ(s.enabledVoicedNames, "Ann");
    // A name in voicedNames needs to be in enabledVoicedNames as well; a name in neither follows
    // otherVoicesOn.
    EXPECT_EQ(hv::IsVoiceEnabled("Ann"), 1);
    EXPECT_EQ(hv::IsVoiceEnabled("Bob"), 0);
    EXPECT_EQ(hv::IsVoiceEnabled("Cid"), 1);  // other voices
    hv::g_settings.otherVoicesOn = 0;
    EXPECT_EQ(hv::IsVoiceEnabled("Cid"), 0);
}

// The switch is global to the test program, so it is turned off again before the test ends.
TEST_F(SettingsTest, GlobalVariablesFailureFailsTheLoad) {
    hv::test::FailGlobalVariablesLoad(true);
    EXPECT_EQ(hv::LoadSystemIniFromText(kProduct.c_str()), 0);
    hv::test::FailGlobalVariablesLoad(false);
}

// 259 characters and the NUL fit, 260 do not. A refused or null prefix leaves the previous one in
// place, which the last length check confirms.
TEST(SetDataPathPrefix, RefusesWhatDoesNotFit) {
    ASSERT_EQ(hv::SetDataPathPrefix("data/"), 1);
    EXPECT_EQ(hv::SetDataPathPrefix(std::string(260, 'p').c_str()), 0);
    EXPECT_STREQ(hv::g_settings.dataPathPrefix, "data/");
    EXPECT_EQ(hv::SetDataPathPrefix(std::string(259, 'p').c_str()), 1);
    EXPECT_EQ(hv::SetDataPathPrefix(nullptr), 0);
    EXPECT_EQ(std::strlen(hv::g_settings.dataPathPrefix), 259u);
}

}  // namespace
