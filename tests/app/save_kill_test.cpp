// A game that saves one slot over and over and assigns an engine setting after each save (which writes the global
// variables) is killed at random moments; after every kill the slot holds one whole save, its files of one
// generation, and the global variables file reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/host.h"
#include "resources/file_record.h"
#include "resources/format_constants.h"
#include "run_program.h"
#include "save/save_folder.h"
#include "save/scene_snapshot.h"
#include "script/script_state.h"
#include "script/variables.h"

namespace {

std::vector<uint8_t> Unpacked(const std::string& path) {
    hv::FileRecord record;
    std::vector<uint8_t> out;
    if (!hv::FileOpen(path.c_str(), &record)) return out;
    if (record.loadWhole(&record) && record.data) out.assign(record.data, record.data + record.size);
    hv::FileRelease(&record);
    return out;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// A variables image whose header and size agree (16 bytes of header, 1,024 per variable).
bool VariablesImageReads(const std::vector<uint8_t>& b, const char* magic) {
    return b.size() >= 16 && std::memcmp(b.data(), magic, 4) == 0 && U32(b, 4) == hv::kFormatMarker &&
           U32(b, 8) == 16 + 1024 * U32(b, 12) && U32(b, 8) <= b.size();
}

// The number of the local variable `name` in a locals image, -1 when missing.
double LocalNumber(const std::vector<uint8_t>& b, const char* name) {
    for (size_t at = 16; at + 1024 <= b.size(); at += 1024) {
        const char* n = reinterpret_cast<const char*>(&b[at + 1]);
        if (std::strcmp(n, name) != 0) continue;
        double v;
        std::memcpy(&v, &b[at + 5 + std::strlen(n)], sizeof v);
        return v;
    }
    return -1;
}

// The x of the node "g" in the snapshot's creating statements, -1 when missing.
int SnapshotGeneration(const std::vector<uint8_t>& frames) {
    const std::string text(frames.begin(), frames.end());
    const size_t at = text.find("CreateColor(\"g\",2,");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 18);
}

TEST(SaveKill, EverySlotIsWholeAfterAKillAtAnyMoment) {
    const std::string dir = hv::test::MakeTempDir();
    // [スクリプト] start=start.txt
    hv::test::WriteFile(dir + "/game/system/System.ini",
                        "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n");
    hv::test::WriteFile(dir + "/game/start.txt",
                        "\nchapter main {\n"
                        "CreateColor(\"back\", 1, 0, 0, 800, 600, #000040);\n"
                        "while ($gen < 200) {\n"
                        "  $gen++;\n"
                        "  CreateColor(\"g\", 2, $gen, 0, 10, 10, #FF0000);\n"
                        "  Save(9999);\n"
                        "  #SYSTEM_sound_volume_se = $gen;\n"
                        "}\n"
                        "}\n");
    hv::test::WriteFile(dir + "/quit.in", "idle\nquit\n");
    const std::vector<std::string> args = {"--headless", "--save-dir",     dir + "/save",
                                           "--input",    dir + "/quit.in", dir + "/game"};
    std::snprintf(hv::g_settings.saveRoot, sizeof hv::g_settings.saveRoot, "%s/save", dir.c_str());

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    // About 200 saves in all: each run saves until it is killed, some moment within its first three seconds.
    std::uniform_int_distribution<int> moment(5, 3000);
    int slotsSeen = 0;
    for (int run = 0; run < 8; ++run) {
        const int ms = moment(random);
        hv::test::RunResult killed = hv::test::RunHalvornKilledAfter(args, ms, {}, 120);
        host::ClearPathCache();
        const std::string at = "seed " + std::to_string(seed) + ", killed after " + std::to_string(ms) + " ms";
        const std::vector<uint8_t> globals = Unpacked(dir + "/save/common/val.qzf");
        if (!globals.empty()) {
            EXPECT_TRUE(VariablesImageReads(globals, "HVSG")) << at;
        }
        if (!hv::SlotExists(9999)) continue;
        ++slotsSeen;
        const std::string slot = dir + "/save/9999/";
        const std::vector<uint8_t> script = Unpacked(slot + "script.qzf"), frames = Unpacked(slot + "frames.qzf"),
                                   backlog = Unpacked(slot + "bklg.qzf"), locals = Unpacked(slot + "val.qzf");
        EXPECT_EQ(hv::ScriptStateImageCheck(script.data(), script.size()), 1) << at;
        EXPECT_EQ(hv::SceneSnapshotCheck(frames.data(), frames.size()), 1) << at;
        EXPECT_GE(backlog.size(), 20u) << at;
        ASSERT_TRUE(VariablesImageReads(locals, "HVSL")) << at;
        // The files of one save: the scene's generation is the variables' generation.
        const double generation = LocalNumber(locals, "$gen");
        EXPECT_GE(generation, 1) << at;
        EXPECT_EQ(SnapshotGeneration(frames), static_cast<int>(generation)) << at;
    }
    EXPECT_GT(slotsSeen, 0);
    hv::g_settings.saveRoot[0] = '\0';
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
