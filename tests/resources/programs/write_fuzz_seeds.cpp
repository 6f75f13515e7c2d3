// Writes the seed corpora of the resource fuzz targets with the tests' own writers, below the corpus root given as
// the argument (normally fuzz/corpus). Run by tools/write-fuzz-seeds.sh; no test runs it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../archive_writer.h"
#include "../image_fixtures.h"
#include "core/heap.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"

namespace {

using namespace hv::test;

// Set by Seed and Blob and read once at the end of main, so one failure does not stop the
// remaining seeds but still makes the exit code 1.
bool g_failed = false;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Makes the target's folder when needed; create_directories reports no error for one that exists.
// The error code overload keeps a file system failure from throwing, so it ends as a message and
// the flag.
void Seed(const std::filesystem::path& root, const char* target, const char* name, const std::vector<uint8_t>& b) {
    std::error_code error;
    std::filesystem::create_directories(root / target, error);
    if (error || !WriteBytes((root / target / name).string(), b)) {
        std::fprintf(stderr, "write_fuzz_seeds: cannot write %s/%s\n", target, name);
        g_failed = true;
    }
}

// The seed is the key in one byte followed by the packed blob, hence size + 1. On failure the
// result is empty and the caller still writes it, with the flag telling of the failure.
std::vector<uint8_t> Blob(const std::vector<uint8_t>& content, uint8_t key) {
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (hv::PackedBlobEncode(content.data(), content.size(), key, &blob, &size) != 1) {
        std::fprintf(stderr, "write_fuzz_seeds: a packed blob could not be made\n");
        g_failed = true;
        return {};
    }
    std::vector<uint8_t> out(size + 1);
    out[0] = key;
    std::memcpy(out.data() + 1, blob, size);
    hv::HeapFreeSafe(blob);
    return out;
}

// Writes a 26-byte header and then four bytes for each pixel: 4 of magic, 4 of marker, 2 of kind
// and four little-endian sizes. A 3 x 2 image therefore takes 26 + 24 = 50 bytes.
std::vector<uint8_t> Raw(int w, int h) {
    std::vector<uint8_t> v = {'H', 'V', 'S', 'I'};
    auto put = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    put(hv::kFormatMarker);
    v.push_back(0x10);
    v.push_back(0x01);
    // Buffer width and image width come first, then the two heights. Equal pairs mean that the
    // image fills its buffer.
    put(uint32_t(w));
    put(uint32_t(w));
    put(uint32_t(h));
    put(uint32_t(h));
    for (int i = 0; i < w * h * 4; ++i) v.push_back(uint8_t(i * 13));
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == 0) {
        std::fprintf(stderr, "usage: write_fuzz_seeds CORPUS_ROOT\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    // The entries cover a path with a folder, a long run of one byte and an entry without content.
    const std::vector<ArchiveWriterEntry> entries = {
        {"script\\main.txt", Bytes("main { text(\"hello\"); }")}, {"a.bin", std::vector<uint8_t>(5000, 7)}, {"x", {}}};
    // Bit 0 of kind turns compression on and bit 1 scrambling, so archive0 is plain and archive3
    // has both.
    for (int kind = 0; kind < 4; ++kind) {
        ArchiveWriterOptions o;
        o.compressed = kind & 1;
        o.scrambled = kind & 2;
        const std::vector<uint8_t> a = BuildArchive(entries, o);
        const std::string name = "archive" + std::to_string(kind);
        Seed(root, "res_archive_index", name.c_str(), a);
        Seed(root, "res_archive_entry", name.c_str(), a);
    }
    Seed(root, "res_packed_blob", "text", Blob(Bytes("some text to pack, some text to pack"), 0x33));
    Seed(root, "res_packed_blob", "long", Blob(std::vector<uint8_t>(6000, 0xAB), 0x01));
    Seed(root, "res_raw_image", "small", Raw(3, 2));
    Seed(root, "res_raw_image", "one", Raw(1, 1));
    const std::vector<Rgba> picture = TestPicture(16, 8, true);
    PngOptions rgb, rgba, interlaced, palette;
    rgba.colourType = 6;
    interlaced.colourType = 6;
    interlaced.interlaced = true;
    palette.colourType = 3;
    palette.palette = {{1, 2, 3, 255}, {200, 100, 0, 128}};
    // One index for each of the 128 pixels. Only the sixth pixel uses entry 1, whose alpha is 128,
    // so the picture really contains a translucent palette colour.
    palette.indices.assign(16 * 8, 0);
    palette.indices[5] = 1;
    palette.gamma = 1.0;
    Seed(root, "res_png", "rgb", MakePng(16, 8, picture, rgb));
    Seed(root, "res_png", "rgba", MakePng(16, 8, picture, rgba));
    Seed(root, "res_png", "interlaced", MakePng(16, 8, picture, interlaced));
    Seed(root, "res_png", "palette", MakePng(16, 8, picture, palette));
    Seed(root, "res_jpeg", "colour", MakeJpeg(16, 8, picture, false, 75));
    Seed(root, "res_jpeg", "grey", MakeJpeg(16, 8, picture, true, 75));
    Seed(root, "res_jpeg", "progressive", MakeJpeg(16, 8, picture, false, 75, true));
    // A width of 5 makes BMP rows need padding to four bytes: 15 become 16 at 24 bits, and 5
    // become 8 at 8 bits.
    Seed(root, "res_bmp", "24", MakeBmp24(5, 3, picture));
    Seed(root, "res_bmp", "8", MakeBmp8(5, 3, {{1, 2, 3, 0}, {4, 5, 6, 0}}, std::vector<uint8_t>(15, 1)));
    return g_failed ? 1 : 0;
}
