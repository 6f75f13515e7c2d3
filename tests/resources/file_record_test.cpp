/*
 * Drives file records through their whole life: FileOpen prepares a record from a path, the
 * record's own calls then open, load, read, pack or write it, and release ends its use. Fixture
 * files are put into a working folder, and the tests compare the loaded text, the returned counts
 * and the state of the record after a failure. The data prefix and the save root are shared
 * settings that steer where a load looks, so the tests that depend on them set them first.
 */
#include "core/heap.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"
#include "resources_test_support.h"

namespace {

using namespace hv::test;
using hv::FileOpen;
using hv::FileRecord;

// Looks at the raw bytes, so a record passes only if it was cleared as a whole, padding included.
bool IsZero(const FileRecord& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return std::all_of(p, p + sizeof r, [](uint8_t b) { return b == 0; });
}

// An empty string can mean a failed load, so callers that care pass ok. The text is copied out
// before release, after which r.data must not be used.
std::string LoadText(const char* path, int* ok = nullptr) {
    FileRecord r;
    FileOpen(path, &r);
    int loaded = r.loadWhole(&r);
    if (ok) *ok = loaded;
    std::string out = loaded ? std::string(reinterpret_cast<char*>(r.data), r.size) : "";
    r.release(&r);
    return out;
}

// The blob's key is only the low byte of the name key, so the name given here decides under which
// file names the content unpacks. The encoder hands over a heap block, which is copied and then
// freed with the matching heap call.
std::vector<uint8_t> PackedAs(const char* name, const std::vector<uint8_t>& content) {
    uint8_t* blob = nullptr;
    size_t size = 0;
    EXPECT_EQ(hv::PackedBlobEncode(content.data(), content.size(), uint8_t(hv::FileNameKeyOf(name)), &blob, &size), 1);
    std::vector<uint8_t> out(blob, blob + size);
    hv::HeapFreeSafe(blob);
    return out;
}

class FileRecordTest : public ResourceTest {};

TEST_F(FileRecordTest, PreparingNeedsNoFileAndOpenOfAMissingFileReleases) {
    FileRecord r;
    // FileOpen succeeds without looking for the file. Until something is really opened the handle
    // is -1, and seek, tell and close give -1 while read gives 0 items.
    ASSERT_EQ(FileOpen("nowhere/nothing.txt", &r), 1);
    EXPECT_EQ(r.handle, -1);
    EXPECT_EQ(r.seek(&r, 0, hv::kSeekStart), -1);
    EXPECT_EQ(r.tell(&r), -1);
    EXPECT_EQ(r.close(&r), -1);
    char buffer[4];
    EXPECT_EQ(r.read(&r, buffer, 1, 4), 0u);
    // This is the first call here that needs the file to exist. Its failure clears the record,
    // function pointers included, so the record needs a new FileOpen before its next use.
    EXPECT_EQ(r.openAndSize(&r), 0);
    EXPECT_TRUE(IsZero(r));

    EXPECT_EQ(FileOpen(nullptr, &r), 0);
    EXPECT_EQ(FileOpen("x", nullptr), 0);
    // The longest accepted path has 263 characters, 264 bytes with its terminating zero.
    EXPECT_EQ(FileOpen(std::string(264, 'a').c_str(), &r), 0);
    ASSERT_EQ(FileOpen(std::string(263, 'a').c_str(), &r), 1);
    r.release(&r);
    EXPECT_EQ(hv::FileRelease(nullptr), 0);
}

TEST_F(FileRecordTest, WholeLoadZeroTerminatesAndRefusesEmptyFiles) {
    Put("sixty-four.bin", std::string(64, 'x'));
    Put("empty.bin", std::string());
    FileRecord r;
    ASSERT_EQ(FileOpen("sixty-four.bin", &r), 1);
    ASSERT_EQ(r.loadWhole(&r), 1);
    ASSERT_EQ(r.size, 64u);
    // The 64 bytes of content plus 64 spare ones make a request of 128, which the heap rounds to a
    // block of 192; that leaves 128 zero bytes behind the content.
    ASSERT_EQ(hv::HeapBlockSize(64 + 64), 192u);
    // The block is 192 bytes: everything after the content is zero (the address sanitizer checks the extent).
    for (int i = 64; i < 192; ++i) ASSERT_EQ(r.data[i], 0) << i;
    r.release(&r);
    // Starting from -1 shows that the 0 checked below was really written by the load.
    int ok = -1;
    LoadText("empty.bin", &ok);
    EXPECT_EQ(ok, 0);
}

TEST_F(FileRecordTest, StreamingALooseFile) {
    Put("Folder/Stream.BIN", "0123456789");
    FileRecord r;
    ASSERT_EQ(FileOpen("folder\\stream.bin", &r), 1);  // separators and letter case resolved by the host
    ASSERT_EQ(r.openAndSize(&r), 1);
    EXPECT_EQ(r.size, 10u);
    char b[4] = {};
    // From offset 3, two items of 2 bytes give "3456" and move the position to 7. Seeking to -1
    // from the end lands on the '9', so a request for four items returns 1: read counts whole
    // items and not bytes.
    ASSERT_EQ(r.seek(&r, 3, hv::kSeekStart), 0);
    EXPECT_EQ(r.read(&r, b, 2, 2), 2u);
    EXPECT_EQ(std::string(b, 4), "3456");
    EXPECT_EQ(r.tell(&r), 7);
    EXPECT_EQ(r.seek(&r, -1, hv::kSeekEnd), 0);
    EXPECT_EQ(r.read(&r, b, 1, 4), 1u);
    EXPECT_EQ(r.write(&r, b, 1, 1), 0u);  // open for reading only
    EXPECT_EQ(r.close(&r), 0);
    r.release(&r);
}

TEST_F(FileRecordTest, DataPathPrefixFallbacks) {
    SetPrefix("data/");
    SetSaveRoot("saveroot");
    // Each file exists in one place only, so the loaded text tells which candidate was found. For
    // data/bg/x.png that is the path without its prefix, for data/bg/y.png the shortened path
    // below the save root.
    Put("bg/x.png", "working folder");
    Put("saveroot/bg/y.png", "save root");
    Put("data/bg/z.png", "data");
    EXPECT_EQ(LoadText("data/bg/x.png"), "working folder");
    EXPECT_EQ(LoadText("data/bg/y.png"), "save root");
    EXPECT_EQ(LoadText("data/bg/z.png"), "data");
    // A path that does not begin with the prefix is not shortened: only the save root is tried with it.
    Put("saveroot/other/w.png", "w");
    EXPECT_EQ(LoadText("other/w.png"), "w");
    int ok = -1;
    // This file could be reached only by dropping "xx/" from the requested path, which is not the
    // prefix.
    Put("ta/w.png", "wrongly shortened");
    LoadText("xx/ta/w.png", &ok);
    EXPECT_EQ(ok, 0);
}

TEST_F(FileRecordTest, PackedLooseFilesUnpackOnlyUnderTheirOwnName) {
    const std::vector<uint8_t> packed = PackedAs("Save.DAT", Bytes("the content"));  // key from the lowered name
    Put("save.dat", packed);
    // The two names must differ in the low byte of their keys for this test to work. The letters
    // of save.dat add up to 790 and those of other.dat to 905; the difference of 115 times 8 is
    // 920, which is 152 in the low byte and so not zero.
    Put("other.dat", packed);
    EXPECT_EQ(LoadText("SAVE.dat"), "the content");
    int ok = 0;
    const std::string raw = LoadText("other.dat", &ok);
    EXPECT_EQ(ok, 1);  // loaded, but still packed: exactly the bytes on disk
    EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()), packed);
}

TEST_F(FileRecordTest, FileNameKeyIgnoresFoldersAndLetterCase) {
    FileRecord a, b;
    FileOpen("One/Two/Name.Txt", &a);
    FileOpen("three\\name.txt", &b);
    EXPECT_EQ(hv::FileNameKey(&a), hv::FileNameKey(&b));
    // The sum is 815, taken over the lowered name without its folders. The key is unsigned and may
    // wrap, and the factor 8 leaves its low three bits zero.
    const uint32_t sum = 'n' + 'a' + 'm' + 'e' + '.' + 't' + 'x' + 't';
    EXPECT_EQ(hv::FileNameKey(&a), (hv::kFileNameKeySeed - sum) * 8u);
    a.release(&a);
    b.release(&b);
}

TEST_F(FileRecordTest, WritingIsPackedAndAtomic) {
    std::filesystem::create_directories("save");
    // The content must come from the engine's heap, because pack replaces data and size in place
    // and release cleans up afterwards. The && makes pack run before r.data and r.size are read
    // for the write. The result of release is not looked at, so a failed rename has to show up
    // before it.
    auto write = [](const char* path, const std::string& text) {
        FileRecord r;
        if (!FileOpen(path, &r) || !r.openForWriting(&r)) return false;
        r.data = static_cast<uint8_t*>(hv::HeapAllocZero64(text.size()));
        std::memcpy(r.data, text.data(), text.size());
        r.size = uint32_t(text.size());
        bool ok = r.pack(&r) && r.write(&r, r.data, 1, r.size) == r.size;
        r.release(&r);
        return ok;
    };
    ASSERT_TRUE(write("save/slot.dat", "first version"));
    EXPECT_EQ(ReadBytes("save/slot.dat")[0], 'H');  // stored as a packed blob
    EXPECT_EQ(LoadText("save/slot.dat"), "first version");

    // The failpoint stays on until it is switched off, so it must be reset before the next write
    // that should succeed.
    host::SetAtomicWriteFailpoint(true);  // a crash between writing and renaming
    EXPECT_FALSE(write("save/slot.dat", "second version"));
    host::SetAtomicWriteFailpoint(false);
    EXPECT_EQ(LoadText("save/slot.dat"), "first version");

    EXPECT_FALSE(write("missing-folder/slot.dat", "x"));
    FileRecord r;
    FileOpen("missing-folder/slot.dat", &r);
    // A failed open for writing clears the record just as a failed open for reading does.
    EXPECT_EQ(r.openForWriting(&r), 0);
    EXPECT_TRUE(IsZero(r));

    // Deleting needs only a prepared record; the file is not opened first.
    FileOpen("save/slot.dat", &r);
    EXPECT_EQ(r.deleteFile(&r), 1);
    r.release(&r);
    EXPECT_FALSE(std::filesystem::exists("save/slot.dat"));
}

TEST_F(FileRecordTest, FirstMatchExistsAndReadToBuffer) {
    Put("images/a_0002.qzf", "two");
    Put("images/b_0003.qzf", "three");
    Put("images/c_0003.qzf", "three again");
    FileRecord r;
    // Both b_0003 and c_0003 match, and the one first by name is expected. The record then holds
    // the real path, joined with a backslash, in place of the pattern.
    ASSERT_EQ(hv::FileOpenFirstMatch("images", "*_0003.qzf", &r), 1);
    EXPECT_STREQ(r.path, "images\\b_0003.qzf");
    r.release(&r);
    EXPECT_EQ(hv::FileOpenFirstMatch("images", "*_0004.qzf", &r), 0);

    EXPECT_EQ(hv::FileExists("images"), 1);
    EXPECT_EQ(hv::FileExists("images/a_0002.qzf"), 1);
    EXPECT_EQ(hv::FileExists("images/*_0003.qzf"), 1);
    EXPECT_EQ(hv::FileExists("images/*_0009.qzf"), 0);
    EXPECT_EQ(hv::FileExists("nothing"), 0);
    // A pattern finds folders as well as files.
    std::filesystem::create_directories("images/slot_0005");
    EXPECT_EQ(hv::FileExists("images/*_0005"), 1);
    EXPECT_EQ(hv::FileExists("imag?s"), 1);
    EXPECT_EQ(hv::FileExists("images/*_0006"), 0);

    char buffer[8];
    // The filler shows how far the call writes. With a count of 5 "three again" is cut without a
    // terminator, and with a count of 6 the missing bytes after "two" become zeros; the bytes
    // beyond the count keep their 'z'.
    std::memset(buffer, 'z', sizeof buffer);
    ASSERT_EQ(hv::FileReadToBuffer("images/c_0003.qzf", 5, buffer), 1);
    EXPECT_EQ(std::string(buffer, 8), std::string("three", 5) + "zzz");
    std::memset(buffer, 'z', sizeof buffer);
    ASSERT_EQ(hv::FileReadToBuffer("images/a_0002.qzf", 6, buffer), 1);
    EXPECT_EQ(std::string(buffer, 8), std::string("two\0\0\0zz", 8));
    EXPECT_EQ(hv::FileReadToBuffer("images/none", 6, buffer), 0);
}

// Game resources resolve below the game folder (the working folder) and below the save folder, never above them.
TEST_F(FileRecordTest, ResourcePathsStayBelowTheGameAndSaveFolders) {
    // This file lies beside the test folder, so its name is derived from that folder's name to
    // keep it apart from others, and the test removes it itself at the end.
    const std::string outside = dir_.filename().string() + "-outside.txt";
    Put("../" + outside, "secret");
    Put("inside/a.txt", "inside");
    const std::string saveRoot = (dir_ / "save").string();
    SetSaveRoot(saveRoot.c_str());
    Put("save/s.txt", "saved");
    const std::string absolute = (dir_.parent_path() / outside).string();
    // What counts is where a path leads once its ".." parts are resolved: inside/../inside/a.txt
    // stays below the folder and opens, while inside/../../ climbs out and is refused. Backslashes
    // separate folders here just as slashes do.
    struct Case {
        std::string path;
        const char* text;  // null: refused
    } cases[] = {
        {"inside/a.txt", "inside"},
        {"inside/../inside/a.txt", "inside"},
        {saveRoot + "/s.txt", "saved"},
        {"../" + outside, nullptr},
        {"inside/../../" + outside, nullptr},
        {"inside\\..\\..\\" + outside, nullptr},
        {absolute, nullptr},
        {saveRoot + "/../../" + outside, nullptr},
        {(dir_ / "inside/a.txt").string(), nullptr},  // absolute paths only below the save folder
    };
    for (const Case& c : cases) {
        FileRecord r;
        const int opened = hv::FileOpenResource(c.path.c_str(), &r);
        EXPECT_EQ(opened, c.text ? 1 : 0) << c.path;
        if (opened) {
            ASSERT_EQ(r.loadWhole(&r), 1) << c.path;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data), r.size), c.text);
            r.release(&r);
        } else {
            // A refused path must leave nothing to release, which is why this branch does not call
            // release.
            EXPECT_TRUE(IsZero(r)) << c.path;
        }
    }
    // The prefix and save-root fallbacks of a whole load do not climb out either.
    SetPrefix("inside/");
    FileRecord r;
    ASSERT_EQ(hv::FileOpenResource(("inside/../" + outside).c_str(), &r), 1);  // stays inside as written
    EXPECT_EQ(r.loadWhole(&r), 0);  // but without the prefix it would be ../<outside>
    r.release(&r);
    // The ReadFile( expression reads game resources only.
    char buffer[8] = {};
    EXPECT_EQ(hv::FileReadToBuffer(("../" + outside).c_str(), 6, buffer), 0);
    EXPECT_EQ(hv::FileReadToBuffer(absolute.c_str(), 6, buffer), 0);
    std::filesystem::remove(dir_.parent_path() / outside);
}

}  // namespace
