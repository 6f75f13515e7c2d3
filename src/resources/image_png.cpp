// PNG through libpng, read from the file's bytes in memory one row at a time straight into the surface.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "resources/file_record.h"
#include "resources/image_decoders.h"
#include "resources/surface.h"

namespace hv {

namespace {

struct PngReaderState {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void PngReadCallback(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngReaderState*>(png_get_io_ptr(png));
    if (length > state->size - state->position) png_error(png, "read past the end of the data");
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
}

void PngErrorCallback(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarningCallback(png_structp, png_const_charp) {}

}  // namespace

int PngLoadToSurface(Surface* surface, const FileRecord* record) {
    if (surface == nullptr || record == nullptr || record->data == nullptr || surface->pixels != nullptr) return 0;
    if (record->size < 8 || png_sig_cmp(record->data, 0, 8) != 0) return 0;
    PngReaderState state{record->data, record->size, 0};

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback, PngWarningCallback);
    if (png == nullptr) return 0;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 0;
    }
    // Nothing that lives across the jump is changed after setjmp except through `surface`, which the failure path
    // empties again.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        SurfaceDropPixels(surface);
        return 0;
    }
    png_set_user_limits(png, kSurfaceMaxDimension, kSurfaceMaxDimension);
    png_set_read_fn(png, &state, PngReadCallback);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // RGB and RGBA with 8 bits per channel, and palette images (whose entries are 8 bits per channel at any index
    // depth). Grey, grey with alpha and 16-bit images are refused.
    const bool accepted = (colourType == PNG_COLOR_TYPE_RGB && bitDepth == 8) ||
                          (colourType == PNG_COLOR_TYPE_RGB_ALPHA && bitDepth == 8) ||
                          colourType == PNG_COLOR_TYPE_PALETTE;
    if (!accepted || int64_t(width) * int64_t(height) > kSurfaceMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    png_set_bgr(png);
    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma) && fileGamma > 0) png_set_gamma(png, 2.2, fileGamma);
    const int passes = png_set_interlace_handling(png);
    // Three channels (RGB, or a palette without transparency) get an opaque fourth byte from libpng itself; a palette
    // with a transparency chunk expands to four.
    const bool hasAlpha = colourType == PNG_COLOR_TYPE_RGB_ALPHA ||
                          (colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS));
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) != size_t(width) * 4 ||
        png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    if (!SurfaceAllocPixels(surface, int32_t(width), int32_t(height))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    // Rows are read into their final place, so the later passes of an interlaced image combine with the earlier ones.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(surface->pixels + size_t(y) * width), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (hasAlpha) {
        // Fully transparent pixels are stored as 0, 0, 0, 0 whatever colour the file gives them.
        uint32_t* p = surface->pixels;
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
            if ((p[i] >> 24) == 0) p[i] = 0;
    }
    surface->kind = kSurfaceKindPng;
    return 1;
}

}  // namespace hv
