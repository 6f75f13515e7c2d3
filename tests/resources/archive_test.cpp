#include <sys/stat.h>

#include <random>

#include "core/heap.h"
#include "resources/format_constants.h"
#include "resources_test_support.h"

namespace {

using namespace hv::test;
using hv::FileOpen;
using hv::FileRecord;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(gen());
    return v;
}

std::string Load(const char* path) {
    FileRecord r;
    if (!FileOpen(path, &r)) return "<no record>";
    std::string out = r.loadWhole(&r) ? std::string(reinterpret_cast<char*>(r.data), r.size) : "<not loaded>";
    if (r.archiveEntry == nullptr) out = "<loose>" + out;
    r.release(&r);
    return out;
}

class ArchiveTest : public ResourceTest {};

TEST_F(ArchiveTest, LookUpByPrefixThenEveryArchive) {
    Put("a.hva", BuildArchive({{"sky.png", Bytes("from a")}, {"cg\\one.png", Bytes("a one")}}, {}));
    Put("bg.hva", BuildArchive({{"sky.png", Bytes("from bg")}, {"skyline.png", Bytes("line")}}, {}));
    ASSERT_EQ(hv::ArchiveScanAll(), 1);
    EXPECT_EQ(hv::ArchiveScanAll(), 0);  // once per process
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"./BG/Sky.PNG", "from bg"},  // prefix bg picks bg.hva
        {"cg/sky.png", "from a"},     // no archive begins with cg: every archive, in list order
        {"sky.png", "from a"},        // no separator: every archive
        {"..\\//sky.png", "from a"},  // leading dots and separators are skipped
        {"BG\\SKYLINE.png", "line"},
        {"x/cg/one.png", "a one"},          // the name after the first separator may hold more separators
        {"bg/sky", "<loose><not loaded>"},  // a different name has a different hash
        {"./", "<loose><not loaded>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Load(c.path), c.expected) << c.path;

    FileRecord r;
    ASSERT_EQ(FileOpen("./BG/Sky.PNG", &r), 1);
    EXPECT_STREQ(r.path, ".\\bg\\sky.png");  // normalised in place
    r.release(&r);
    // Capitals after a Shift-JIS lead byte are the trail byte of a character and stay.
    ASSERT_EQ(FileOpen("\x83"
                       "A/B.TXT",
                       &r),
              1);
    EXPECT_STREQ(r.path,
                 "\x83"
                 "A\\b.txt");
    r.release(&r);
}

TEST_F(ArchiveTest, EntriesLoadWholeInEveryArchiveKind) {
    const std::vector<uint8_t> big = Pattern(20000, 1);
    for (bool compressed : {false, true}) {
        for (bool scrambled : {false, true}) {
            hv::ArchiveFreeAll();
            ArchiveWriterOptions options;
            options.compressed = compressed;
            options.scrambled = scrambled;
            Put("data.hva", BuildArchive({{"tiny.bin", Bytes("0123456789")}, {"big.bin", big}}, options));
            ASSERT_EQ(hv::ArchiveScanAll(), 1);
            const hv::ArchiveRecord* a = hv::ArchiveList();
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->entries->descrambleLength, compressed ? a->entries->storedSize : 10u);
            EXPECT_EQ(Load("tiny.bin"), "0123456789") << compressed << scrambled;
            FileRecord r;
            ASSERT_EQ(FileOpen("big.bin", &r), 1);
            ASSERT_EQ(r.openAndSize(&r), 1);
            EXPECT_EQ(r.size, big.size());
            ASSERT_EQ(r.loadWhole(&r), 1);
            ASSERT_EQ(std::vector<uint8_t>(r.data, r.data + r.size), big) << compressed << scrambled;
            r.release(&r);
        }
    }
}

TEST_F(ArchiveTest, ScrambledReadsAcrossTheDescrambleLength) {
    // Name of 4 bytes: descramble length 4100 for an entry of 5000 bytes.
    const std::vector<uint8_t> content = Pattern(5000, 2);
    ArchiveWriterOptions options;
    options.scrambled = true;
    const std::vector<uint8_t> archive = BuildArchive({{"x.da", content}}, options);
    Put("s.hva", archive);
    ASSERT_EQ(hv::ArchiveScanAll(), 1);
    const hv::ArchiveEntry* e = hv::ArchiveList()->entries;
    ASSERT_EQ(e->descrambleLength, 4100u);
    const size_t base = e->dataStart + e->dataOffset;
    // On disk, bytes past the descramble length are the content itself.
    EXPECT_TRUE(std::equal(content.begin() + 4100, content.end(), archive.begin() + base + 4100));

    FileRecord r;
    ASSERT_EQ(FileOpen("x.da", &r), 1);
    ASSERT_EQ(r.openAndSize(&r), 1);
    uint8_t first[4];
    ASSERT_EQ(r.read(&r, first, 1, 4), 4u);  // the stream starts at the entry's first byte
    EXPECT_TRUE(std::equal(first, first + 4, content.begin()));
    ASSERT_EQ(r.seek(&r, 4090, hv::kSeekStart), 0);
    uint8_t buffer[100];
    ASSERT_EQ(r.read(&r, buffer, 1, 100), 100u);
    EXPECT_TRUE(std::equal(buffer, buffer + 100, content.begin() + 4090));
    EXPECT_EQ(r.tell(&r), 4190);
    ASSERT_EQ(r.seek(&r, -200, hv::kSeekCurrent), 0);
    EXPECT_EQ(r.tell(&r), 3990);
    ASSERT_EQ(r.read(&r, buffer, 10, 3), 3u);
    EXPECT_TRUE(std::equal(buffer, buffer + 30, content.begin() + 3990));

    // Reading past the end returns only the whole items inside the entry.
    ASSERT_EQ(r.seek(&r, -6, hv::kSeekEnd), 0);
    EXPECT_EQ(r.read(&r, buffer, 4, 10), 1u);
    EXPECT_TRUE(std::equal(buffer, buffer + 6, content.end() - 6));
    EXPECT_EQ(r.read(&r, buffer, 1, 10), 0u);
    ASSERT_EQ(r.seek(&r, 0, hv::kSeekEnd), 0);
    EXPECT_EQ(r.tell(&r), 5000);
    EXPECT_EQ(r.seek(&r, -1, hv::kSeekStart), -1);
    EXPECT_EQ(r.seek(&r, 0, 3), -1);
    // Entries are read-only.
    EXPECT_EQ(r.write(&r, buffer, 1, 1), 0u);
    EXPECT_EQ(r.openForWriting(&r), 0);
    EXPECT_EQ(r.deleteFile(&r), 0);
    EXPECT_EQ(r.close(&r), 0);
    EXPECT_EQ(r.tell(&r), -1);
    EXPECT_EQ(r.read(&r, buffer, 1, 1), 0u);
    r.release(&r);
}

TEST_F(ArchiveTest, BrokenArchivesAreDroppedOthersStay) {
    ArchiveWriterOptions v2;
    v2.version = 2;
    Put("a_good.hva", BuildArchive({{"good.txt", Bytes("good")}}, {}));
    Put("b_v2.hva", BuildArchive({{"v2.txt", Bytes("v2")}}, v2));
    std::vector<uint8_t> truncated = BuildArchive({{"cut1.txt", Bytes("1")}, {"cut2.txt", Bytes("2")}}, {});
    truncated.resize(41 + 20);
    Put("c_truncated.hva", truncated);
    // Entry data that reaches past the end of the file (a truncated download): only that entry is lost.
    std::vector<uint8_t> beyond = BuildArchive({{"ok.txt", Bytes("ok")}, {"beyond.txt", Bytes("beyond")}}, {});
    beyond.resize(beyond.size() - 1);
    Put("d_beyond.hva", beyond);
    // Name length of 260.
    Put("e_longname.hva", BuildArchive({{std::string(260, 'n'), Bytes("n")}}, {}));
    // An index size larger than the file.
    std::vector<uint8_t> bigIndex = BuildArchive({{"bigindex.txt", Bytes("i")}}, {});
    bigIndex[37 + 3] = 0x7F;
    Put("f_bigindex.hva", bigIndex);
    // A compressed archive whose first entry claims an impossible unpacked size: the others stay readable.
    ArchiveWriterOptions z;
    z.compressed = true;
    std::vector<uint8_t> bomb = BuildArchive({{"bomb.txt", Bytes("b")}, {"fine.txt", Bytes("fine")}}, z);
    const size_t unpackedAt = 41 + 4 + 8 + 1 + 4 + 4 + 4;
    bomb[unpackedAt + 3] = 0x40;
    Put("g_bomb.hva", bomb);
    Put("h_short.hva", Bytes("HVA"));
    Put("i_last.hva", BuildArchive({{"last.txt", Bytes("last")}}, {}));
    std::filesystem::create_directories("j_folder.hva");
    ASSERT_EQ(mkfifo("k_fifo.hva", 0600), 0);  // the scan must not block on it

    ASSERT_EQ(hv::ArchiveScanAll(), 1);
    std::vector<std::string> names;
    for (const hv::ArchiveRecord* a = hv::ArchiveList(); a; a = a->next) names.push_back(a->fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"a_good.hva", "d_beyond.hva", "g_bomb.hva", "i_last.hva"}));
    EXPECT_EQ(Load("good.txt"), "good");
    EXPECT_EQ(Load("last.txt"), "last");
    EXPECT_EQ(Load("ok.txt"), "ok");
    EXPECT_EQ(Load("fine.txt"), "fine");
    // The broken entries are still what their names find, and every way of reading them fails.
    for (const char* broken : {"beyond.txt", "bomb.txt"}) {
        EXPECT_EQ(Load(broken), "<not loaded>") << broken;
        FileRecord r;
        ASSERT_EQ(FileOpen(broken, &r), 1);
        ASSERT_NE(r.archiveEntry, nullptr) << broken;
        EXPECT_EQ(r.openAndSize(&r), 0) << broken;
        char buffer[8];
        EXPECT_EQ(r.read(&r, buffer, 1, sizeof buffer), 0u) << broken;
        EXPECT_EQ(r.seek(&r, 0, hv::kSeekStart), -1) << broken;
        EXPECT_EQ(r.data, nullptr);
        r.release(&r);
    }
}

TEST_F(ArchiveTest, CompressedEntryThatDoesNotInflateToItsSizeIsRefused) {
    ArchiveWriterOptions z;
    z.compressed = true;
    std::vector<uint8_t> archive = BuildArchive({{"e.txt", Bytes("hello hello hello")}}, z);
    archive[41 + 4 + 5 + 1 + 4 + 4 + 4] -= 1;  // unpacked size one short
    Put("z.hva", archive);
    ASSERT_EQ(hv::ArchiveScanAll(), 1);
    FileRecord r;
    ASSERT_EQ(FileOpen("e.txt", &r), 1);
    ASSERT_NE(r.archiveEntry, nullptr);
    EXPECT_EQ(r.loadWhole(&r), 0);
    EXPECT_EQ(r.data, nullptr);
    r.release(&r);
}

TEST_F(ArchiveTest, IndexReaderSurvivesEveryTruncation) {
    ArchiveWriterOptions options;
    options.scrambled = true;
    const std::vector<uint8_t> archive =
        BuildArchive({{"one.txt", Bytes("1111")}, {"two\\x.txt", Bytes("22")}, {"three", Pattern(300, 4)}}, options);
    const size_t indexEnd = 41 + (archive[37] | archive[38] << 8);
    for (size_t n = 0; n < archive.size(); ++n) {
        hv::ArchiveRecord* a = hv::ArchiveReadIndexFromMemory(archive.data(), n, "mem.hva");
        // A whole index makes the archive; the entries whose data the cut reaches are broken, the others good.
        EXPECT_EQ(a != nullptr, n >= indexEnd) << n << " " << indexEnd;
        for (const hv::ArchiveEntry* e = a ? a->entries : nullptr; e; e = e->next)
            EXPECT_EQ(e->broken != 0, indexEnd + e->dataOffset + e->storedSize > n) << n << " " << e->name;
        hv::ArchiveRecordFree(a);
    }
    hv::ArchiveRecord* a = hv::ArchiveReadIndexFromMemory(archive.data(), archive.size(), "dir/mem.hva");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->fileName, "mem.hva");
    std::vector<std::string> names;
    for (const hv::ArchiveEntry* e = a->entries; e; e = e->next) names.push_back(e->name);
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two\\x.txt", "three"}));
    EXPECT_EQ(a->entries->nameHash, (hv::kArchiveNameHashSeed - (111u + 110 + 101 + 46 + 116 + 120 + 116)) * 7u);
    hv::ArchiveRecordFree(a);
}

TEST_F(ArchiveTest, TenThousandEntriesAreFoundFromMemory) {
    std::vector<ArchiveWriterEntry> entries;
    for (int i = 0; i < 10000; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", Bytes(std::to_string(i))});
    Put("many.hva", BuildArchive(entries, {}));
    ASSERT_EQ(hv::ArchiveScanAll(), 1);
    EXPECT_EQ(Load("F9999.TXT"), "9999");
    EXPECT_EQ(Load("f0.txt"), "0");
    EXPECT_EQ(Load("f5000.txt"), "5000");
}

}  // namespace
