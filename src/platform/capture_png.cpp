// Captures of the presented frame as PNG files (8-bit RGB; the frame's alpha byte is not transparency).
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "host/video.h"
#include "platform/input_file.h"

namespace hv {

bool WritePng(const char* path, const uint32_t* pixels, int width, int height) {
    // Rejected before the file is opened, so a bad argument does not truncate an existing capture.
    if (!path || !pixels || width <= 0 || height <= 0) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    // Allocated before setjmp, so a libpng error jumping back does not skip the vector's
    // construction or destruction.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // With no error handlers given, libpng reports failure by jumping here; the half-written file
    // is closed and removed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(path);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows are packed, with exactly width pixels between row starts.
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // The cast keeps the low 8 bits: 0x80FF4020 gives FF, 40, 20, and the top byte is
            // dropped.
            row[x * 3 + 0] = static_cast<png_byte>(src[x] >> 16);  // red
            row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);   // green
            row[x * 3 + 2] = static_cast<png_byte>(src[x]);        // blue
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a write error may first show here.
    return std::fclose(f) == 0;
}

// Returns false without creating a file when there is no presented frame to copy.
bool WriteCapturePng(const char* path) {
    std::basic_string<uint32_t> frame;
    int width = 0, height = 0;
    if (!host::LastPresentedFrame(&frame, &width, &height)) return false;
    return WritePng(path, frame.data(), width, height);
}

}  // namespace hv
