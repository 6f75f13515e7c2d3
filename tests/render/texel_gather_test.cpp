// The vector texel gather against the plain loop, and turned sprites drawn through it against the plain levels, at
// the image's borders, for odd span lengths and steps of either sign.
#include <gtest/gtest.h>

#include <random>

#include "render/texel_gather.h"
#include "render_fixture.h"

namespace hv {
namespace {

using test::BoundFrame;
using test::MakeSurfaceFrom;
using test::PlacedSprite;
using test::Px;

TEST(TexelGather, VectorFormReadsTheTexelsOfThePlainLoop) {
    const TexelGather avx2 = Avx2TexelGather();
    if (!avx2) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(77);
    for (int32_t width : {1, 3, 64, 333}) {
        const int32_t height = width == 1 ? 1 : 17;
        std::vector<uint32_t> image(static_cast<size_t>(width) * height);
        for (auto& p : image) p = rng();
        const int64_t uMax = (int64_t{width} << 16) - 1, vMax = (int64_t{height} << 16) - 1;
        for (int trial = 0; trial < 600; ++trial) {
            const int32_t n = 1 + trial % 41;
            // Ends chosen inside the image (often on its first or last texel), the steps between them.
            auto end = [&](int64_t max) {
                switch (rng() % 4) {
                    case 0: return int64_t{0};
                    case 1: return max;
                    default: return static_cast<int64_t>(rng() % static_cast<uint32_t>(max + 1));
                }
            };
            const int64_t u0 = end(uMax), u1 = end(uMax), v0 = end(vMax), v1 = trial % 3 ? end(vMax) : v0;
            const auto du = static_cast<int32_t>(n > 1 ? (u1 - u0) / (n - 1) : 0);
            const auto dv = static_cast<int32_t>(n > 1 ? (v1 - v0) / (n - 1) : 0);
            std::vector<uint32_t> a(n + 1, 0xABABABABu), b = a;
            ScalarTexelGather(image.data(), width, a.data(), n, static_cast<int32_t>(u0), static_cast<int32_t>(v0), du,
                              dv);
            avx2(image.data(), width, b.data(), n, static_cast<int32_t>(u0), static_cast<int32_t>(v0), du, dv);
            ASSERT_EQ(a, b) << "width " << width << " n " << n << " u " << u0 << " du " << du << " v " << v0;
        }
    }
}

// Sprites of odd sizes turned by many angles and zooms, partly off the screen and cut by dirty rectangles, with
// opacity 0, 255 and between: the AVX2 level (which gathers) draws the frame of the plain level.
TEST(TexelGather, TurnedSpritesDrawTheSameFrameOnEveryLevel) {
    Surface* images[] = {
        MakeSurfaceFrom(7, 5, kSurfaceKindPng, [](int x, int y) { return Px(x * 30, y * 40, 7, (x + y) * 25); }),
        MakeSurfaceFrom(64, 64, kSurfaceKindJpeg, [](int x, int y) { return Px(x * 4, y * 4, (x ^ y) * 4, 255); }),
        MakeSurfaceFrom(1, 9, kSurfaceKindPng, [](int, int y) { return Px(200, y * 20, 50, 128); }),
    };
    auto draw = [&](int level) {
        RenderSetSimdLevel(level);
        BoundFrame frame(Px(9, 8, 7, 255));
        std::mt19937 rng(5);
        for (int i = 0; i < 300; ++i) {
            Surface* image = images[i % 3];
            const uint8_t opacity = i % 4 == 0 ? 255 : (i % 4 == 1 ? 0 : static_cast<uint8_t>(rng() % 256));
            PlacedSprite p(image, static_cast<int32_t>(rng() % 900) - 50, static_cast<int32_t>(rng() % 700) - 50,
                           i % 5 == 0 ? kDrawModeAdd : kDrawModeAlpha, opacity);
            p.sprite->geometry->rotationZ = static_cast<int32_t>(rng() % 720) - 360;
            p.sprite->geometry->scaleX = 300 + static_cast<int32_t>(rng() % 4000);
            p.sprite->geometry->scaleY = i % 2 ? p.sprite->geometry->scaleX : 300 + static_cast<int32_t>(rng() % 4000);
            p.Project();
            frame.dirty = i % 3 ? DirtyRect{0, 0, 799, 599} : DirtyRect{100, 50, 700, 500};
            SpriteDraw(p.sprite, nullptr);
        }
        return frame.Hash();
    };
    const uint64_t plain = draw(0);
    EXPECT_EQ(draw(1), plain);
    EXPECT_EQ(draw(2), plain);
    RenderSetSimdLevel(2);
    for (Surface*& s : images) test::FreeExactSurface(&s);
}

}  // namespace
}  // namespace hv
