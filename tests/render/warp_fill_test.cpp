// The spiral and ripple fills: the AVX2 forms write the plain loops' bytes over sources smaller, larger and offset
// from the picture, with odd widths for the tails, twists that wrap or leave pixels in place, and waves that wrap or
// pass 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "render/effects.h"
#include "render/rasteriser.h"
#include "render_fixture.h"

namespace hv {
namespace {

// Runs each fill twice from one source, at SIMD level 0 and then at level 2, into two surfaces of
// equal size, and compares their pixels. The weight, distance and angle tables are computed once
// per centre, so both runs get the same inputs. The level outlives the test, so a guard reads it
// when constructed and puts it back on every way out, a skip or failed assertion included.
struct Level {
    int before = RenderSimdLevel();
    ~Level() { RenderSetSimdLevel(before); }
};

// Copies through the row table and stops at the image size, so the spare rows and slack behind the
// picture stay out of the comparison.
std::vector<uint32_t> Pixels(const Surface* s) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < s->imageHeight; ++y) out.insert(out.end(), s->rows[y], s->rows[y] + s->imageWidth);
    return out;
}

TEST(WarpFill, VectorFormsWriteThePlainBytes) {
    InitEffectTables();
    Level restore;
    if (RenderSetSimdLevel(2) < 2) GTEST_SKIP() << "no AVX2 here";
    // A 256-bit register holds eight pixels: widths 37 and 13 leave five over, 5 never fills one,
    // and 64 and 8 leave none.
    const struct {
        int32_t width, height, sourceWidth, sourceHeight;
    } sizes[] = {{37, 21, 37, 21}, {64, 8, 40, 5}, {13, 30, 50, 60}, {8, 1, 8, 1}, {5, 4, 5, 4}};
    for (const auto& z : sizes) {
        // No source exceeds 64 pixels a side, so blue and green hold x and y unwrapped and a texel
        // taken from the wrong place shows: (3, 5) gives blue 3, green 5, red 15.
        Surface* saved = test::MakeSurfaceFrom(z.sourceWidth, z.sourceHeight, kSurfaceKindPng, [](int x, int y) {
            return test::Px(x & 255, y & 255, (x * y) & 255, 200);
        });
        Surface* plain = test::MakeSurface(z.width, z.height, kSurfaceKindPng);
        Surface* vector = test::MakeSurface(z.width, z.height, kSurfaceKindPng);
        const size_t n = static_cast<size_t>(z.width) * z.height;
        std::vector<float> weight(n), distance(n);
        std::vector<uint8_t> angle(n);
        // For the 37 x 21 picture the centres are (18, 7) inside, (-7, 23) beyond the lower left
        // corner and (40, 7) past the right edge.
        for (const int32_t centreX : {z.width / 2, -7, z.width + 3}) {
            const int32_t centreY = centreX < 0 ? z.height + 2 : z.height / 3;
            SpiralWeights(z.width, z.height, centreX, centreY, 1 + z.width / 2, weight.data());
            RippleTables(z.width, z.height, centreX, centreY, distance.data(), angle.data());
            for (const int32_t twist : {0, 300, -1000, 4000}) {
                RenderSetSimdLevel(0);
                ASSERT_EQ(SpiralFill(saved, plain, weight.data(), centreX, centreY, twist), 1);
                RenderSetSimdLevel(2);
                ASSERT_EQ(SpiralFill(saved, vector, weight.data(), centreX, centreY, twist), 1);
                ASSERT_EQ(Pixels(plain), Pixels(vector)) << z.width << "x" << z.height << " twist " << twist;
            }
            // Two billion fits int32_t, whose limit is 2147483647, but twice that does not.
            const struct {
                int32_t phase, frequency, amplitude;
            } waves[] = {{0, 8, 3}, {5, -13, 40}, {77, 255, -9}, {0, 2000000000, 5}, {-2000000000, 2000000000, 7}};
            for (const auto& w : waves) {
                RenderSetSimdLevel(0);
                ASSERT_EQ(RippleFill(saved, plain, distance.data(), angle.data(), w.phase, w.frequency, w.amplitude),
                          1);
                RenderSetSimdLevel(2);
                ASSERT_EQ(RippleFill(saved, vector, distance.data(), angle.data(), w.phase, w.frequency, w.amplitude),
                          1);
                ASSERT_EQ(Pixels(plain), Pixels(vector)) << z.width << "x" << z.height << " frequency " << w.frequency;
            }
        }
        test::FreeExactSurface(&saved);
        test::FreeExactSurface(&plain);
        test::FreeExactSurface(&vector);
    }
}

}  // namespace
}  // namespace hv
