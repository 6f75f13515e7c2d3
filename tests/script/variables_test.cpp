// The variable table, its HVSG / HVSL images and the common variables file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "core/core_links.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "resources/format_constants.h"
#include "script/expressions.h"
#include "script/variables.h"

namespace hv {
namespace {

// Drives the variable table through its public functions and judges the results mostly by slots
// found by name and by serialised images. SetUp empties both parts and gives the test a fresh save
// folder with saving on. Run passes a statement to the expression evaluator, so most variables
// here come into being the way a script makes them. The image tests serialise a part, change bytes
// or clear the table, then load the image back and compare. The table, g_settings and g_engine are
// shared by the whole process, so a test that changes engine values or core links puts them back
// itself.
class Variables : public ::testing::Test {
  protected:
    void SetUp() override {
        VarsClearGlobals();
        VarsClearLocals();
        // mkdtemp writes the chosen name over the X letters, so this must be a writable array and
        // not a pointer to a literal. A new folder per test means no common file from an earlier
        // test can be found.
        char tmpl[] = "/tmp/halvorn-vars-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, "%s", root_.c_str());
        g_engine.savingEnabled = 1;
    }
    void TearDown() override {
        VarsClearGlobals();
        VarsClearLocals();
        g_settings.saveRoot[0] = '\0';
        ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
    }
    std::string CommonFile() const { return root_ + "/common/val.qzf"; }
    static std::string ReadAll(const std::string& path) {
        // A file that cannot be opened reads as an empty string, not as an error. Binary mode
        // keeps the bytes exact for the comparisons.
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void WriteAll(const std::string& path, const std::string& bytes) {
        // The stream is a temporary: it is destroyed at the end of the statement, so the bytes are
        // flushed and the file is closed before the test goes on.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static void Run(const char* statement) { EvaluateExpression(nullptr, nullptr, statement); }
    static uint32_t U32(const std::vector<uint8_t>& v, size_t at) {
        // Least significant byte first: 10 0C 00 00 reads as 0x0C10 = 3088. The top byte is
        // widened to unsigned before the shift, so a value of 0x80 or more does not move into the
        // sign bit of an int.
        return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t{v[at + 3]} << 24;
    }
    static void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    }
    std::string root_;
};

TEST_F(Variables, LookUpAndCreationByPart) {
    VariableSlot* g = VarGetOrCreate("#a");
    VariableSlot* l = VarGetOrCreate("$a");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_NE(g, l);
    // Both parts live in one slot array, globals from index 0 and locals from kVarFirstLocal. The
    // exact indexes hold because SetUp has just emptied both parts.
    EXPECT_EQ(g, &VarsTable()->slots[0]);
    EXPECT_EQ(l, &VarsTable()->slots[kVarFirstLocal]);
    EXPECT_EQ(g->inUse, 1u);
    EXPECT_EQ(g->type, kVarUnset);
    EXPECT_EQ(VarFind("#a"), g);
    EXPECT_EQ(VariableFind("$a"), l);
    EXPECT_EQ(VarGetOrCreate("#a"), g);
    // Exact, case-sensitive names of the right part only.
    EXPECT_EQ(VarFind("#A"), nullptr);
    EXPECT_EQ(VarFind("#ab"), nullptr);
    EXPECT_EQ(VarFind("#"), nullptr);
    // A name needs its '#' or '$' to pick a part. Without one it belongs to neither, so it can be
    // neither created nor found.
    for (const char* bad : {"a", "", "%a"}) {
        EXPECT_EQ(VarGetOrCreate(bad), nullptr) << bad;
        EXPECT_EQ(VarFind(bad), nullptr) << bad;
    }
    EXPECT_EQ(VarGetOrCreate(nullptr), nullptr);
    // With its prefix a name may have 127 characters. One of 128 is refused, not cut, unlike a
    // string value, which is cut to 511 characters below.
    EXPECT_NE(VarGetOrCreate(("#" + std::string(126, 'x')).c_str()), nullptr);
    EXPECT_EQ(VarGetOrCreate(("#" + std::string(127, 'x')).c_str()), nullptr);
    // Setters keep the string bounded.
    VarSetString(g, std::string(700, 's').c_str());
    EXPECT_EQ(std::strlen(g->text), 511u);
    EXPECT_EQ(g->type, kVarString);
    VarSetNumber(g, 4.5);
    EXPECT_EQ(g->type, kVarNumber);
    EXPECT_EQ(VarGetNumber("#a", -1), 4.5);
    // The second argument is the fallback handed back when the variable does not exist; looking it
    // up this way is a read with a default, not an error.
    EXPECT_EQ(VarGetNumber("#zz", -1), -1);
}

TEST_F(Variables, PartsAreFullAt2048GlobalsAnd1024Locals) {
    char name[32];
    // Takes up the 2048 slots with #v0 to #v2047, so that #v2048 is the first name without a slot.
    for (int i = 0; i < kVarGlobalSlots; ++i) {
        std::snprintf(name, sizeof name, "#v%d", i);
        ASSERT_NE(VarGetOrCreate(name), nullptr) << name;
    }
    EXPECT_EQ(VarGetOrCreate("#v2048"), nullptr);
    EXPECT_NE(VarFind("#v0"), nullptr);
    EXPECT_NE(VarFind("#v2047"), nullptr);
    // The refused creation left nothing behind that a look-up could find.
    EXPECT_EQ(VarFind("#v2048"), nullptr);
    // Locals are a part of their own.
    for (int i = 0; i < kVarLocalSlots; ++i) {
        std::snprintf(name, sizeof name, "$v%d", i);
        ASSERT_NE(VarGetOrCreate(name), nullptr) << name;
    }
    EXPECT_EQ(VarGetOrCreate("$v1024"), nullptr);
    // An expression that wants a variable of a full part does nothing with it.
    EXPECT_EQ(EvaluateExpression(nullptr, nullptr, "$extra=5"), 5);
    // The expression above still yields its value, 5. The assignment alone is lost, because the
    // full local part has no slot for the new name.
    EXPECT_EQ(VarFind("$extra"), nullptr);
    // Clearing one part leaves the other.
    VarsClearLocals();
    EXPECT_EQ(VarFind("$v0"), nullptr);
    EXPECT_NE(VarFind("#v0"), nullptr);
    // The same name was refused a few lines earlier; clearing the part made its slots free again.
    EXPECT_NE(VarGetOrCreate("$v1024"), nullptr);
    VarsClearGlobals();
    EXPECT_EQ(VarFind("#v0"), nullptr);
    EXPECT_NE(VarFind("$v1024"), nullptr);
}

TEST_F(Variables, ThreadsNamingTheSameNewVariablesShareOneSlotEach) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            char name[32];
            for (int i = 0; i < 400; ++i) {
                // 7 and 400 have no common factor, so a thread passes through the 400 names once,
                // in an order shifted by t. Thread 1 asks for #shared1 at step 0 and thread 0 at
                // step 343 (7 * 343 = 2401), so creation and finding of the same names are mixed
                // between threads.
                std::snprintf(name, sizeof name, "#shared%d", (i * 7 + t) % 400);
                VarGetOrCreate(name);
            }
        });
    for (std::thread& t : threads) t.join();
    std::set<std::string> names;
    int used = 0;
    while (used < kVarGlobalSlots && VarsTable()->slots[used].inUse) names.insert(VarsTable()->slots[used++].name);
    // The count runs from slot 0 to the first free one. A name given two slots would push it above
    // 400, while a gap or two names sharing a slot would leave it below. The set then shows that
    // the 400 names differ.
    EXPECT_EQ(used, 400);
    EXPECT_EQ(names.size(), 400u);
}

TEST_F(Variables, ImageLayout) {
    Run("#n=2.5");
    Run("#s=\"abc\"");
    Run("#uu");  // named, never assigned
    Run("$local=1");
    const std::vector<uint8_t> image = VarsSerializeGlobals();
    // A 16-byte header and three records of 1024 bytes make 3088. The assigned, the merely named
    // and the string global count alike; $local is left to the other image.
    ASSERT_EQ(image.size(), 16u + 3 * 1024);
    EXPECT_EQ(std::memcmp(image.data(), "HVSG", 4), 0);
    EXPECT_EQ(U32(image, 4), kFormatMarker);
    EXPECT_EQ(U32(image, 8), image.size());
    EXPECT_EQ(U32(image, 12), 3u);
    // Record 0: type, name, 4 zero bytes, the double, the string, zeros.
    const uint8_t* r0 = image.data() + 16;
    EXPECT_EQ(r0[0], kVarNumber);
    EXPECT_EQ(std::memcmp(r0 + 1, "#n", 2), 0);
    // Positions after the name move with its length n: the zeros lie at 1 + n to 4 + n, the double
    // at 5 + n and the string at 13 + n. For "#n", n is 2, giving 3 to 6, 7 and 15. The first zero
    // also ends the name.
    EXPECT_EQ(r0[3] | r0[4] | r0[5] | r0[6], 0);
    double d = 0;
    // Copied rather than read through a double pointer, because offset 7 of a record is not
    // aligned for a double.
    std::memcpy(&d, r0 + 7, 8);
    EXPECT_EQ(d, 2.5);
    const uint8_t* r1 = image.data() + 16 + 1024;
    EXPECT_EQ(r1[0], kVarString);
    EXPECT_EQ(std::memcmp(r1 + 15, "abc", 4), 0);  // 13 + n with n = 2, and its terminator
    EXPECT_EQ(image[16 + 2048], kVarUnset);
    const std::vector<uint8_t> locals = VarsSerializeLocals();
    ASSERT_EQ(locals.size(), 16u + 1024);
    EXPECT_EQ(std::memcmp(locals.data(), "HVSL", 4), 0);
    // An empty part is a bare header.
    VarsClearLocals();
    EXPECT_EQ(VarsSerializeLocals().size(), 16u);
}

TEST_F(Variables, ImageRoundTripWithLongestFields) {
    const std::string longName = "#" + std::string(126, 'L');
    VariableSlot* v = VarGetOrCreate(longName.c_str());
    ASSERT_NE(v, nullptr);
    // The longest name and the longest text still fit one record: the text begins at 13 + 127 =
    // 140 and its terminator is byte 651 of 1024.
    VarSetString(v, std::string(511, 'S').c_str());
    Run("#n=-7.25");
    Run("$x=\"local\"");
    const std::vector<uint8_t> globals = VarsSerializeGlobals();
    const std::vector<uint8_t> locals = VarsSerializeLocals();
    VarsClearGlobals();
    VarsClearLocals();
    Run("#stale=1");
    ASSERT_EQ(VarsLoadGlobals(globals.data(), globals.size()), 1);
    ASSERT_EQ(VarsLoadLocals(locals.data(), locals.size()), 1);
    EXPECT_EQ(VarFind("#stale"), nullptr);  // a load replaces the whole part
    ASSERT_NE(VarFind(longName.c_str()), nullptr);
    EXPECT_EQ(std::string(VarFind(longName.c_str())->text), std::string(511, 'S'));
    EXPECT_EQ(VarFind("#n")->number, -7.25);
    EXPECT_STREQ(VarFind("$x")->text, "local");
    // Equal bytes also show that the load kept the order of the variables and that the unused
    // parts of a record come out the same again.
    EXPECT_EQ(VarsSerializeGlobals(), globals);
    // The loaded slots stay one run: new variables follow them.
    EXPECT_EQ(VarGetOrCreate("#next"), &VarsTable()->slots[2]);
}

TEST_F(Variables, DamagedImagesAreRefusedAndTheTableStays) {
    Run("#a=1");
    Run("#b=\"two\"");
    const std::vector<uint8_t> good = VarsSerializeGlobals();
    Run("#c=3");
    // #c is in the table but not in the good image, so a load that was wrongly taken, or partly
    // applied before it failed, would show up as a difference from this snapshot.
    const std::vector<uint8_t> before = VarsSerializeGlobals();

    auto damaged = [&](auto change) {
        // Works on a copy, so a case carries its own damage and none from the case before. The
        // undamaged image is 16 + 2 * 1024 = 2064 bytes.
        std::vector<uint8_t> v = good;
        change(v);
        return v;
    };
    struct Bad {
        const char* what;
        std::vector<uint8_t> image;
    };
    // Offsets used below: 4 marker, 8 total size, 12 record count, 16 the type of #a, 17 the first
    // byte of its name, 16 + 1024 + 15 the text of #b. The unterminated string does meet a zero
    // before its record ends, but only after 900 characters, past the 511 a text may have.
    const Bad cases[] = {
        {"truncated", damaged([](std::vector<uint8_t>& v) { v.resize(v.size() - 1); })},
        {"header only", damaged([](std::vector<uint8_t>& v) { v.resize(12); })},
        {"zero first byte", damaged([](std::vector<uint8_t>& v) { v[0] = 0; })},
        {"wrong marker", damaged([&](std::vector<uint8_t>& v) { PutU32(v, 4, kFormatMarker ^ 1); })},
        {"count past the size", damaged([&](std::vector<uint8_t>& v) { PutU32(v, 12, 3); })},
        {"count and total past the size",
         damaged([&](std::vector<uint8_t>& v) { PutU32(v, 12, 3), PutU32(v, 8, 16 + 3 * 1024); })},
        {"count beyond the part", damaged([&](std::vector<uint8_t>& v) {
             // Length, total and count agree here, so the sizes do not contradict each other; the
             // count is one more than the 2048 global slots.
             v.resize(16 + 2049 * 1024);
             PutU32(v, 12, 2049), PutU32(v, 8, 16 + 2049 * 1024);
         })},
        {"total size wrong", damaged([&](std::vector<uint8_t>& v) { PutU32(v, 8, 17); })},
        {"bad type", damaged([](std::vector<uint8_t>& v) { v[16] = 3; })},
        {"local name in globals", damaged([](std::vector<uint8_t>& v) { v[17] = '$'; })},
        {"empty name", damaged([](std::vector<uint8_t>& v) { v[17] = 0; })},
        {"unterminated name", damaged([](std::vector<uint8_t>& v) { std::memset(&v[17], 'x', 1000); })},
        {"unterminated string", damaged([](std::vector<uint8_t>& v) { std::memset(&v[16 + 1024 + 15], 'y', 900); })},
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(VarsLoadGlobals(c.image.data(), c.image.size()), 0) << c.what;
        EXPECT_EQ(VarsSerializeGlobals(), before) << c.what;
    }
    EXPECT_EQ(VarsLoadGlobals(nullptr, 0), 0);
    EXPECT_EQ(VarsLoadLocals(good.data(), good.size()), 0);  // its "#" names belong to no local slot
    // The undamaged image loads, so the refusals above came from the changes made to it. This also
    // drops #c from the table.
    EXPECT_EQ(VarsLoadGlobals(good.data(), good.size()), 1);
    // The magic letters are not compared: only a zero first byte refuses the head.
    Run("#c=3");
    const std::vector<uint8_t> otherLetters =
        damaged([](std::vector<uint8_t>& v) { std::memcpy(v.data(), "XYZW", 4); });
    EXPECT_EQ(VarsLoadGlobals(otherLetters.data(), otherLetters.size()), 1);
    // Serialising writes "HVSG" again whatever letters were loaded, and #c, set again just before,
    // is gone.
    EXPECT_EQ(VarsSerializeGlobals(), good);
}

TEST_F(Variables, CommonFileRoundTripThroughThePackedFile) {
    Run("#score=42");
    Run("#name=\"hero\"");
    ASSERT_EQ(VarsSaveCommon(), 1);
    const std::string bytes = ReadAll(CommonFile());
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 4), "HVSF");  // stored packed
    VarsClearGlobals();
    Run("#leftover=1");
    ASSERT_EQ(VarsInitLoadCommon(), 1);
    EXPECT_EQ(VarFind("#leftover"), nullptr);
    ASSERT_NE(VarFind("#score"), nullptr);
    EXPECT_EQ(VarFind("#score")->number, 42);
    EXPECT_STREQ(VarFind("#name")->text, "hero");
    // No statement above set this variable: initialising adds system variables to what the file
    // held.
    EXPECT_STREQ(VarFind("#SYSTEM_version")->text, "1.01");
    // Loading did not rewrite the file it read.
    EXPECT_EQ(ReadAll(CommonFile()), bytes);
}

// An applied setting writes the globals once; the same table is not written again; a loaded image writes once at
// its end, whole, however many settings it applied.
TEST_F(Variables, SettingsWriteTheCommonFileOncePerChange) {
    const auto savedLink = g_coreLinks.saveGlobalVariables;
    // Applied settings reach the common file through this link, so the test points it at the real
    // save and restores the old value at the end.
    g_coreLinks.saveGlobalVariables = VarsSaveCommon;
    const auto exists = [this] { return access(CommonFile().c_str(), F_OK) == 0; };

    Run("#SYSTEM_keep_skip=1");
    ASSERT_TRUE(exists());
    // The file's presence is the sign of a write: once removed, it can exist again only if
    // something saved in between.
    ASSERT_EQ(std::remove(CommonFile().c_str()), 0);
    Run("#SYSTEM_keep_skip=1");  // nothing changed: not written again
    EXPECT_FALSE(exists());
    Run("#SYSTEM_keep_skip=0");
    ASSERT_TRUE(exists());
    ASSERT_EQ(std::remove(CommonFile().c_str()), 0);
    Run("$SYSTEM_skip=0");  // a local setting leaves the globals as they are
    EXPECT_FALSE(exists());

    Run("#SYSTEM_text_speed=300");
    Run("#SYSTEM_play_speed=5");
    // A plain global created after the settings. Had the load saved as soon as it applied the
    // first setting, the file could lack it.
    Run("#after=9");
    const std::vector<uint8_t> image = VarsSerializeGlobals();
    VarsClearGlobals();
    ASSERT_EQ(std::remove(CommonFile().c_str()), 0);
    ASSERT_EQ(VarsLoadGlobals(image.data(), image.size()), 1);
    EXPECT_EQ(g_engine.playSpeedIndex, 5);
    // Written once, at the end: the last global is in it.
    VarsClearGlobals();
    // With the table cleared, #after can come back only from the file that the load wrote.
    ASSERT_EQ(VarsInitLoadCommon(), 1);
    ASSERT_NE(VarFind("#after"), nullptr);
    EXPECT_EQ(VarFind("#after")->number, 9);
    g_coreLinks.saveGlobalVariables = savedLink;
}

TEST_F(Variables, DamagedCommonFileGivesDefaultsAndIsLeftAlone) {
    Run("#score=42");
    ASSERT_EQ(VarsSaveCommon(), 1);
    const std::string good = ReadAll(CommonFile());
    // The last case gives its length, 8, because the zeros inside would otherwise end the string
    // after four letters.
    const std::string cases[] = {
        good.substr(0, good.size() / 2),      // cut packed file
        "garbage that is no variables file",  // neither packed nor an image
        std::string("HVSG\0\0\0\0", 8),       // an image header cut short
    };
    for (const std::string& bytes : cases) {
        WriteAll(CommonFile(), bytes);
        // A value in memory that differs from the 42 on disk: afterwards neither may be left, so
        // the table is neither kept nor half filled.
        Run("#score=7");
        ASSERT_EQ(VarsInitLoadCommon(), 1);
        EXPECT_EQ(VarFind("#score"), nullptr);  // defaults, never half a table
        ASSERT_NE(VarFind("#SYSTEM_text_speed"), nullptr);
        EXPECT_EQ(ReadAll(CommonFile()), bytes);
    }
}

TEST_F(Variables, SavingDisabledWritesAndReadsNothing) {
    Run("#score=42");
    g_engine.savingEnabled = 0;
    // Saving that is switched off counts as success, though no file appears; a missing save
    // folder, tested below, gives 0.
    EXPECT_EQ(VarsSaveCommon(), 1);
    EXPECT_NE(access(CommonFile().c_str(), F_OK), 0);
    EXPECT_EQ(VarsInitLoadCommon(), 1);
    // The old table is dropped even though no file is read.
    EXPECT_EQ(VarFind("#score"), nullptr);
    g_engine.savingEnabled = 1;
    // Without a save folder nothing is written anywhere.
    g_settings.saveRoot[0] = '\0';
    EXPECT_EQ(VarsSaveCommon(), 0);
}

TEST_F(Variables, InitSystemTiesSettingsToVariables) {
    // With no system variables yet, the engine values are the source: a factor of 0.5 becomes 500,
    // in thousandths.
    g_engine.textSpeedFactor = 0.5f;
    g_engine.playSpeedIndex = 3;
    ASSERT_EQ(VarsInitSystem(), 1);
    ASSERT_NE(VarFind("#SYSTEM_text_speed"), nullptr);
    EXPECT_EQ(VarFind("#SYSTEM_text_speed")->number, 500);
    EXPECT_EQ(VarFind("#SYSTEM_play_speed")->number, 3);
    EXPECT_STREQ(VarFind("#SYSTEM_save_path")->text, root_.c_str());
    EXPECT_EQ(VarFind("#SYSTEM_version")->type, kVarString);
    // Existing variables set the engine values.
    Run("#SYSTEM_text_speed=250");
    Run("#SYSTEM_play_speed=20");
    Run("#SYSTEM_keep_skip=1");
    ASSERT_EQ(VarsInitSystem(), 1);
    // 250 thousandths give 0.25, and the play speed of 20 is held at its upper bound, 12.
    EXPECT_FLOAT_EQ(g_engine.textSpeedFactor.load(), 0.25f);
    EXPECT_EQ(g_engine.playSpeedIndex.load(), 12);  // clamped
    EXPECT_EQ(g_engine.keepSkip.load(), 1);
    // The fixture does not reset these engine values, so the test does.
    g_engine.textSpeedFactor = 0.5f;
    g_engine.playSpeedIndex = 3;
    g_engine.keepSkip = 0;
}

TEST_F(Variables, ImageSeenMarks) {
    struct Case {
        const char* path;
        int result;
        const char* marked;  // the global that holds 1 afterwards, or null
    };
    // The mark is named after the base name without its extension: "a\\b/evening.bmp" gives
    // "evening", which begins with "ev", hence #evening. Lower-case "ev" and "bg" count at the
    // start of the base name, not in a folder name. The result does not tell whether a mark was
    // made: ch01.png gives 1 and marks nothing.
    const Case cases[] = {
        {"bg/ev01.png", 1, "#ev01"},         {"ch01.png", 1, nullptr},
        {"sys/EV02.png", 1, nullptr},        {"bg01.JPG", 1, "#bg01"},
        {"a\\b/evening.bmp", 1, "#evening"}, {"ev1.p", 0, nullptr},
        {"data/ev99", 1, "#ev99"},
    };
    for (const Case& c : cases) {
        VarsClearGlobals();
        EXPECT_EQ(MarkImageSeen(c.path), c.result) << c.path;
        if (c.marked) {
            ASSERT_NE(VarFind(c.marked), nullptr) << c.path;
            EXPECT_EQ(VarFind(c.marked)->number, 1) << c.path;
            // Exactly one record: the mark is the sole global, with no second variable created on
            // the way.
            EXPECT_EQ(VarsSerializeGlobals().size(), 16u + 1024) << c.path;
        } else {
            EXPECT_EQ(VarsSerializeGlobals().size(), 16u) << c.path;
        }
    }
    // A base name too long for a variable makes no mark.
    VarsClearGlobals();
    // With '#' this name would have 303 characters, beyond the 127 allowed. The call still reports
    // 1.
    EXPECT_EQ(MarkImageSeen(("ev" + std::string(300, 'x') + ".png").c_str()), 1);
    EXPECT_EQ(VarsSerializeGlobals().size(), 16u);
}

}  // namespace
}  // namespace hv
