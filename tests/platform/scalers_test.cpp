// The software scalers against the fixed-point formulas, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace hv {
namespace {

struct Frame {
    DibSurface* dib = DibSurfaceCreate(kDib32, 1, 800, 600);
    ~Frame() { DibSurfaceDestroy(dib); }
    uint32_t* px() { return reinterpret_cast<uint32_t*>(dib->pixels); }
};

// A frame whose every channel varies along both axes, so a wrong row, column or weight shows.
void FillPattern(Frame& f) {
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            f.px()[y * 800 + x] = static_cast<uint32_t>(((x * 7 + y) & 255) | (((x + y * 3) & 255) << 8) |
                                                        (((x * y) & 255) << 16) | (((x ^ y) & 255) << 24));
}

uint32_t Channel(uint32_t p, int k) { return (p >> (8 * k)) & 255u; }

// The bilinear formula written out channel by channel.
uint32_t BilinearRef(const Frame& f, uint32_t sx, uint32_t sy) {
    const uint32_t r0 = sy >> 16, r1 = sy >= 599u * 65536u ? r0 : r0 + 1;
    const uint32_t v = (sy >> 8) & 255, u = 255 - v, c = sx >> 16, h = (sx >> 8) & 255;
    const auto* base = reinterpret_cast<const uint32_t*>(f.dib->pixels);
    // The last column is its own right neighbour (never the next row's first pixel).
    const uint32_t c1 = c < 799 ? c + 1 : c;
    const uint32_t a = base[r0 * 800 + c], b = base[r0 * 800 + c1];
    const uint32_t d = base[r1 * 800 + c], e = base[r1 * 800 + c1];
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t top = ((255 - h) * Channel(a, k) >> 8) + (h * Channel(b, k) >> 8);
        const uint32_t bottom = ((255 - h) * Channel(d, k) >> 8) + (h * Channel(e, k) >> 8);
        uint32_t value = (u * top >> 8) + (v * bottom >> 8);
        if (value > 255) value = 255;
        out |= value << (8 * k);
    }
    return out;
}

struct Size {
    int w, h;
};

class ScalerSizes : public ::testing::TestWithParam<Size> {};

TEST_P(ScalerSizes, NearestTakesTheIndexedSourcePixel) {
    const Size s = GetParam();
    Frame f;
    FillPattern(f);
    const int32_t xs = 800 * 65536 / s.w, ys = 600 * 65536 / s.h;
    std::vector<uint32_t> out(static_cast<size_t>(s.w) * s.h, 0xDEADBEEF);
    ScaleNearest(f.dib->rows, out.data(), s.w * 4, 0, 0, s.w, s.h, xs, ys);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint32_t want = f.px()[((static_cast<int64_t>(y) * ys) >> 16) * 800 + ((int64_t(x) * xs) >> 16)];
            ASSERT_EQ(out[static_cast<size_t>(y) * s.w + x], want) << x << "," << y;
        }
}

TEST_P(ScalerSizes, BilinearMatchesTheFormulaEverywhere) {
    const Size s = GetParam();
    Frame f;
    FillPattern(f);
    const int32_t xs = 800 * 65536 / s.w, ys = 600 * 65536 / s.h;
    std::vector<uint32_t> out(static_cast<size_t>(s.w) * s.h, 0);
    ScaleBilinear(f.dib->rows, out.data(), s.w * 4, 0, 0, s.w, s.h, xs, ys);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            ASSERT_EQ(out[static_cast<size_t>(y) * s.w + x],
                      BilinearRef(f, static_cast<uint32_t>(x) * xs, static_cast<uint32_t>(y) * ys))
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Fits, ScalerSizes,
                         ::testing::Values(Size{1600, 1200}, Size{1024, 768}, Size{800, 600}, Size{640, 480},
                                           Size{1440, 1080}));

TEST(Scalers, PartialRectanglesTouchNothingOutside) {
    Frame f;
    FillPattern(f);
    const int w = 1024, h = 768;
    const int32_t xs = 800 * 65536 / w, ys = 600 * 65536 / h;
    std::vector<uint32_t> full(static_cast<size_t>(w) * h, 0), part(static_cast<size_t>(w) * h, 0x11111111);
    ScaleBilinear(f.dib->rows, full.data(), w * 4, 0, 0, w, h, xs, ys);
    // Odd left edges and widths exercise the pairs and the single remainder.
    ScaleBilinear(f.dib->rows, part.data(), w * 4, 101, 37, 118, 41, xs, ys);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 101 && x < 118 && y >= 37 && y < 41;
            ASSERT_EQ(part[y * w + x], inside ? full[y * w + x] : 0x11111111u) << x << "," << y;
        }
}

TEST(Scalers, BilinearWhiteComesOutAt253WhereBothFractionsAreZero) {
    Frame f;
    for (int i = 0; i < 800 * 600; ++i) f.px()[i] = 0xFFFFFFFFu;
    const int w = 1600, h = 1200;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    ScaleBilinear(f.dib->rows, out.data(), w * 4, 0, 0, w, h, 800 * 65536 / w, 600 * 65536 / h);
    EXPECT_EQ(out[0], 0xFDFDFDFDu);          // both fractions 0
    EXPECT_EQ(out[2 * w + 2], 0xFDFDFDFDu);  // source (1, 1) exactly
    // Elsewhere each weighting step may round down once more, but never further than 251, up to the last column and
    // row, which take themselves as neighbours.
    for (int i = 0; i < w * h; ++i) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t c = Channel(out[i], k);
            ASSERT_GE(c, 251u);
            ASSERT_LE(c, 253u);
        }
    }
}

TEST(Scalers, DirtyMapsToFitPixelsAfterTheWideningIsUndone) {
    DirtyRect out;
    // (10, 20)-(30, 40) widened by one on each side, to 1600 x 1200: back to 10..29 x 20..39 first, then doubled.
    ASSERT_TRUE(MapDirtyToFit(DirtyRect{9, 19, 31, 41}, 1600, 1200, &out));
    EXPECT_EQ(out.left, 20);
    EXPECT_EQ(out.top, 40);
    EXPECT_EQ(out.right, 60);
    EXPECT_EQ(out.bottom, 80);
    // The whole screen is not widened at its edges, and stays whole.
    ASSERT_TRUE(MapDirtyToFit(DirtyRect{0, 0, 800, 600}, 1024, 768, &out));
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 0);
    EXPECT_EQ(out.right, 1024);
    EXPECT_EQ(out.bottom, 768);
    // Nothing left after the undo.
    EXPECT_FALSE(MapDirtyToFit(DirtyRect{9, 9, 11, 11}, 1600, 1200, &out));
    EXPECT_FALSE(MapDirtyToFit(DirtyRect{5, 5, 5, 9}, 1600, 1200, &out));
}

}  // namespace
}  // namespace hv
