// The save folder: paths, folders, slot existence and deletion, on a temporary save root.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/host.h"
#include "resources/file_record.h"
#include "save/save_folder.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

class SaveFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/halvorn-save-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        root_ = base_ + "/Save Root";  // a capital and a blank: the paths are used as they stand
        std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, "%s", root_.c_str());
        host::ClearPathCache();
    }
    void TearDown() override {
        g_settings.saveRoot[0] = '\0';
        fs::remove_all(base_);
        host::ClearPathCache();
    }
    void Touch(const std::string& rel) {
        fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
        std::ofstream(root_ + "/" + rel) << "x";
        host::ClearPathCache();
    }
    // A complete slot: its five files (four for slot 9999) and the common variables file.
    void MakeSlot(int slot) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", slot);
        for (const char* f : {"thum.qzf", "script.qzf", "frames.qzf", "bklg.qzf", "val.qzf"}) {
            if (slot == 9999 && std::string(f) == "thum.qzf") continue;
            Touch(std::string(name) + "/" + f);
        }
        Touch("common/val.qzf");
    }
    bool Exists(const std::string& rel) const { return fs::exists(root_ + "/" + rel); }
    std::string base_, root_;
};

TEST_F(SaveFolder, PathsFollowTheLayout) {
    char p[kSavePathSize];
    ASSERT_EQ(SlotFilePath(12, kSlotScript, p), 1);
    EXPECT_EQ(std::string(p), root_ + "/0012/script.qzf");
    ASSERT_EQ(SlotFilePath(9999, kSlotThumbnail, p), 1);
    EXPECT_EQ(std::string(p), root_ + "/9999/thum.qzf");
    ASSERT_EQ(StagedSlotFilePath(7, kSlotFrames, p), 1);
    EXPECT_EQ(std::string(p), root_ + "/0007.new/frames.qzf");
    ASSERT_EQ(CommonVariablesPath(p), 1);
    EXPECT_EQ(std::string(p), root_ + "/common/val.qzf");
    ASSERT_EQ(ReadMarksPath(p), 1);
    EXPECT_EQ(std::string(p), root_ + "/common/bkmk.qzf");
    ASSERT_EQ(GeneratedImagePath(3, 123456, 12, p), 1);
    EXPECT_EQ(std::string(p), root_ + "/images/0003123456_0012.qzf");
    ASSERT_EQ(GeneratedImageRecordName(3, 123456, 12, p), 1);
    EXPECT_STREQ(p, "images/0003123456_0012.qzf");
    // Slot numbers outside 1..9999 have no files; an empty root has none at all.
    for (int slot : {0, -5, 10000}) {
        EXPECT_EQ(SlotFilePath(slot, kSlotScript, p), 0) << slot;
        EXPECT_EQ(SlotFolderPath(slot, p), 0) << slot;
        EXPECT_EQ(EnsureSaveFolders(slot), slot == 0 ? 1 : 0) << slot;
        EXPECT_EQ(SlotExists(slot), 0) << slot;
        EXPECT_EQ(DeleteSlot(slot), 0) << slot;
    }
    EXPECT_FALSE(Exists("-005"));
    EXPECT_FALSE(Exists("10000"));
    g_settings.saveRoot[0] = '\0';
    EXPECT_EQ(CommonVariablesPath(p), 0);
    EXPECT_EQ(EnsureSaveFolders(0), 0);
    EXPECT_EQ(SlotExists(1), 0);
}

TEST_F(SaveFolder, EnsureMakesTheRootCommonImagesAndTheSlotFolder) {
    ASSERT_EQ(EnsureSaveFolders(0), 1);
    EXPECT_TRUE(fs::is_directory(root_ + "/common"));
    EXPECT_TRUE(fs::is_directory(root_ + "/images"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
    ASSERT_EQ(EnsureSaveFolders(42), 1);
    EXPECT_TRUE(fs::is_directory(root_ + "/0042"));
    EXPECT_EQ(EnsureSaveFolders(42), 1);  // already there
    // A file where a folder should stand cannot be made into one.
    Touch("0043");
    EXPECT_EQ(EnsureSaveFolders(43), 0);
}

TEST_F(SaveFolder, SlotExistsAsksForEveryFile) {
    MakeSlot(1);
    MakeSlot(9999);
    EXPECT_EQ(SlotExists(1), 1);
    EXPECT_EQ(SlotExists(9999), 1);  // without a thumbnail
    EXPECT_EQ(SlotExists(2), 0);
    for (const char* f : {"thum.qzf", "script.qzf", "frames.qzf", "bklg.qzf", "val.qzf"}) {
        fs::remove(root_ + "/0001/" + f);
        host::ClearPathCache();
        EXPECT_EQ(SlotExists(1), 0) << f;
        Touch(std::string("0001/") + f);
    }
    // A folder standing for a file does not count.
    fs::remove(root_ + "/0001/frames.qzf");
    fs::create_directory(root_ + "/0001/frames.qzf");
    host::ClearPathCache();
    EXPECT_EQ(SlotExists(1), 0);
    // Without the common variables file no slot exists.
    fs::remove(root_ + "/common/val.qzf");
    host::ClearPathCache();
    EXPECT_EQ(SlotExists(9999), 0);
}

TEST_F(SaveFolder, DeleteRemovesTheSlotsFilesAndOnlyItsImages) {
    MakeSlot(12);
    MakeSlot(120);
    for (const char* f :
         {"0000123_0012.qzf", "0001124_0012.QZF", "0000123_0120.qzf", "0000123_1012.qzf", "0000123_0012.qzf.bak"})
        Touch(std::string("images/") + f);
    fs::create_directories(root_ + "/images/a_0012.qzf");  // a folder among the images stops nothing
    Touch("images/b/c_0012.qzf");
    ASSERT_EQ(DeleteSlot(12), 1);
    EXPECT_EQ(SlotExists(12), 0);
    for (const char* f : {"thum.qzf", "script.qzf", "frames.qzf", "bklg.qzf", "val.qzf"})
        EXPECT_FALSE(Exists(std::string("0012/") + f)) << f;
    EXPECT_TRUE(fs::is_directory(root_ + "/0012"));
    EXPECT_FALSE(Exists("images/0000123_0012.qzf"));
    EXPECT_FALSE(Exists("images/0001124_0012.QZF"));
    EXPECT_TRUE(Exists("images/0000123_0120.qzf"));
    EXPECT_TRUE(Exists("images/0000123_1012.qzf"));
    EXPECT_TRUE(Exists("images/0000123_0012.qzf.bak"));
    EXPECT_TRUE(Exists("images/b/c_0012.qzf"));
    EXPECT_TRUE(Exists("common/val.qzf"));
    EXPECT_EQ(SlotExists(120), 1);
    EXPECT_EQ(DeleteSlot(12), 1);  // nothing left to delete is no error
}

TEST_F(SaveFolder, DeleteOfThePreviousChoiceSlotKeepsAnyThumbnailFile) {
    MakeSlot(9999);
    Touch("9999/thum.qzf");
    ASSERT_EQ(DeleteSlot(9999), 1);
    EXPECT_FALSE(Exists("9999/script.qzf"));
    EXPECT_TRUE(Exists("9999/thum.qzf"));
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string ReadBack(const std::string& path, size_t n) {
    std::string out(n, '\0');
    if (!FileReadToBuffer(path.c_str(), n, out.data())) return "<unreadable>";
    return out;
}

TEST_F(SaveFolder, SlotFilesAreWrittenWholeAndSwappedIn) {
    MakeSlot(5);
    Touch("0005/thum.qzf");
    std::vector<uint8_t> images[kSlotFileCount] = {
        {}, Bytes("script image"), Bytes("frames image"), Bytes("backlog image"), Bytes("locals image")};
    ASSERT_EQ(WriteSlotFiles(5, images), 1);
    // Packed under their final names: they read back through a file record.
    EXPECT_EQ(ReadBack(root_ + "/0005/script.qzf", 12), "script image");
    EXPECT_EQ(ReadBack(root_ + "/0005/val.qzf", 12), "locals image");
    EXPECT_FALSE(Exists("0005/thum.qzf"));  // the new slot holds only what this save wrote
    EXPECT_FALSE(Exists("0005.new"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);  // common, images, 0005
    EXPECT_TRUE(Exists("common/val.qzf"));

    // A write that fails leaves the slot as it stood and no staged folder.
    std::vector<uint8_t> next[kSlotFileCount] = {Bytes("thumb"), Bytes("new script"), Bytes("f"), Bytes("b"),
                                                 Bytes("v")};
    host::SetAtomicWriteFailpoint(true);
    EXPECT_EQ(WriteSlotFiles(5, next), 0);
    host::SetAtomicWriteFailpoint(false);
    EXPECT_EQ(ReadBack(root_ + "/0005/script.qzf", 12), "script image");
    EXPECT_FALSE(Exists("0005.new"));
    // Nor does a job written beside the slot's files that fails.
    std::span<const uint8_t> views[kSlotFileCount];
    for (int f = 0; f < kSlotFileCount; ++f) views[f] = next[f];
    std::atomic<int> ran{0};
    std::vector<SaveJob> beside(6, [&ran] { return ++ran > 0; });
    std::vector<SaveJob> failing = beside;
    failing[2] = [] { return false; };
    EXPECT_EQ(WriteSlotFiles(5, views, failing), 0);
    EXPECT_EQ(ReadBack(root_ + "/0005/script.qzf", 12), "script image");
    EXPECT_FALSE(Exists("0005.new"));

    // Leftovers of an interrupted save in the staged folder do not reach the slot.
    Touch("0005.new/frames.qzf");
    views[kSlotFrames] = {};
    ran = 0;
    ASSERT_EQ(WriteSlotFiles(5, views, beside), 1);
    EXPECT_EQ(ran, 6);  // every job ran before the slot was swapped in
    EXPECT_EQ(ReadBack(root_ + "/0005/script.qzf", 10), "new script");
    EXPECT_EQ(ReadBack(root_ + "/0005/thum.qzf", 5), "thumb");
    EXPECT_FALSE(Exists("0005/frames.qzf"));
    next[kSlotFrames].clear();
    EXPECT_EQ(WriteSlotFiles(10000, next), 0);
    EXPECT_FALSE(Exists("10000"));
}

}  // namespace
}  // namespace hv
