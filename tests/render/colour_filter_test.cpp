// Colour filters: the recolouring of every channel value against a model of its arithmetic, and the read-back and
// draw over a frame at exact pixels.
#include <gtest/gtest.h>

#include <vector>

#include "render/effects.h"
#include "render_fixture.h"

namespace hv {
namespace {

using test::BoundFrame;
using test::Px;

// The arithmetic written out: grey = 77 B / 256 + 151 G / 256 + 28 R / 256, each term floored.
uint32_t Model(ColourFilter f, uint32_t s) {
    const int b = s & 255, g = (s >> 8) & 255, r = (s >> 16) & 255;
    const int l = (b * 77 >> 8) + (g * 151 >> 8) + (r * 28 >> 8);
    auto cap = [](int v) { return v > 255 ? 255 : v; };
    switch (f) {
        case ColourFilter::NegaPosi: return Px(255 - b, 255 - g, 255 - r, 255);
        case ColourFilter::Monochrome: return Px(l, l, l, 255);
        case ColourFilter::Sepia: return Px(l, cap(l + 30), cap(l + 30), 255);
        case ColourFilter::PlorinBlue: return Px(cap(l + 80), cap(l + 20), l, 255);
    }
    return 0;
}

constexpr ColourFilter kFilters[] = {ColourFilter::NegaPosi, ColourFilter::Monochrome, ColourFilter::Sepia,
                                     ColourFilter::PlorinBlue};

TEST(ColourFilter, EveryFilterFollowsTheModelOverTheColourCube) {
    InitEffectTables();
    for (ColourFilter f : kFilters)
        for (int b = 0; b < 256; b += 3)
            for (int g = 0; g < 256; g += 5)
                for (int r = 0; r < 256; r += 7) {
                    const uint32_t s = Px(b, g, r, (b + g) & 255);
                    ASSERT_EQ(ColourFilterPixel(f, s), Model(f, s)) << int(f) << " " << b << " " << g << " " << r;
                }
    // Blue carries the 77 weight and red the 28.
    EXPECT_EQ(PixelLuma(Px(255, 255, 255, 0)), 253u);
    EXPECT_EQ(PixelLuma(Px(255, 0, 0, 0)), 76u);
    EXPECT_EQ(PixelLuma(Px(0, 0, 255, 0)), 27u);
    EXPECT_EQ(PixelLuma(Px(0, 255, 0, 0)), 150u);
    const uint32_t white = Px(255, 255, 255, 255);
    EXPECT_EQ(ColourFilterPixel(ColourFilter::Sepia, white), Px(253, 255, 255, 255));
    EXPECT_EQ(ColourFilterPixel(ColourFilter::PlorinBlue, white), Px(255, 255, 253, 255));
    EXPECT_EQ(ColourFilterPixel(ColourFilter::NegaPosi, white), Px(0, 0, 0, 255));
}

// A filter sprite as an effect node makes it: an opaque image of the rectangle's size, kind 5, over the screen.
struct FilterSprite {
    SpriteClip clip{0, 0, 3200, 600};
    ColourFilterState state;
    Sprite* sprite;
    FilterSprite(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t opacity = 255) : state{w, h} {
        sprite = SpriteNewSurface(w, h, 0, 255);
        sprite->image->kind = kSurfaceKindOpaqueSampled;
        sprite->clip = &clip;
        sprite->x = x;
        sprite->y = y;
        sprite->opacity = opacity;
        SpriteTransformProject(nullptr, sprite->geometry, 800, 600, x, y);
    }
    ~FilterSprite() { SpriteDestroy(&sprite); }
};

uint32_t Scene(int x, int y) { return Px((x * 7) & 255, (y * 13) & 255, (x * y) & 255, 200); }

TEST(ColourFilter, RecoloursExactlyItsRectangleAndKeepsTheRest) {
    for (ColourFilter f : kFilters) {
        BoundFrame frame;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) frame.at(x, y) = Scene(x, y);
        // Width 6: the image is 8 wide, and the two columns beyond the rectangle must not show.
        FilterSprite fs(10, 20, 6, 3);
        EXPECT_EQ(DrawColourFilter(f, fs.sprite, nullptr, &fs.state), 1);
        for (int y = 19; y <= 23; ++y)
            for (int x = 9; x <= 17; ++x) {
                const bool inside = x >= 10 && x < 16 && y >= 20 && y < 23;
                ASSERT_EQ(frame.at(x, y), inside ? Model(f, Scene(x, y)) : Scene(x, y)) << x << "," << y;
            }
        EXPECT_EQ(frame.touched, 1);
    }
}

TEST(ColourFilter, ReadsOnlyTheDirtyPartAndStacksAndBlends) {
    BoundFrame frame(Px(40, 80, 120, 255));
    FilterSprite fs(0, 0, 8, 4);
    // Dirty rectangle as built: right and bottom exclusive for the read-back, included by the draw.
    frame.dirty = DirtyRect{2, 1, 5, 3};
    DrawColourFilter(ColourFilter::NegaPosi, fs.sprite, nullptr, &fs.state);
    Surface* img = fs.sprite->image;
    EXPECT_EQ(img->rows[1][2], Px(215, 175, 135, 255));
    EXPECT_EQ(img->rows[2][4], Px(215, 175, 135, 255));
    EXPECT_EQ(img->rows[1][5], Px(0, 0, 0, 255));  // column 5 is past the read-back
    EXPECT_EQ(img->rows[0][2], Px(0, 0, 0, 255));
    EXPECT_EQ(img->rows[3][2], Px(0, 0, 0, 255));
    EXPECT_EQ(frame.at(2, 1), Px(215, 175, 135, 255));
    EXPECT_EQ(frame.at(1, 1), Px(40, 80, 120, 255));  // outside the dirty rectangle: not drawn

    // Two filters stacked: the upper reads the lower's output (inverting twice gives the picture back).
    frame.Fill(Px(40, 80, 120, 255));
    frame.dirty = DirtyRect{0, 0, 799, 599};
    FilterSprite second(0, 0, 8, 4);
    DrawColourFilter(ColourFilter::NegaPosi, fs.sprite, nullptr, &fs.state);
    DrawColourFilter(ColourFilter::NegaPosi, second.sprite, nullptr, &second.state);
    EXPECT_EQ(frame.at(3, 3), Px(40, 80, 120, 255));

    // Half opacity: d + ((s - d) x 128 >> 8) per channel, with the grey L = 12 + 47 + 13 = 72.
    frame.Fill(Px(40, 80, 120, 255));
    FilterSprite half(0, 0, 8, 4, 128);
    DrawColourFilter(ColourFilter::Monochrome, half.sprite, nullptr, &half.state);
    EXPECT_EQ(frame.at(1, 1), Px(40 + 16, 80 - 4, 120 - 24, 255));
}

TEST(ColourFilter, OffScreenOrInvisibleFiltersReadNothing) {
    BoundFrame frame(Px(1, 2, 3, 255));
    FilterSprite off(-20, 700, 8, 4);
    EXPECT_EQ(DrawColourFilter(ColourFilter::Sepia, off.sprite, nullptr, &off.state), 1);
    EXPECT_EQ(off.sprite->image->rows[0][0], Px(0, 0, 0, 255));
    FilterSprite partly(-4, -2, 8, 4);
    DrawColourFilter(ColourFilter::NegaPosi, partly.sprite, nullptr, &partly.state);
    EXPECT_EQ(partly.sprite->image->rows[2][4], Px(254, 253, 252, 255));
    EXPECT_EQ(partly.sprite->image->rows[1][3], Px(0, 0, 0, 255));
    EXPECT_EQ(frame.at(0, 0), Px(254, 253, 252, 255));
    EXPECT_EQ(frame.at(4, 2), Px(1, 2, 3, 255));
    FilterSprite hidden(0, 0, 8, 4, 0);
    frame.touched = 0;
    EXPECT_EQ(DrawColourFilter(ColourFilter::NegaPosi, hidden.sprite, nullptr, &hidden.state), 1);
    EXPECT_EQ(frame.touched, 0);
    EXPECT_EQ(frame.at(0, 0), Px(254, 253, 252, 255));
}

// Pieces take the node sprite's opacity; an empty slot is skipped and the node sprite itself is never drawn.
TEST(ContainerDraw, DrawsEveryPresentPieceAtTheNodesOpacity) {
    BoundFrame frame(Px(0, 0, 0, 0));
    Surface* white = test::MakeSurfaceFrom(4, 1, kSurfaceKindJpeg, [](int, int) { return Px(255, 255, 255, 255); });
    test::PlacedSprite a(white, 0, 0), b(white, 8, 2);
    auto* set = new PieceSet2048{};
    set->pieces[0] = a.sprite;
    set->pieces[2047] = b.sprite;
    Sprite holder{};
    holder.opacity = 128;
    EXPECT_EQ(ContainerDraw2048(&holder, nullptr, set), 1);
    EXPECT_EQ(a.sprite->opacity, 128);
    EXPECT_EQ(frame.at(0, 0), Px(127, 127, 127, 127));
    EXPECT_EQ(frame.at(8, 2), Px(127, 127, 127, 127));
    EXPECT_EQ(frame.at(4, 0), Px(0, 0, 0, 0));
    frame.Fill(0);
    holder.opacity = 0;
    EXPECT_EQ(ContainerDraw2048(&holder, nullptr, set), 1);
    EXPECT_EQ(frame.at(0, 0), 0u);
    auto* small = new PieceSet300{};
    small->pieces[299] = a.sprite;
    holder.opacity = 255;
    EXPECT_EQ(ContainerDraw300(&holder, nullptr, small), 1);
    EXPECT_EQ(frame.at(0, 0), Px(255, 255, 255, 255));
    EXPECT_EQ(ContainerDraw300(&holder, nullptr, nullptr), 1);
    delete small;
    delete set;
    test::FreeExactSurface(&white);
}

// Whole blocks take the truncated average of each byte; the strip past the last whole block keeps its pixels.
TEST(Mosaic, BlocksAverageEachByteAndLeaveTheStrip) {
    auto f = [](int x, int y) { return Px(x * 40 + y, y * 90, 255 - x * 7, 100 + x + y); };
    Surface* src = test::MakeSurfaceFrom(5, 3, kSurfaceKindPng, f);
    Surface* dst = test::MakeSurfaceFrom(5, 3, kSurfaceKindPng, [](int, int) { return 0xDEADBEEFu; });
    ASSERT_EQ(MosaicFill(src, dst, 2), 1);
    for (int by = 0; by < 1; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            int sum[4] = {0, 0, 0, 0};
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    for (int c = 0; c < 4; ++c) sum[c] += (f(bx * 2 + x, y) >> (8 * c)) & 255;
            const uint32_t avg = Px(sum[0] / 4, sum[1] / 4, sum[2] / 4, sum[3] / 4);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) EXPECT_EQ(dst->rows[y][bx * 2 + x], avg) << bx;
        }
    EXPECT_EQ(dst->rows[0][4], 0xDEADBEEFu);
    EXPECT_EQ(dst->rows[2][0], 0xDEADBEEFu);
    // Blocks of one pixel copy the image.
    ASSERT_EQ(MosaicFill(src, dst, 1), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dst->rows[y][x], f(x, y));
    EXPECT_EQ(MosaicFill(src, dst, 0), 0);
    test::FreeExactSurface(&src);
    test::FreeExactSurface(&dst);
}

// Amplitude 0 gives the image back; a pixel a quarter period from the centre is taken the amplitude further along.
TEST(Ripple, DisplacesAlongTheLineToTheCentre) {
    InitEffectTables();
    auto f = [](int x, int y) { return Px(x, y, 7, 255); };
    Surface* saved = test::MakeSurfaceFrom(32, 16, kSurfaceKindJpeg, f);
    Surface* working = test::MakeSurface(32, 16, kSurfaceKindJpeg);
    std::vector<float> distance(32 * 16);
    std::vector<uint8_t> angle(32 * 16);
    RippleTables(32, 16, 16, 8, distance.data(), angle.data());
    EXPECT_EQ(distance[8 * 32 + 8], 8.0f);
    EXPECT_EQ(angle[8 * 32 + 8], 0);     // left of the centre: direction 0
    EXPECT_EQ(angle[0 * 32 + 16], 192);  // above it (rows run down): three quarters of a turn
    ASSERT_EQ(RippleFill(saved, working, distance.data(), angle.data(), 3, 8, 0), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(working->rows[y][x], f(x, y));
    // Distance 8 x frequency 8 = 64: sin 1, so (8, 8) shows (8 + 3, 8); sources off the image leave 0.
    ASSERT_EQ(RippleFill(saved, working, distance.data(), angle.data(), 0, 8, 3), 1);
    EXPECT_EQ(working->rows[8][8], f(11, 8));
    EXPECT_EQ(working->rows[8][16], f(16, 8));
    test::FreeExactSurface(&saved);
    test::FreeExactSurface(&working);
}

TEST(EffectTables, SineAndRainRamp) {
    InitEffectTables();
    EXPECT_EQ(g_effectTables.sine[0], 0.0f);
    EXPECT_EQ(g_effectTables.sine[64], 1.0f);
    EXPECT_EQ(g_effectTables.cosine[128], -1.0f);
    EXPECT_EQ(g_effectTables.rainRamp[0], 0x14ADADADu);
    EXPECT_EQ(g_effectTables.rainRamp[97] >> 24, 130u);
    EXPECT_EQ(g_effectTables.rainRamp[98] >> 24, 129u);
    EXPECT_EQ(g_effectTables.rainRamp[195] >> 24, 32u);
}

}  // namespace
}  // namespace hv
