// Writes the seed corpora of the sound fuzz targets with the tests' own writers, below the corpus root given as the
// argument (normally fuzz/corpus). Run by tools/write-fuzz-seeds.sh; no test runs it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../sound_fixtures.h"

namespace {

using namespace hv::test;

bool g_failed = false;

void Seed(const std::filesystem::path& root, const char* target, const char* name, const std::vector<uint8_t>& b) {
    std::error_code error;
    std::filesystem::create_directories(root / target, error);
    std::FILE* f = error ? nullptr : std::fopen((root / target / name).c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
        std::fprintf(stderr, "write_sound_fuzz_seeds: cannot write %s/%s\n", target, name);
        g_failed = true;
    }
    if (f) std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sound_fuzz_seeds CORPUS_ROOT\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::vector<int16_t> tone = Tone(11025, 1, 600);
    Seed(root, "media_wav", "mono16", Wav16(tone, 1, 11025));
    WavOptions list;
    list.before = Chunk("LIST", "INFOdata");
    list.fmtSize = 18;
    Seed(root, "media_wav", "list_fmt18", Wav(std::vector<uint8_t>(400, 0x80), list));
    Seed(root, "media_ogg", "mono", Ogg(tone, 1, 11025));
    Seed(root, "media_ogg", "stereo", Ogg(Tone(8000, 2, 400), 2, 8000));
    return g_failed ? 1 : 0;
}
