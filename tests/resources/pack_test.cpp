// The archive packer (tools/halvorn_pack.cpp) run on a small game folder: what the engine then reads from the packed
// folder is byte for byte what stood in the source, through archives named after the top folders.
#include <sys/wait.h>

#include <cstdlib>
#include <random>

#include "resources_test_support.h"

namespace {

using namespace hv::test;

// The arguments pass through a shell as they are, and relative paths refer to the test's working
// folder. The result is the packer's exit code, or -1 if the command did not exit normally.
int Pack(const std::string& args) {
    const std::string command = std::string(HALVORN_BINARY_DIR) + "/halvorn_pack " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failure comes back as a marker text, so it shows up in the comparison with the expected
// content. Whether the file came from an archive is read before release, and fromArchive stays
// unset if no record could be made.
std::string Load(const char* path, bool* fromArchive) {
    hv::FileRecord r;
    if (!hv::FileOpen(path, &r)) return "<no record>";
    std::string out = r.loadWhole(&r) ? std::string(reinterpret_cast<char*>(r.data), r.size) : "<not loaded>";
    *fromArchive = r.archiveEntry != nullptr;
    r.release(&r);
    return out;
}

class PackTest : public ResourceTest {};

TEST_F(PackTest, ThePackedFolderReadsAsTheSource) {
    std::mt19937 gen(7);
    // Random bytes hardly compress and include zeros, so the comparison depends on sizes and not
    // on terminators. The fixed seed keeps them the same on each run.
    std::string noise(30000, 0);
    for (char& c : noise) c = char(gen());
    Put("src/start.txt", "chapter main {}");
    Put("src/images/BG/Sky.png", noise);
    Put("src/images/face.png", "face");
    Put("src/sound/tune.wav", noise.substr(0, 9000));
    Put("src/system/System.ini", "[x]\r\n");
    Put("src/movie/op.mkv", "movie");
    // Names that begin with a dot, files and folders alike, are meant to stay out of the packed
    // folder.
    Put("src/.hidden", "no");
    Put("src/images/.cache/x.png", "no");
    // The archive of an earlier run must be gone afterwards: the list of names checked below does
    // not contain it.
    Put("out/old.hva", "an archive of an earlier run");
    Put("made/movie/intro.mkv", "made at build time");
    // Two source folders are merged, so movie.hva holds files from both src and made. The loose
    // folder is copied as plain files, and start.txt, which has no top folder, goes into
    // scenario.hva.
    ASSERT_EQ(Pack("--loose system out src made"), 0);

    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("out")) names.push_back(e.path().filename().string());
    // The order of a directory listing is not specified, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"images.hva", "movie.hva", "scenario.hva", "sound.hva", "system"}));

    ASSERT_EQ(hv::ArchiveScanFolder("out"), 1);
    int archives = 0;
    for (const hv::ArchiveRecord* a = hv::ArchiveList(); a != nullptr; a = a->next) {
        ++archives;
        EXPECT_EQ(a->scrambled, 1) << a->fileName;
        // Sound and movies are streamed, and streams read only uncompressed entries.
        const std::string name = a->fileName;
        EXPECT_EQ(a->compressed, name == "sound.hva" || name == "movie.hva" ? 0 : 1) << name;
    }
    EXPECT_EQ(archives, 4);
    struct Case {
        const char* path;
        std::string content;
    };
    const Case cases[] = {
        {"./start.txt", "chapter main {}"},
        {"images/BG/Sky.png", noise},
        {"./IMAGES/bg/sky.PNG", noise},
        {"images/face.png", "face"},
        {"sound/tune.wav", noise.substr(0, 9000)},
        {"movie/op.mkv", "movie"},
        {"movie/intro.mkv", "made at build time"},
    };
    for (const Case& c : cases) {
        bool fromArchive = false;
        EXPECT_EQ(Load(c.path, &fromArchive), c.content) << c.path;
        EXPECT_TRUE(fromArchive) << c.path;
    }
    bool fromArchive = true;
    EXPECT_EQ(Load("x/.hidden", &fromArchive), "<not loaded>");
    EXPECT_EQ(hv::test::ReadBytes("out/system/System.ini"), Bytes("[x]\r\n"));
}

TEST_F(PackTest, RefusesWhatItCannotPack) {
    // Each part fits the usual limit of 255 bytes for a file name, but the path below src has 7 +
    // 130 + 1 + 134 = 272 characters.
    Put("src/images/" + std::string(130, 'a') + "/" + std::string(130, 'b') + ".png", "long");
    EXPECT_EQ(Pack("out src"), 1);  // the reader would drop an archive with such a name
    EXPECT_EQ(Pack("out missing"), 1);
    // Too few arguments give exit code 2, while a refused option or input gives 1.
    EXPECT_EQ(Pack("out"), 2);
    EXPECT_EQ(Pack("--fast out src"), 1);
}

}  // namespace
