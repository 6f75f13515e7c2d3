/*
 * Builds small PNG, JPEG and BMP files in memory, together with a repeatable picture to fill them.
 * PNG and JPEG are encoded by libpng and libjpeg, which write into a growing buffer. BMP files are
 * laid out by hand: BmpHeader allocates the whole file at its final size, and the two BMP
 * functions then fill in palette and pixels by offset. Pixels are taken top row first throughout,
 * and only the BMP code turns the rows round.
 */
#include "image_fixtures.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace hv::test {

namespace {

// The library delivers the file in pieces, so each one is appended to the vector that was
// registered as the io pointer.
void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// There is nothing to flush, but the function is still needed: given a null pointer, libpng would
// use its own, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// BMP numbers are stored low byte first, so 0x1234 becomes 34 12. The vector must already reach
// past the written bytes.
void Put16(std::vector<uint8_t>& o, size_t at, uint16_t v) {
    o[at] = uint8_t(v);
    o[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = uint8_t(v >> (8 * i));
}

// The 54 bytes are a file header of 14 and an info header of 40. The caller passes a stride that
// is already padded to 4 bytes. Fields not set here stay zero, which for the compression field
// means plain pixels, and so does the padding of the rows.
std::vector<uint8_t> BmpHeader(int width, int height, int bits, size_t paletteBytes, size_t stride) {
    const size_t offset = 54 + paletteBytes;
    std::vector<uint8_t> o(offset + stride * size_t(height), 0);
    o[0] = 'B';
    o[1] = 'M';
    Put32(o, 2, uint32_t(o.size()));
    Put32(o, 10, uint32_t(offset));
    Put32(o, 14, 40);
    Put32(o, 18, uint32_t(width));
    Put32(o, 22, uint32_t(height));
    Put16(o, 26, 1);
    Put16(o, 28, uint16_t(bits));
    Put32(o, 34, uint32_t(stride * size_t(height)));
    return o;
}

}  // namespace

std::vector<uint8_t> MakePng(int width, int height, const std::vector<Rgba>& pixels, const PngOptions& options) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it has to be set before the calls
    // that may fail. The caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWriteToVector, PngFlush);
    png_set_IHDR(png, info, width, height, options.bitDepth, options.colourType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (options.gamma > 0) png_set_gAMA(png, info, options.gamma);
    std::vector<png_color> palette;
    std::vector<png_byte> trns;
    if (options.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (const Rgba& c : options.palette) palette.push_back(png_color{c.r, c.g, c.b});
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        bool anyAlpha = false;
        for (const Rgba& c : options.palette) {
            trns.push_back(c.a);
            anyAlpha |= c.a != 255;
        }
        // The alpha values are listed in palette order. The chunk is left out when the whole
        // palette is opaque.
        if (anyAlpha) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    }
    png_write_info(png, info);
    // The rows below hold one index per byte even at lower depths; this makes libpng squeeze them,
    // for example four 2-bit indices into one byte.
    if (options.colourType == PNG_COLOR_TYPE_PALETTE && options.bitDepth < 8) png_set_packing(png);
    const int channels = options.colourType == 6 ? 4 : options.colourType == 2 ? 3 : 1;
    // The factor 2 leaves room for 16-bit samples, of which libpng reads two bytes each: a 4 pixel
    // RGB row then needs 24 bytes.
    std::vector<std::vector<uint8_t>> rows(size_t(height), std::vector<uint8_t>(size_t(width) * channels * 2));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t i = size_t(y) * width + x;
            uint8_t* p = rows[y].data() + size_t(x) * channels;
            if (options.colourType == PNG_COLOR_TYPE_PALETTE) {
                p[0] = options.indices[i];
            } else if (options.colourType == 0) {
                p[0] = pixels[i].r;
            } else {
                p[0] = pixels[i].r;
                p[1] = pixels[i].g;
                p[2] = pixels[i].b;
                if (channels == 4) p[3] = pixels[i].a;
            }
        }
    }
    // The rows are handed over all together because an interlaced image goes through them in
    // several passes. The pointers are valid only as long as the row vectors are not resized.
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> MakeJpeg(int width, int height, const std::vector<Rgba>& pixels, bool grey, int quality,
                              bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and may replace it as the file grows. Pointer and size are
    // final after jpeg_finish_compress, and the buffer is then freed here with free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set before. Quality and
    // progression come after, or the defaults would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    while (c.next_scanline < c.image_height) {
        size_t y = c.next_scanline;
        for (int x = 0; x < width; ++x) {
            const Rgba& p = pixels[y * width + x];
            if (grey) {
                row[x] = p.r;
            } else {
                row[x * 3] = p.r;
                row[x * 3 + 1] = p.g;
                row[x * 3 + 2] = p.b;
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> MakeBmp24(int width, int height, const std::vector<Rgba>& pixels) {
    // Rounds the row up to a multiple of 4 bytes: a width of 1 gives 3 and so 4, a width of 3
    // gives 9 and so 12.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> o = BmpHeader(width, height, 24, 0, stride);
    for (int y = 0; y < height; ++y) {
        // The top row of the picture goes to the end of the file, since a positive height means
        // rows stored from the bottom up.
        uint8_t* row = o.data() + 54 + stride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const Rgba& p = pixels[size_t(y) * width + x];
            row[x * 3] = p.b;
            row[x * 3 + 1] = p.g;
            row[x * 3 + 2] = p.r;
        }
    }
    return o;
}

std::vector<uint8_t> MakeBmp8(int width, int height, const std::vector<Rgba>& palette,
                              const std::vector<uint8_t>& indices) {
    const size_t stride = (size_t(width) + 3) & ~size_t(3);
    std::vector<uint8_t> o = BmpHeader(width, height, 8, palette.size() * 4, stride);
    // This is the number of palette entries. Left at 0 it would stand for all 256, and a shorter
    // palette would be misread.
    Put32(o, 46, uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) {
        o[54 + i * 4] = palette[i].b;
        o[54 + i * 4 + 1] = palette[i].g;
        o[54 + i * 4 + 2] = palette[i].r;
    }
    const size_t offset = 54 + palette.size() * 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            o[offset + stride * size_t(height - 1 - y) + x] = indices[size_t(y) * width + x];
    return o;
}

// Red grows from 0 at the left to 255 at the right and green does the same downwards; a side of
// one pixel divides by 1 instead of 0. Blue and alpha wrap at 256: where x + y is 86, alpha is 258
// and so 2.
std::vector<Rgba> TestPicture(int width, int height, bool withAlpha) {
    std::vector<Rgba> out(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba& p = out[size_t(y) * width + x];
            p.r = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            p.g = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            p.b = uint8_t((x * 7 + y * 13) ^ (x * y));
            p.a = withAlpha ? uint8_t((x + y) * 3) : 255;
        }
    return out;
}

}  // namespace hv::test
