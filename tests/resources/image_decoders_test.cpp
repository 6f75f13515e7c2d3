/*
 * Runs the JPEG, PNG and BMP decoders on image files built in memory and checks the pixels, the
 * refusals and the behaviour on damaged input. The fixture functions make the bytes, Decode wraps
 * them in a loaded record and calls one decoder, and Decoded holds the return value and the
 * surface until the end of the scope. PNG and BMP keep their pixels, so they are compared with the
 * source picture, apart from gamma correction. Colour JPEG files lose detail and are compared with
 * a second decode by the plain library instead.
 */
#include <cmath>
#include <random>

#include "image_fixtures.h"
#include "resources/image_decoders.h"
#include "resources_test_support.h"
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

using namespace hv::test;
using hv::Surface;

// Owns its surface and frees it when it goes out of scope, so it is handed on by pointer; a copy
// would free the same surface again.
struct Decoded {
    Surface* s = hv::SurfaceNew();
    int ok = 0;
    ~Decoded() { hv::SurfaceFree(&s); }
    // Rows are bufferWidth pixels apart, which is the width of the buffer and not necessarily that
    // of the image.
    uint32_t Px(int x, int y) const { return s->pixels[size_t(y) * size_t(s->bufferWidth) + size_t(x)]; }
};

enum class Decoder { Jpeg, Png, Bmp };

// The record lives only for this call, so the checks that follow rely on the surface alone. Note
// that the decoders do not agree on the order of their two arguments.
void Decode(Decoder d, const std::vector<uint8_t>& bytes, Decoded* out) {
    LoadedRecord r(bytes);
    switch (d) {
        case Decoder::Jpeg: out->ok = hv::JpegLoadToSurface(&r.record, out->s); break;
        case Decoder::Png: out->ok = hv::PngLoadToSurface(out->s, &r.record); break;
        case Decoder::Bmp: out->ok = hv::BmpDecode(&r.record, out->s); break;
    }
    // A refused file must leave the surface without pixels. The check sits here so that the tests
    // with damaged files cover it as well.
    if (!out->ok) {
        EXPECT_EQ(out->s->pixels, nullptr);
    }
}

// Alpha goes into the top byte, then red, green and blue: {10, 20, 30, 255} becomes 0xFF0A141E.
uint32_t Bgra(const Rgba& p) { return uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b; }

TEST(PngDecoder, RgbRgbaInterlacedAndPaletteImagesGiveTheWrittenPixels) {
    const int w = 13, h = 7;
    const std::vector<Rgba> opaque = TestPicture(w, h, false);
    std::vector<Rgba> alpha = TestPicture(w, h, true);
    // The picture's only other pixel with alpha 0 is the top left one, and that is black already.
    // A white one is needed to show that the decoder clears the colour too.
    alpha[5] = Rgba{255, 255, 255, 0};  // white, fully transparent
    std::vector<Rgba> palette = {{10, 20, 30, 255}, {200, 100, 50, 255}, {1, 2, 3, 255}, {250, 251, 252, 255}};
    std::vector<uint8_t> indices(w * h);
    // The indices stay below 4, so the same picture also fits the 2-bit file. Each row runs 0, 3,
    // 2, 1 and then repeats.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t((i * 7 + i / w) % 4);
    std::vector<Rgba> paletted(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) paletted[i] = palette[indices[i]];

    struct Case {
        const char* what;
        PngOptions options;
        const std::vector<Rgba>* expected;
    };
    PngOptions rgb, rgba, interlacedRgb, interlacedRgba, pal8, pal2, interlacedPal;
    rgba.colourType = 6;
    interlacedRgb.interlaced = true;
    interlacedRgba.colourType = 6;
    interlacedRgba.interlaced = true;
    pal8.colourType = 3;
    pal8.palette = palette;
    pal8.indices = indices;
    pal2 = pal8;
    // At 2 bits a row of 13 pixels takes 26 bits, so its fourth byte is only partly used and the
    // unpacking has to stop in the middle of it.
    pal2.bitDepth = 2;
    interlacedPal = pal8;
    interlacedPal.interlaced = true;
    const Case cases[] = {{"rgb", rgb, &opaque},
                          {"rgba", rgba, &alpha},
                          {"interlaced rgb", interlacedRgb, &opaque},
                          {"interlaced rgba", interlacedRgba, &alpha},
                          {"palette", pal8, &paletted},
                          {"2-bit palette", pal2, &paletted},
                          {"interlaced palette", interlacedPal, &paletted}};
    for (const Case& c : cases) {
        Decoded d;
        Decode(Decoder::Png, MakePng(w, h, *c.expected, c.options), &d);
        ASSERT_EQ(d.ok, 1) << c.what;
        EXPECT_EQ(d.s->kind, 257);
        EXPECT_EQ(d.s->bufferWidth, w);
        EXPECT_EQ(d.s->imageHeight, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Rgba p = (*c.expected)[size_t(y) * w + x];
                // A pixel with alpha 0 is expected as a plain 0, whatever colour the file gives
                // it.
                const uint32_t expected = p.a == 0 ? 0u : Bgra(p);
                ASSERT_EQ(d.Px(x, y), expected) << c.what << " at " << x << "," << y;
            }
    }
}

TEST(PngDecoder, PaletteTransparencyBecomesAlpha) {
    PngOptions o;
    o.colourType = 3;
    // The colours are not multiplied by alpha: the half transparent green keeps its full 0xFF
    // beside an alpha of 0x80. The entry with alpha 0 loses its 9, 9, 9.
    o.palette = {{255, 0, 0, 255}, {0, 255, 0, 128}, {9, 9, 9, 0}};
    o.indices = {0, 1, 2};
    Decoded d;
    Decode(Decoder::Png, MakePng(3, 1, {}, o), &d);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.Px(0, 0), 0xFFFF0000u);
    EXPECT_EQ(d.Px(1, 0), 0x8000FF00u);
    EXPECT_EQ(d.Px(2, 0), 0u);
}

TEST(PngDecoder, GammaChunkCorrectsTowardScreenGamma) {
    PngOptions o;
    o.colourType = 3;
    o.palette = {{0, 64, 128, 255}, {192, 230, 255, 255}};
    o.indices = {0, 1};
    // A file gamma of 1 / 2.2 cancels out against a screen gamma of 2.2, so the values come back
    // unchanged, for example 64 as 0x40.
    o.gamma = 1 / 2.2;
    Decoded same;
    Decode(Decoder::Png, MakePng(2, 1, {}, o), &same);
    ASSERT_EQ(same.ok, 1);
    EXPECT_EQ(same.Px(0, 0), 0xFF004080u);
    EXPECT_EQ(same.Px(1, 0), 0xFFC0E6FFu);
    // A file gamma of 1.0 means linear values, which have to be brightened for the screen.
    o.gamma = 1.0;
    Decoded linear;
    Decode(Decoder::Png, MakePng(2, 1, {}, o), &linear);
    ASSERT_EQ(linear.ok, 1);
    // value' = 255 * (value / 255) ^ (1 / 2.2); libpng's tables may round the last bit either way.
    auto corrected = [](int v) { return int(std::lround(255.0 * std::pow(v / 255.0, 1 / 2.2))); };
    const int values[] = {0, 64, 128, 192, 230, 255};
    const uint32_t px[] = {linear.Px(0, 0), linear.Px(1, 0)};
    const int got[] = {int(px[0] >> 16 & 255), int(px[0] >> 8 & 255), int(px[0] & 255),
                       int(px[1] >> 16 & 255), int(px[1] >> 8 & 255), int(px[1] & 255)};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], corrected(values[i]), 1) << values[i];
    // By the formula 64 becomes about 136, well above the limit of 124, so a decoder that ignored
    // the gamma chunk would fail clearly here.
    EXPECT_GT(got[1], 64 + 60);
}

TEST(PngDecoder, GreyAndSixteenBitImagesAreRefused) {
    PngOptions grey;
    grey.colourType = 0;
    PngOptions deep;
    deep.bitDepth = 16;
    const std::vector<Rgba> pixels = TestPicture(4, 4, false);
    // Both files are well formed, so it is the colour type or the depth that gets them refused.
    for (const PngOptions& o : {grey, deep}) {
        Decoded d;
        Decode(Decoder::Png, MakePng(4, 4, pixels, o), &d);
        EXPECT_EQ(d.ok, 0);
    }
}

// Reference decode with the library's plain API, RGB output.
std::vector<uint8_t> ReferenceJpeg(const std::vector<uint8_t>& bytes) {
    // The library's standard error handler ends the process on a fatal error, so this is only for
    // files that are known to be whole.
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    // The output format has to be set between reading the header, which fills in the defaults, and
    // starting the decompression, which fixes them.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    std::vector<uint8_t> out(size_t(c.output_width) * c.output_height * 3);
    while (c.output_scanline < c.output_height) {
        // The library writes straight into the result. Each call advances output_scanline, which
        // both picks the next row and ends the loop.
        JSAMPROW row = out.data() + size_t(c.output_scanline) * c.output_width * 3;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return out;
}

TEST(JpegDecoder, ColourAndGreyFiles) {
    const int w = 37, h = 21;
    const std::vector<Rgba> picture = TestPicture(w, h, false);
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> file = MakeJpeg(w, h, picture, false, 90, progressive);
        const std::vector<uint8_t> reference = ReferenceJpeg(file);
        Decoded d;
        Decode(Decoder::Jpeg, file, &d);
        ASSERT_EQ(d.ok, 1);
        EXPECT_EQ(d.s->kind, 1);
        EXPECT_EQ(d.s->bufferWidth, w);
        EXPECT_EQ(d.s->bufferHeight, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &reference[(size_t(y) * w + x) * 3];
                // The match must be exact, since both sides decode the same file; the original
                // picture would differ by the compression loss.
                ASSERT_EQ(d.Px(x, y), 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) << x << "," << y;
            }
    }
    // Grey blocks of one value each come back exactly at the best quality.
    std::vector<Rgba> blocks(16 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) blocks[y * 16 + x] = Rgba{uint8_t(x < 8 ? 40 : 200), 0, 0, 255};
    Decoded grey;
    Decode(Decoder::Jpeg, MakeJpeg(16, 8, blocks, true, 100), &grey);
    ASSERT_EQ(grey.ok, 1);
    EXPECT_EQ(grey.Px(0, 0), 0xFF282828u);
    EXPECT_EQ(grey.Px(15, 7), 0xFFC8C8C8u);
}

TEST(JpegDecoder, OnlyJfifFilesAndOnlyWholeOnes) {
    const std::vector<Rgba> picture = TestPicture(64, 64, false);
    const std::vector<uint8_t> file = MakeJpeg(64, 64, picture, false, 80);
    // An EXIF file: the APP0 segment replaced by an APP1 segment of the same length.
    std::vector<uint8_t> exif = file;
    // Byte 3 is the second half of the marker that follows the start of the image, and the five
    // bytes at offset 6 are the segment's identifier. Both are overwritten in place, so the
    // segment length still holds.
    exif[3] = 0xE1;
    std::memcpy(&exif[6], "Exif\0", 5);
    for (Decoder d : {Decoder::Jpeg, Decoder::Png, Decoder::Bmp}) {
        Decoded out;
        Decode(d, exif, &out);
        EXPECT_EQ(out.ok, 0);
    }
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> whole = MakeJpeg(64, 64, picture, false, 80, progressive);
        // Cut short, or with only the end-of-image marker missing.
        std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
        Decoded cut;
        Decode(Decoder::Jpeg, half, &cut);
        EXPECT_EQ(cut.ok, 0) << progressive;
        // The last two bytes are the end-of-image marker. A baseline file has all its pixel data
        // before them and still loads; for progressive files the test asks nothing here.
        if (!progressive) {
            std::vector<uint8_t> noEnd(whole.begin(), whole.end() - 2);
            Decoded d;
            Decode(Decoder::Jpeg, noEnd, &d);
            EXPECT_EQ(d.ok, 1);
        }
    }
}

TEST(BmpDecoder, TwentyFourAndEightBitFiles) {
    Decoded one;
    std::vector<uint8_t> file = MakeBmp24(1, 1, {Rgba{10, 20, 30, 255}});
    EXPECT_EQ(file.size(), 54u + 4u);  // a 1-pixel row is stored in 4 bytes
    Decode(Decoder::Bmp, file, &one);
    ASSERT_EQ(one.ok, 1);
    EXPECT_EQ(one.s->kind, 2);
    EXPECT_EQ(one.Px(0, 0), 0xFF0A141Eu);

    // The fourth byte of a palette entry is not used as alpha: it is 0 here, yet the pixels are
    // expected to be opaque.
    const std::vector<Rgba> palette = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    const std::vector<uint8_t> indices = {0, 1, 2, 2, 1, 0};  // top row first
    file = MakeBmp8(3, 2, palette, indices);
    // The header takes 54 bytes, three palette entries of 4 bytes take 12, and two rows of 3
    // indices padded to 4 take 8.
    EXPECT_EQ(file.size(), 54u + 12u + 8u);
    // The second stored row starts at offset 70 with index 0. In the first stored row, the bottom
    // of the image, the first index is 2.
    EXPECT_EQ(file[54 + 12 + 4], 0);  // the last stored row is the top of the image
    Decoded eight;
    Decode(Decoder::Bmp, file, &eight);
    ASSERT_EQ(eight.ok, 1);
    for (int i = 0; i < 6; ++i) {
        const Rgba& p = palette[indices[i]];
        EXPECT_EQ(eight.Px(i % 3, i / 3), 0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
    }
}

TEST(BmpDecoder, OtherDepthsAndDamagedFilesAreRefused) {
    const std::vector<uint8_t> good = MakeBmp24(3, 3, TestPicture(3, 3, false));
    // Changes a few bytes of a good file so that each case has one thing wrong. The offsets are
    // those of the BMP header: 10 pixel offset, 18 width, 22 height, 28 bits per pixel, 30
    // compression. Numbers are stored low byte first, so {0, 0, 0, 0x10} is a width of 268435456
    // and four 0xFF bytes are a height of -1.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + at);
        return f;
    };
    std::vector<uint8_t> badIndex = MakeBmp8(2, 1, {{1, 1, 1, 0}}, {0, 1});  // index 1 of a 1-entry palette
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"16-bit", patched(28, {16, 0})},
        {"32-bit", patched(28, {32, 0})},
        {"4-bit", patched(28, {4, 0})},
        {"run-length", patched(30, {1, 0, 0, 0})},
        {"zero width", patched(18, {0, 0, 0, 0})},
        {"negative height", patched(22, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"huge width", patched(18, {0, 0, 0, 0x10})},
        {"pixel offset past the end", patched(10, {0xF0, 0xFF, 0xFF, 0xFF})},
        {"rows cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"not BM", patched(0, {'M', 'B'})},
        {"palette index past the palette", badIndex},
    };
    for (const auto& [what, bytes] : cases) {
        Decoded d;
        Decode(Decoder::Bmp, bytes, &d);
        EXPECT_EQ(d.ok, 0) << what;
    }
}

TEST(Decoders, DamagedFilesOfEveryKindNeverCrash) {
    PngOptions interlaced;
    interlaced.interlaced = true;
    interlaced.colourType = 6;
    const std::vector<Rgba> picture = TestPicture(24, 16, true);
    const std::vector<std::pair<Decoder, std::vector<uint8_t>>> files = {
        {Decoder::Png, MakePng(24, 16, picture, interlaced)},
        {Decoder::Jpeg, MakeJpeg(24, 16, picture, false, 75)},
        {Decoder::Jpeg, MakeJpeg(24, 16, picture, false, 75, true)},
        {Decoder::Bmp, MakeBmp24(24, 16, picture)},
    };
    // The fixed seed makes the damage repeatable, so a crash can be reproduced.
    std::mt19937 gen(11);
    for (const auto& [decoder, file] : files) {
        // The lengths start at 0, so an empty file is tried too, and they stay below the full
        // size.
        for (size_t n = 0; n < file.size(); n += 7) {
            Decoded d;
            Decode(decoder, std::vector<uint8_t>(file.begin(), file.begin() + n), &d);
            // JPEG is left out because a file that lacks only its end marker may still load.
            if (decoder != Decoder::Jpeg) {
                EXPECT_EQ(d.ok, 0) << n;  // no prefix of these is a whole image
            }
        }
        // The return value is not checked, because a changed byte may do no harm. Decode still
        // checks that a refusal leaves no pixels.
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> damaged = file;
            for (int k = 0; k < 4; ++k) damaged[gen() % damaged.size()] = uint8_t(gen());
            Decoded d;
            Decode(decoder, damaged, &d);
        }
    }
}

}  // namespace
