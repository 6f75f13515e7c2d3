// Read marks: the list, its file image and the marks file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "script/read_marks.h"

namespace hv {
namespace {

class ReadMarks : public ::testing::Test {
  protected:
    void SetUp() override {
        FreeReadMarks(ReadMarksHead());
        char tmpl[] = "/tmp/halvorn-marks-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, "%s", root_.c_str());
        g_engine.savingEnabled = 1;
    }
    void TearDown() override {
        FreeReadMarks(ReadMarksHead());
        g_settings.saveRoot[0] = '\0';
        ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
    }
    std::string MarksFile() const { return root_ + "/common/bkmk.qzf"; }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
    std::string root_;
};

TEST_F(ReadMarks, MarksRiseNeverFallAndAreKeyedByBaseName) {
    EXPECT_EQ(GetReadMark("scene1", "data/story/a.txt"), 0u);
    EXPECT_EQ(UpdateReadMark("data/story/a.txt", "scene1", 120), 1);
    EXPECT_EQ(GetReadMark("scene1", "data/story/a.txt"), 120u);
    // The mark stays at the furthest point: re-reading from the start does not lower it.
    EXPECT_EQ(UpdateReadMark("data/story/a.txt", "scene1", 40), 1);
    EXPECT_EQ(GetReadMark("scene1", "data/story/a.txt"), 120u);
    EXPECT_EQ(UpdateReadMark("data/story/a.txt", "scene1", 300), 1);
    EXPECT_EQ(GetReadMark("scene1", "data/story/a.txt"), 300u);
    // Files of the same base name in other folders share the marks (either separator).
    EXPECT_EQ(GetReadMark("scene1", "other\\a.txt"), 300u);
    EXPECT_EQ(GetReadMark("scene1", "a.txt"), 300u);
    // Other blocks, other files, names differing in length or case are other keys.
    EXPECT_EQ(GetReadMark("scene2", "a.txt"), 0u);
    EXPECT_EQ(GetReadMark("scene", "a.txt"), 0u);
    EXPECT_EQ(GetReadMark("scene1", "A.txt"), 0u);
    EXPECT_EQ(GetReadMark("scene1", "b.txt"), 0u);
    // Empty keys and names longer than their fields are refused.
    EXPECT_EQ(UpdateReadMark("data/", "scene1", 5), 0);
    EXPECT_EQ(UpdateReadMark("a.txt", "", 5), 0);
    EXPECT_EQ(UpdateReadMark(nullptr, "scene1", 5), 0);
    EXPECT_EQ(UpdateReadMark("a.txt", std::string(256, 'n').c_str(), 5), 0);
    EXPECT_EQ(UpdateReadMark((std::string(260, 'f')).c_str(), "scene1", 5), 0);
    EXPECT_EQ(UpdateReadMark("a.txt", std::string(255, 'n').c_str(), 5), 1);
    // Marks are unsigned offsets.
    EXPECT_EQ(UpdateReadMark("a.txt", "big", 0xFFFFFFF0u), 1);
    EXPECT_EQ(UpdateReadMark("a.txt", "big", 7), 1);
    EXPECT_EQ(GetReadMark("big", "a.txt"), 0xFFFFFFF0u);
}

TEST_F(ReadMarks, ImageLayoutAndRoundTrip) {
    std::vector<uint8_t> empty = ReadMarksSerialize();
    ASSERT_EQ(empty.size(), 4u);  // count 0
    EXPECT_EQ(U32(empty.data()), 0u);

    ASSERT_EQ(UpdateReadMark("x/first.txt", "main", 1000), 1);
    ASSERT_EQ(UpdateReadMark("second.txt", "cut_a", 24), 1);
    const std::vector<uint8_t> image = ReadMarksSerialize();
    ASSERT_EQ(image.size(), 4u + 2 * 524);
    EXPECT_EQ(U32(image.data()), 2u);
    const uint8_t* r0 = image.data() + 4;
    EXPECT_EQ(U32(r0), 1000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r0 + 4), "first.txt");
    EXPECT_STREQ(reinterpret_cast<const char*>(r0 + 264), "main");
    EXPECT_EQ(U32(r0 + 520), 0u);  // link word
    const uint8_t* r1 = r0 + 524;  // records in order of creation
    EXPECT_EQ(U32(r1), 24u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r1 + 4), "second.txt");

    FreeReadMarks(ReadMarksHead());
    EXPECT_EQ(GetReadMark("main", "first.txt"), 0u);
    ASSERT_EQ(ReadMarksLoadImage(image.data(), image.size()), 1);
    EXPECT_EQ(GetReadMark("main", "first.txt"), 1000u);
    EXPECT_EQ(GetReadMark("cut_a", "second.txt"), 24u);
    EXPECT_EQ(ReadMarksSerialize(), image);
    // The link word is ignored on reading.
    std::vector<uint8_t> linked = image;
    linked[4 + 520] = 0xAB;
    ASSERT_EQ(ReadMarksLoadImage(linked.data(), linked.size()), 1);
    EXPECT_EQ(ReadMarksSerialize(), image);
}

TEST_F(ReadMarks, DamagedImagesAreRefusedAndTheListStays) {
    ASSERT_EQ(UpdateReadMark("a.txt", "main", 10), 1);
    const std::vector<uint8_t> good = ReadMarksSerialize();
    ASSERT_EQ(UpdateReadMark("b.txt", "other", 20), 1);
    const std::vector<uint8_t> before = ReadMarksSerialize();
    struct Bad {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<uint8_t> unterminatedName = good;
    std::memset(&unterminatedName[8], 'x', 260);
    std::vector<uint8_t> unterminatedBlock = good;
    std::memset(&unterminatedBlock[268], 'y', 256);
    const Bad cases[] = {
        {"three bytes", std::vector<uint8_t>(3, 0)},
        {"file name fills its field", unterminatedName},
        {"block name fills its field", unterminatedBlock},
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(ReadMarksLoadImage(c.image.data(), c.image.size()), 0) << c.what;
        EXPECT_EQ(ReadMarksSerialize(), before) << c.what;
    }
    EXPECT_EQ(ReadMarksLoadImage(nullptr, 0), 0);
}

// An image shorter than its count keeps the whole records it holds (a cut file must not cost the player the read
// history before the cut), and saving it again writes them back.
TEST_F(ReadMarks, ShortImagesKeepTheirWholeRecords) {
    ASSERT_EQ(UpdateReadMark("a.txt", "one", 10), 1);
    ASSERT_EQ(UpdateReadMark("a.txt", "two", 20), 1);
    const std::vector<uint8_t> two = ReadMarksSerialize();
    FreeReadMarks(ReadMarksHead());
    ASSERT_EQ(UpdateReadMark("a.txt", "one", 10), 1);
    const std::vector<uint8_t> one = ReadMarksSerialize();
    struct Short {
        const char* what;
        std::vector<uint8_t> image;
        std::vector<uint8_t> kept;
    };
    std::vector<uint8_t> hugeCount = two;
    hugeCount[3] = 0xFF;
    std::vector<uint8_t> noRecords = two;
    noRecords.resize(4 + 523);
    const Short cases[] = {
        {"second record cut", std::vector<uint8_t>(two.begin(), two.end() - 1), one},
        {"count past the records", std::vector<uint8_t>(two.begin(), two.begin() + 4 + 524), one},
        {"huge count", hugeCount, two},
        {"no whole record", noRecords, std::vector<uint8_t>(4, 0)},
    };
    for (const Short& c : cases) {
        ASSERT_EQ(UpdateReadMark("b.txt", "gone", 5), 1);  // replaced by what the image holds
        EXPECT_EQ(ReadMarksLoadImage(c.image.data(), c.image.size()), 1) << c.what;
        EXPECT_EQ(ReadMarksSerialize(), c.kept) << c.what;
        EXPECT_EQ(GetReadMark("gone", "b.txt"), 0u) << c.what;
    }
}

TEST_F(ReadMarks, FileRoundTripAndDamage) {
    ASSERT_EQ(UpdateReadMark("story.txt", "chapter1", 512), 1);
    ASSERT_EQ(SaveReadMarks(), 1);
    const std::string bytes = ReadAll(MarksFile());
    EXPECT_EQ(bytes.substr(0, 4), "HVSF");
    FreeReadMarks(ReadMarksHead());
    ASSERT_EQ(LoadReadMarks(), 1);
    EXPECT_EQ(GetReadMark("chapter1", "story.txt"), 512u);
    EXPECT_EQ(ReadAll(MarksFile()), bytes);

    // A damaged file leaves the list empty (every text unread) and is not rewritten by loading.
    std::ofstream(MarksFile(), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    EXPECT_EQ(LoadReadMarks(), 0);
    EXPECT_EQ(ReadMarksHead(), nullptr);
    EXPECT_EQ(ReadAll(MarksFile()), bytes.substr(0, bytes.size() - 3));
    // A missing file too.
    std::remove(MarksFile().c_str());
    EXPECT_EQ(LoadReadMarks(), 0);
    EXPECT_EQ(ReadMarksHead(), nullptr);
}

TEST_F(ReadMarks, SavingDisabledDoesNothingAndSucceeds) {
    ASSERT_EQ(UpdateReadMark("story.txt", "chapter1", 512), 1);
    g_engine.savingEnabled = 0;
    EXPECT_EQ(SaveReadMarks(), 1);
    EXPECT_NE(access(MarksFile().c_str(), F_OK), 0);
    EXPECT_EQ(LoadReadMarks(), 1);
    EXPECT_EQ(GetReadMark("chapter1", "story.txt"), 512u);  // the list is left alone
    g_engine.savingEnabled = 1;
}

}  // namespace
}  // namespace hv
