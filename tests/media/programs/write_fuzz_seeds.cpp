// Writes the seed corpora of the sound fuzz targets with the tests' own writers, below the corpus root given as the
// argument (normally fuzz/corpus). Run by tools/write-fuzz-seeds.sh; no test runs it.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../movie_fixtures.h"
#include "../sound_fixtures.h"

namespace {

using namespace hv::test;

// Set by a failed seed and read once at the end of main, so one failure does not keep the other
// seeds from being written.
bool g_failed = false;

// Writes one seed to root/target/name, replacing a file of that name. When the directory cannot be
// made, f stays null and the test below stops before fwrite; a short write counts as a failure
// too.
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
    // A chunk ahead of "fmt " and a format chunk of 18 bytes, two more than the plain 16, take a
    // reader off the simplest path.
    WavOptions list;
    list.before = Chunk("LIST", "INFOdata");
    list.fmtSize = 18;
    Seed(root, "media_wav", "list_fmt18", Wav(std::vector<uint8_t>(400, 0x80), list));
    Seed(root, "media_ogg", "mono", Ogg(tone, 1, 11025));
    Seed(root, "media_ogg", "stereo", Ogg(Tone(8000, 2, 400), 2, 8000));
    // Movies: a lossless one with sound and a compressed one, written by the encoders and read back as bytes.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("halvorn_movie_seed_" + std::to_string(::getpid()) + ".bin");
    MovieSpec lossless;
    lossless.width = 13;
    lossless.height = 6;
    lossless.frames = 3;
    lossless.fps = 30;
    lossless.audio = true;
    lossless.pixel = FrameColours({0xFF0000, 0x00FF00, 0x0000FF});
    // The copy keeps the three frames, the rate of 30 and the colours; the size becomes whole
    // 16-pixel blocks.
    MovieSpec compressed = lossless;
    compressed.width = 32;
    compressed.height = 16;
    compressed.codec = "mpeg4";
    compressed.container = "avi";
    compressed.audio = false;
    const std::pair<const char*, MovieSpec> movies[] = {{"ffv1_mkv", lossless}, {"mpeg4_avi", compressed}};
    for (const auto& [name, plan] : movies) {
        std::vector<uint8_t> bytes;
        if (WriteMovie(scratch.string(), plan)) {
            std::FILE* f = std::fopen(scratch.c_str(), "rb");
            for (int c; f && (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
            if (f) std::fclose(f);
        }
        // Empty covers a failed encode as well as a scratch file that cannot be read, so no empty
        // seed is written.
        if (bytes.empty()) {
            std::fprintf(stderr, "write_sound_fuzz_seeds: cannot encode %s\n", name);
            g_failed = true;
            continue;
        }
        Seed(root, "media_movie", name, bytes);
    }
    // After a failed encode there may be no file; remove then just returns false.
    std::filesystem::remove(scratch);
    return g_failed ? 1 : 0;
}
