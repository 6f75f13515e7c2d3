// Engine paths on the local file system: encodings, separators, case, atomic writes, folder swaps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host.h"

namespace {

// Gives each test an empty folder of its own and makes it the current directory, so that relative
// engine paths start there.
class HostFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/halvorn-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
        ASSERT_EQ(chdir(root_.c_str()), 0);
        // Tests reuse the same relative names in different folders, so an answer cached by an
        // earlier test could be wrong here.
        host::ClearPathCache();
    }
    void TearDown() override {
        // The switch outlasts a single test; one that stopped halfway would otherwise make atomic
        // writes fail in the tests after it.
        host::SetAtomicWriteFailpoint(false);
        // The process has to leave the folder before it is removed, or it would be left in a
        // directory that no longer exists.
        ASSERT_EQ(chdir(oldCwd_), 0);
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Goes straight to the file system, as Read does, so names here are exact local paths in
    // UTF-8, with no case matching and no backslashes.
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string root_;
    char oldCwd_[4096];
};

TEST_F(HostFiles, ResolvesSeparatorsAndCase) {
    ASSERT_EQ(mkdir("Data", 0755), 0);
    ASSERT_EQ(mkdir("Data/BG", 0755), 0);
    Write("Data/BG/Room01.png", "x");
    struct Case {
        const char* engine;
        const char* local;
    };
    // Each component that exists takes the spelling found on disk. From the first one that does
    // not exist, the rest stays as written: in data/missing/room01.png only data changes, to Data.
    const Case cases[] = {
        {"Data/BG/Room01.png", "Data/BG/Room01.png"},            // exact
        {"data\\bg\\room01.PNG", "Data/BG/Room01.png"},          // backslashes and another case
        {".\\DATA\\bg\\ROOM01.png", "./Data/BG/Room01.png"},     // leading ./
        {"data/missing/room01.png", "Data/missing/room01.png"},  // below a missing folder nothing changes
        {"data/bg/new.png", "Data/BG/new.png"},                  // a file still to be created
        {"data//bg/room01.png", "Data/BG/Room01.png"},           // empty components fold
    };
    for (const Case& c : cases) EXPECT_EQ(host::LocalPath(c.engine), c.local) << c.engine;
    EXPECT_TRUE(host::IsRegularFile("DATA\\BG\\ROOM01.PNG"));
    EXPECT_TRUE(host::IsDirectory("data\\bg"));
    EXPECT_FALSE(host::IsRegularFile("data\\bg"));
}

TEST_F(HostFiles, ShiftJisNamesKeepTheirTrailBackslash) {
    // 表 is 0x95 0x5C in Shift-JIS: its trail byte must not split the name.
    const char engine[] = "\x95\x5c.txt";  // 表.txt
    Write("\xe8\xa1\xa8.txt", "hyou");     // 表.txt in UTF-8
    // Splitting at the 0x5C byte would look for a file named .txt in a folder, so the characters
    // must be told apart before separators are.
    EXPECT_EQ(host::LocalPath(engine), "\xe8\xa1\xa8.txt");
    std::FILE* f = host::OpenRead(engine);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(host::FileSizeOf(f), 4);
    std::fclose(f);
    std::vector<std::string> names;
    ASSERT_TRUE(host::ListRegularFiles(".", &names));
    ASSERT_EQ(names.size(), 1u);
    // The listing converts the other way, from UTF-8 on disk to Shift-JIS, so its names can be
    // handed back to OpenRead.
    EXPECT_EQ(names[0], engine);
}

TEST_F(HostFiles, EncodingRoundTripAndInvalidBytes) {
    const std::string sjis = "\x83\x76\x83\x8d\x83\x5f\x83\x4e\x83\x67 abc \x81\x40";  // プロダクト abc 　
    std::string utf8 = host::SjisToUtf8(sjis);
    EXPECT_EQ(utf8, "\xe3\x83\x97\xe3\x83\xad\xe3\x83\x80\xe3\x82\xaf\xe3\x83\x88 abc \xe3\x80\x80");
    EXPECT_EQ(host::Utf8ToSjis(utf8), sjis);
    // A lone lead byte at the end and an unmappable byte each become one '?', and the rest survives.
    EXPECT_EQ(host::SjisToUtf8("a\x81"), "a?");
    // The literal is in two pieces because b is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(host::SjisToUtf8("a\xa0"
                               "b"),
              "a?b");
}

TEST_F(HostFiles, ScanSkipsFifosAndFoldersWithoutBlocking) {
    Write("a.dat", "1");
    Write("B.dat", "2");
    ASSERT_EQ(mkfifo("pipe.dat", 0600), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    std::vector<std::string> names;
    // An empty folder name stands for the current directory.
    ASSERT_TRUE(host::ListRegularFiles("", &names));
    // Names come in byte order, with upper case ahead of lower: B is 0x42 and a is 0x61.
    EXPECT_EQ(names, (std::vector<std::string>{"B.dat", "a.dat"}));
    EXPECT_EQ(host::OpenRead("pipe.dat"), nullptr);  // would block forever if opened plainly
    EXPECT_EQ(host::OpenRead("sub"), nullptr);
    EXPECT_EQ(host::OpenRead("nothing.dat"), nullptr);
    EXPECT_FALSE(host::ListRegularFiles("nofolder", &names));
}

TEST_F(HostFiles, AtomicWriteInterruptedLeavesTheOldFile) {
    ASSERT_TRUE(host::MakeDirs("save\\common"));
    ASSERT_TRUE(host::WriteFileAtomic("save\\common\\val.qzf", "old", 3));
    EXPECT_EQ(Read("save/common/val.qzf"), "old");

    host::SetAtomicWriteFailpoint(true);
    // The old file is replaced only as the last step, so a write that stops short leaves it whole.
    EXPECT_FALSE(host::WriteFileAtomic("save\\common\\val.qzf", "new content", 11));
    host::SetAtomicWriteFailpoint(false);
    EXPECT_EQ(Read("save/common/val.qzf"), "old");
    std::vector<std::string> names;
    ASSERT_TRUE(host::ListRegularFiles("save/common", &names));
    EXPECT_EQ(names, std::vector<std::string>{"val.qzf"});  // no temporary left beside it

    // The other spelling must reach the existing file, which the lower-case read below confirms.
    ASSERT_TRUE(host::WriteFileAtomic("SAVE/Common/val.qzf", "new content", 11));
    EXPECT_EQ(Read("save/common/val.qzf"), "new content");
    // Missing parent folders are not created by the write; MakeDirs has to come first.
    EXPECT_FALSE(host::WriteFileAtomic("no/such/folder/x", "x", 1));
    EXPECT_TRUE(host::DeleteFile("save/common/VAL.qzf"));
    EXPECT_FALSE(host::IsRegularFile("save/common/val.qzf"));
}

TEST_F(HostFiles, FolderSwapReplacesWholeSlot) {
    ASSERT_TRUE(host::MakeDirs("save/0001"));
    Write("save/0001/thum.qzf", "old");
    // This file exists only in the old slot, so it would survive if the swap merged the folders
    // instead of replacing one by the other.
    Write("save/0001/stale.qzf", "old");
    ASSERT_TRUE(host::MakeDirs("save/0001.new"));
    Write("save/0001.new/thum.qzf", "new");
    ASSERT_TRUE(host::SwapFolder("save/0001.new", "save/0001"));
    EXPECT_EQ(Read("save/0001/thum.qzf"), "new");
    EXPECT_FALSE(host::IsRegularFile("save/0001/stale.qzf"));
    EXPECT_FALSE(host::IsDirectory("save/0001.new"));
    // Into a slot that did not exist yet.
    ASSERT_TRUE(host::MakeDirs("save/0002.new"));
    ASSERT_TRUE(host::SwapFolder("save/0002.new", "save/0002"));
    EXPECT_TRUE(host::IsDirectory("save/0002"));
}

TEST_F(HostFiles, FullPathFoldsDots) {
    // The single dot drops out and b/.. cancels itself, leaving a/c.txt. None of these names
    // exist, so the folding works on the text alone.
    std::string full = host::FullPath("a/./b/../c.txt");
    char cwd[4096];
    ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
    EXPECT_EQ(full, std::string(cwd) + "/a/c.txt");
}

TEST(HostFolders, FollowXdgVariables) {
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    // The values are copied because setenv may invalidate what getenv returned; later the old
    // pointers are only compared with null.
    std::string saved = oldData ? oldData : "", savedHome = oldHome ? oldHome : "";
    setenv("XDG_DATA_HOME", "/srv/data/", 1);
    // The trailing slash is dropped.
    EXPECT_EQ(host::DataHomeDir(), "/srv/data");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/player", 1);
    // A relative XDG_DATA_HOME is ignored, and the default below HOME takes its place.
    EXPECT_EQ(host::DataHomeDir(), "/home/player/.local/share");
    // A variable that was unset before is unset again, not left as an empty string.
    if (oldData) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
