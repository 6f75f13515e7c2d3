// Image loading: the engine's loader (file record, whole-file load, decoder into a surface with its row table)
// against the bare libraries decoding the same bytes from memory into a plain buffer, for an 800 x 600 PNG and JPEG.
// Also an archive look-up among 10,000 entries. Plain main; prints the times and the ratios.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "host/host.h"
#include "resources/archive.h"
#include "resources/file_record.h"
#include "resources/format_constants.h"
#include "resources/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- fixtures (the same pictures as the tests use, written with the plain APIs) ----

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the vector that MakePng hands to png_set_write_fn, so libpng's output
    // piles up in memory and no file is involved.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

// Packed RGB, three bytes a pixel with no row padding, which the row pointers in MakePng and
// MakeJpeg rely on. Both sides must be at least 2, because the ramps divide by w - 1 and h - 1: at
// w = 800, x = 0 gives 0, x = 400 gives 127 and x = 799 gives 255.
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            // The product of sine and cosine stays within -1 to 1, so the value stays between 28
            // and 228 and the cast to a byte cannot wrap.
            p[2] = uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
        }
    return rgb;
}

std::vector<uint8_t> MakePng(int w, int h, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(&rgb[size_t(y) * w * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> MakeJpeg(int w, int h, const std::vector<uint8_t>& rgb) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer itself and may replace it as the output grows, so buffer
    // and size are final only after jpeg_finish_compress. The memory is then the caller's to free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before; they also reset the quality,
    // so jpeg_set_quality has to come after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// ---- the bare decoders: the same bytes, from memory, into one plain 32-bit buffer ----

struct PngMemory {
    const uint8_t* data;
    // pos never passes size: PngRead checks each request before it advances.
    size_t size, pos;
};
void PngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
    // Comparing with the bytes left, rather than adding n to pos, cannot overflow. png_error does
    // not return; it jumps back to the setjmp in BarePng.
    if (n > m->size - m->pos) png_error(png, "eof");
    std::memcpy(out, m->data + m->pos, n);
    m->pos += n;
}

bool BarePng(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    PngMemory m{file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error after this point lands here. Both pointers were set before the setjmp and
    // are not changed afterwards, so they still hold their values for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &m, PngRead);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // With the filler, each pixel becomes the bytes B, G, R, 0xFF. These requests must precede
    // png_read_update_info, which applies them to the row layout; the buffer below counts on four
    // bytes a pixel.
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    out.resize(size_t(w) * h * 4);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, &out[size_t(y) * w * 4], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool BareJpeg(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&c, TRUE);
#ifdef JCS_EXTENSIONS
    // Must stand between jpeg_read_header, which picks a default output space, and
    // jpeg_start_decompress, which fixes it. Without the extension the default stays and a colour
    // picture comes out with three bytes a pixel.
    c.out_color_space = JCS_EXT_BGRA;
#endif
    jpeg_start_decompress(&c);
    // The output fields are valid only once decompression has started. Using output_components
    // keeps the size right for either layout: 800 x 600 takes 1,920,000 bytes with four
    // components.
    out.resize(size_t(c.output_width) * c.output_height * c.output_components);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = &out[size_t(c.output_scanline) * c.output_width * c.output_components];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

// The smallest time of the rounds, since other work on the machine can only add to a run. With no
// rounds the result stays at 1e30.
template <typename F>
double BestMs(int rounds, F f) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; a
    // failure to flush on closing also counts as a failed write.
    return std::fclose(f) == 0 && ok;
}

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// An uncompressed, unscrambled archive of `count` small entries named f<i>.txt (names are scrambled as always).
std::vector<uint8_t> ManyEntryArchive(int count) {
    const uint32_t key1 = 3, key2 = 5;
    auto byteSum = [](uint32_t x) { return (x & 0xFF) + (x >> 8 & 0xFF) + (x >> 16 & 0xFF) + (x >> 24); };
    std::vector<uint8_t> index, data;
    for (int n = 0; n < count; ++n) {
        char nameText[32], contentText[16];
        std::snprintf(nameText, sizeof nameText, "f%d.txt", n);
        std::snprintf(contentText, sizeof contentText, "%d", n);
        const std::string name = nameText, content = contentText;
        Put32(index, uint32_t(name.size()));
        // Each byte is shifted by its position, by the keys (3 * 5 gives 15) and by the byte sum
        // of the entry number, modulo 256. Entry 258 is 0x0102, so it adds 3. A name therefore
        // fits only its own place in the index.
        for (size_t i = 0; i < name.size(); ++i)
            index.push_back(uint8_t(uint8_t(name[i]) + uint8_t(hv::kArchiveNameStep * i) +
                                    uint8_t(byteSum(key1 * key2)) + uint8_t(byteSum(uint32_t(n)))));
        index.push_back(0);
        Put32(index, 0);
        // The offset counts from the start of the data block, not of the file, and is taken before
        // the content is appended. Entries 0 to 9 hold one digit each, so entry 10 starts at 10
        // and entry 11 at 12.
        Put32(index, uint32_t(data.size()));
        Put32(index, uint32_t(content.size()));
        Put32(index, uint32_t(content.size()));
        data.insert(data.end(), content.begin(), content.end());
    }
    std::vector<uint8_t> out = {'H', 'V', 'A'};
    Put32(out, 1);
    Put32(out, key1);
    Put32(out, key2);
    out.push_back(0);
    out.push_back(0);
    Put32(out, uint32_t(count));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    // The index length goes in front of the index, so the index has to be complete before this
    // point.
    Put32(out, uint32_t(index.size()));
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "halvorn-bench-image-load";
    std::filesystem::create_directories(dir);
    // The fixture names below are relative, so the working folder has to be the one they are
    // written to.
    std::filesystem::current_path(dir);
    const int w = 800, h = 600;
    const std::vector<uint8_t> rgb = Picture(w, h);
    const std::vector<uint8_t> png = MakePng(w, h, rgb);
    const std::vector<uint8_t> jpeg = MakeJpeg(w, h, rgb);
    if (!WriteFile("bench.png", png) || !WriteFile("bench.jpg", jpeg)) return 1;
    host::ClearPathCache();

    const int rounds = 150;
    int worst = 0;
    struct Row {
        const char* what;
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool (*bare)(const std::vector<uint8_t>&, std::vector<uint8_t>&);
    };
    const Row rows[] = {{"PNG 800x600", "file:bench.png", &png, BarePng},
                        {"JPEG 800x600", "file:bench.jpg", &jpeg, BareJpeg}};
    for (const Row& r : rows) {
        // One untimed load first, so that a failure is reported here and not timed as a very fast
        // load.
        hv::Surface* check = hv::SurfaceLoad(r.name);
        if (check == nullptr) {
            std::printf("%s: the engine did not load it\n", r.what);
            return 1;
        }
        hv::SurfaceFree(&check);
        // The two measurements alternate one by one, so both see the same machine state; the best of each counts.
        double engine = 1e30, bare = 1e30;
        for (int i = 0; i < rounds; ++i) {
            engine = std::min(engine, BestMs(1, [&] {
                                  // Freeing is part of the measured time on both sides: the bare
                                  // run's vector is destroyed inside its lambda too.
                                  hv::Surface* s = hv::SurfaceLoad(r.name);
                                  hv::SurfaceFree(&s);
                              }));
            // A fresh buffer each time, as the engine gets a fresh pixel block for every image.
            bare = std::min(bare, BestMs(1, [&] {
                                std::vector<uint8_t> out;
                                r.bare(*r.bytes, out);
                            }));
        }
        // 12 ms against 10 ms gives 20 %; a negative figure means that the engine was faster.
        const double overhead = (engine / bare - 1) * 100;
        std::printf("%-13s engine %7.3f ms   bare library %7.3f ms   ratio %.3f   overhead %+.1f %%\n", r.what, engine,
                    bare, engine / bare, overhead);
        // One format at the limit is enough to make the program return 1; a later good row does
        // not clear it.
        if (overhead >= 15) worst = 1;
    }

    // Archive look-up among 10,000 entries: the index is in memory, so a look-up costs a list walk and opening the
    // archive file once (FileOpen opens the archive as the record's stream), nothing more.
    if (!WriteFile("many.hva", ManyEntryArchive(10000))) return 1;
    hv::ArchiveFreeAll();
    if (!hv::ArchiveScanAll()) return 1;
    // The first entry, a middle one, the last one asked for in the other letter case, and a name
    // that no entry has.
    const char* names[] = {"f0.txt", "f5000.txt", "F9999.TXT", "missing.txt"};
    for (const char* name : names) {
        const int repeat = 2000;
        auto t0 = Clock::now();
        int found = 0;
        for (int i = 0; i < repeat; ++i) {
            hv::FileRecord record;
            hv::FileOpen(name, &record);
            found += record.archiveEntry != nullptr;
            // Called for the missing name as well, so the loop relies on FileOpen setting release
            // whether or not it finds the file.
            record.release(&record);
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / repeat;
        std::printf("archive look-up %-12s %s  %7.2f us per FileOpen (walk + open of the archive file)\n", name,
                    found ? "found    " : "not found", us);
    }
    hv::ArchiveFreeAll();
    // Step out of the folder before removing it, as it is still the working folder.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    std::printf("%s\n", worst ? "engine overhead is 15 % or more" : "engine overhead under 15 %");
    return worst;
}
