// Exact pixels of the draw modes and opacity variants, worked out from the blend formulas, at chosen points.
#include <gtest/gtest.h>

#include "render/screen_buffer.h"
#include "render_fixture.h"

namespace hv {
namespace {

using test::BoundFrame;
using test::MakeSurface;
using test::MakeSurfaceFrom;
using test::PlacedSprite;
using test::Px;

// Draws small synthetic images into a frame of 800 x 600 and compares chosen pixels with
// hand-worked results for copying, alpha, adding, subtracting, masks, rules and bilinear sampling.
// A test makes a surface, places a sprite over it, runs Project again after changing the geometry,
// and then draws. Alpha blends follow d + ((s - d) x w >> 8), so a blended 255 over 0 ends at 254
// where a copied one stays 255. The holder is declared before its sprite, so destruction in
// reverse order frees the surface last.
struct SurfaceHolder {
    Surface* s;
    explicit SurfaceHolder(Surface* surface) : s(surface) {}
    ~SurfaceHolder() { test::FreeExactSurface(&s); }
};

// The surface kind, not the texels, chooses the path: kOpaque images are copied with their alpha
// byte as plain data, while kAlpha images use it as the blend weight.
constexpr int16_t kOpaque = kSurfaceKindJpeg;
constexpr int16_t kAlpha = kSurfaceKindPng;

class Rasteriser : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { RenderSetSimdLevel(GetParam()); }
    // The level belongs to the renderer, not to a frame or sprite, so it is put back to 2 or later
    // tests would run at the level of the last parameter.
    void TearDown() override { RenderSetSimdLevel(2); }
};

TEST_P(Rasteriser, OpaqueImageIsCopiedAndAddedWholeAlphaIncluded) {
    BoundFrame frame(Px(10, 20, 30, 40));
    SurfaceHolder img(MakeSurfaceFrom(12, 3, kOpaque, [](int x, int) { return Px(1, 2, 3, x == 0 ? 4 : 250); }));
    {
        PlacedSprite p(img.s, 5, 7);
        SpriteDraw(p.sprite, nullptr);
    }
    EXPECT_EQ(frame.at(5, 7), Px(1, 2, 3, 4));
    EXPECT_EQ(frame.at(15, 9), Px(1, 2, 3, 250));
    EXPECT_EQ(frame.at(4, 7), Px(10, 20, 30, 40));
    EXPECT_EQ(frame.at(16, 7), Px(1, 2, 3, 250));
    EXPECT_EQ(frame.at(17, 7), Px(10, 20, 30, 40));
    EXPECT_EQ(frame.touched, 1);

    frame.Fill(Px(10, 20, 30, 40));
    PlacedSprite add(img.s, 0, 0, kDrawModeAdd);
    SpriteDraw(add.sprite, nullptr);
    EXPECT_EQ(frame.at(0, 0), Px(11, 22, 33, 44));
    EXPECT_EQ(frame.at(1, 0), Px(11, 22, 33, 255));  // 40 + 250 saturates
    PlacedSprite sub(img.s, 0, 0, kDrawModeSub);
    // After the add, 11 - 1 - 1 = 9, while the alpha of column 1 goes from 255 to 5 and then stops
    // at 0 instead of wrapping.
    SpriteDraw(sub.sprite, nullptr);
    SpriteDraw(sub.sprite, nullptr);
    EXPECT_EQ(frame.at(0, 0), Px(9, 18, 27, 36));
    EXPECT_EQ(frame.at(1, 0), Px(9, 18, 27, 0));
}

TEST_P(Rasteriser, OpaqueAlphaSpanOfOddLengthCopiesPairsAndBlendsTheLastPixel) {
    BoundFrame frame(0);
    SurfaceHolder img(MakeSurfaceFrom(16, 2, kAlpha, [](int, int) { return Px(255, 255, 255, 255); }));
    PlacedSprite p(img.s, 0, 0);
    // The clip counts x and width in bytes, four to a pixel, but y and height in rows.
    p.clip = SpriteClip{0, 0, 7 * 4, 600};  // seven columns: pairs (0,1) (2,3) (4,5), then 6 alone
    SpriteDraw(p.sprite, nullptr);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(frame.at(x, 0), Px(255, 255, 255, 255)) << x;
    // Two opaque texels in a pair are copied as they are; the one without a partner is blended at
    // weight 255, and 255 x 255 >> 8 = 254.
    EXPECT_EQ(frame.at(6, 0), Px(254, 254, 254, 254));
    EXPECT_EQ(frame.at(7, 0), 0u);

    // Pairs start at the clipped start column: from column 1, (1,2) (3,4) (5,6), and column 7 alone.
    frame.Fill(0);
    p.clip = SpriteClip{4, 0, 7 * 4, 600};
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(0, 0), 0u);
    // Column 6 had no partner before and now belongs to (5, 6), so it turns from 254 to 255.
    EXPECT_EQ(frame.at(6, 0), Px(255, 255, 255, 255));
    EXPECT_EQ(frame.at(7, 0), Px(254, 254, 254, 254));
}

TEST_P(Rasteriser, AlphaPairsFollowTheirOwnRules) {
    BoundFrame frame(Px(10, 20, 30, 40));
    // Columns: pair (0,1) alphas 0 and 255; pair (2,3) both 0 with colour; pair (4,5) alphas 255 and 128.
    const uint32_t texels[8] = {Px(9, 9, 9, 0),        Px(200, 100, 50, 255), Px(255, 255, 255, 0), Px(1, 1, 1, 0),
                                Px(200, 100, 50, 255), Px(10, 200, 0, 128),   Px(0, 0, 0, 0),       Px(0, 0, 0, 0)};
    SurfaceHolder img(MakeSurfaceFrom(8, 1, kAlpha, [&](int x, int) { return texels[x]; }));
    PlacedSprite p(img.s, 0, 0);
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(0, 0), Px(10, 20, 30, 40));
    // 10 + (190 x 255 >> 8), 20 + (80 x 255 >> 8), 30 + (20 x 255 >> 8), 40 + (215 x 255 >> 8).
    EXPECT_EQ(frame.at(1, 0), Px(199, 99, 49, 254));
    EXPECT_EQ(frame.at(2, 0), Px(10, 20, 30, 40));
    EXPECT_EQ(frame.at(3, 0), Px(10, 20, 30, 40));
    // The copy needs alpha 255 in both pixels of a pair. The partner has 128, so this opaque texel
    // is blended and ends at 199 instead of 200.
    EXPECT_EQ(frame.at(4, 0), Px(199, 99, 49, 254));
    // 10 + 0, 20 + (180 x 128 >> 8) = 110, 30 + (-30 x 128 >> 8) = 15, 40 + (88 x 128 >> 8) = 84.
    EXPECT_EQ(frame.at(5, 0), Px(10, 110, 15, 84));
}

TEST_P(Rasteriser, PartialOpacityWeights) {
    BoundFrame frame(0);
    SurfaceHolder white(MakeSurfaceFrom(4, 1, kOpaque, [](int, int) { return Px(255, 255, 255, 255); }));
    PlacedSprite p(white.s, 0, 0, kDrawModeAlpha, 128);
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(0, 0), Px(127, 127, 127, 127));

    SurfaceHolder grey(MakeSurfaceFrom(4, 1, kOpaque, [](int, int) { return Px(200, 200, 10, 0); }));
    frame.Fill(Px(100, 100, 200, 0));
    PlacedSprite add(grey.s, 0, 0, kDrawModeAdd, 128);
    SpriteDraw(add.sprite, nullptr);
    EXPECT_EQ(frame.at(1, 0), Px(200, 200, 205, 0));
    frame.Fill(Px(100, 100, 200, 0));
    PlacedSprite sub(grey.s, 0, 0, kDrawModeSub, 255);
    SpriteDraw(sub.sprite, nullptr);
    // At opacity 255 the source is subtracted unweighted: 200 - 10 = 190, where a weight of 255
    // would take off 9 and leave 191. Blue and green stop at 0.
    EXPECT_EQ(frame.at(1, 0), Px(0, 0, 190, 0));

    // Alpha image at opacity 100: w = (200 x 100) >> 8 = 78; toward darker values the shift floors.
    SurfaceHolder a(MakeSurfaceFrom(4, 1, kAlpha, [](int, int) { return Px(255, 10, 0, 200); }));
    frame.Fill(Px(0, 200, 0, 0));
    PlacedSprite alpha(a.s, 0, 0, kDrawModeAlpha, 100);
    // Green moves by -190 x 78 = -14820, which >> 8 takes to -58; rounding toward zero would give
    // -57 and end at 143.
    SpriteDraw(alpha.sprite, nullptr);
    // 0 + (255 x 78 >> 8) = 77; 200 + (-190 x 78 >> 8) = 200 - 58 = 142; alpha 0 + (200 x 78 >> 8) = 60.
    EXPECT_EQ(frame.at(2, 0), Px(77, 142, 0, 60));
    // Opacity 0 draws nothing and reports 0.
    alpha.sprite->opacity = 0;
    frame.Fill(0);
    EXPECT_EQ(SpriteDraw(alpha.sprite, nullptr), 0);
    EXPECT_EQ(frame.at(2, 0), 0u);
}

// Starts black, which hides everything, so a sprite shows just where a test raises the mask.
// Positions are those of the screen, not of the image.
struct MaskBuffer {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(800 * 600, 0);
    std::vector<uint32_t*> rows = std::vector<uint32_t*>(600);
    ScreenBuffer buffer;
    MaskBuffer() {
        for (int r = 0; r < 600; ++r) rows[r] = pixels.data() + r * 800;
        buffer.pixels = pixels.data();
        buffer.rows = rows.data();
    }
    uint32_t& at(int x, int y) { return pixels[y * 800 + x]; }
};

TEST_P(Rasteriser, MaskWeightsEachChannel) {
    BoundFrame frame(Px(0, 0, 0, 100));
    MaskBuffer mask;
    SurfaceHolder img(MakeSurfaceFrom(8, 1, kAlpha, [](int, int) { return Px(255, 255, 255, 255); }));
    mask.at(0, 0) = Px(128, 255, 0, 64);
    mask.at(1, 0) = Px(128, 255, 0, 64);
    mask.at(2, 0) = Px(0, 0, 0, 255);  // pair (2,3) black in B, G, R: skipped even though its alpha weight is not 0
    mask.at(3, 0) = Px(0, 0, 0, 255);
    mask.at(4, 0) = Px(255, 255, 255, 0);  // pair (4,5) white: an alpha image is never copied through a mask
    mask.at(5, 0) = Px(255, 255, 255, 0);
    PlacedSprite p(img.s, 0, 0);
    SpriteDraw(p.sprite, &mask.buffer);
    // w = (255 x m) >> 8: 127, 254, 0, 63.
    EXPECT_EQ(frame.at(0, 0), Px(126, 253, 0, 100 + ((155 * 63) >> 8)));
    EXPECT_EQ(frame.at(2, 0), Px(0, 0, 0, 100));
    EXPECT_EQ(frame.at(4, 0), Px(253, 253, 253, 100));  // w = (255 x 255) >> 8 = 254
    EXPECT_EQ(frame.at(6, 0), Px(0, 0, 0, 100));        // mask 0 there

    // Opaque image: a white mask pair is copied whole (alpha too), a mixed pair takes the mask as the weight.
    SurfaceHolder op(MakeSurfaceFrom(8, 1, kOpaque, [](int, int) { return Px(255, 255, 255, 7); }));
    frame.Fill(Px(0, 0, 0, 100));
    mask.at(2, 0) = Px(255, 255, 255, 0), mask.at(3, 0) = Px(10, 255, 255, 0);
    PlacedSprite q(op.s, 0, 0);
    SpriteDraw(q.sprite, &mask.buffer);
    // White is judged by blue, green and red alone: the mask's alpha is 0 here, yet the texel is
    // copied with its alpha 7.
    EXPECT_EQ(frame.at(4, 0), Px(255, 255, 255, 7));
    // This pixel's own mask is white, but its partner has blue 10, so the pair is blended: 255 x
    // 255 >> 8 = 254. The mask's alpha of 0 keeps the frame's 100.
    EXPECT_EQ(frame.at(2, 0), Px(254, 254, 254, 100));
    EXPECT_EQ(frame.at(3, 0), Px(9, 254, 254, 100));
    // Partial through a mask: w = (m x opacity) >> 8 = (255 x 128) >> 8 = 127, and 255 x 127 >> 8 = 126.
    frame.Fill(0);
    q.sprite->opacity = 128;
    SpriteDraw(q.sprite, &mask.buffer);
    EXPECT_EQ(frame.at(4, 0), Px(126, 126, 126, 0));
}

TEST_P(Rasteriser, RuleWeightsThroughTheRampOpacityMaskAndAlpha) {
    BoundFrame frame(0);
    SurfaceHolder img(MakeSurfaceFrom(4, 2, kOpaque, [](int, int) { return Px(255, 255, 255, 255); }));
    PlacedSprite p(img.s, 10, 10);
    // Columns 10..13 and rows 10..11, so the 4 x 2 map has one byte for each pixel of the clip.
    p.clip = SpriteClip{40, 10, 16, 2};
    uint8_t map[8] = {0, 1, 2, 3, 3, 3, 3, 3};
    uint8_t ramp[256] = {};
    // A map byte is an index into the ramp, not a weight: 2 in the map means ramp[2] = 128.
    ramp[1] = 255, ramp[2] = 128, ramp[3] = 255;
    TransitionRule rule{map, 4, 2, ramp};
    frame.dirty = DirtyRect{-1, -1, -1, -1};  // rule drawing ignores the dirty rectangle
    EXPECT_EQ(SpriteDrawRule(p.sprite, nullptr, &rule), 1);
    EXPECT_EQ(frame.at(10, 10), 0u);                      // ramp 0
    EXPECT_EQ(frame.at(11, 10), Px(252, 252, 252, 252));  // w = mul[255][mul[255][255]] = 253
    // w = mul[255][mul[255][128]] = mul[255][127] = 126
    EXPECT_EQ(frame.at(12, 10), Px(125, 125, 125, 125));

    MaskBuffer mask;
    mask.at(13, 10) = Px(128, 0, 0, 0);  // only the blue byte counts
    frame.Fill(0);
    SpriteDrawRule(p.sprite, &mask.buffer, &rule);
    // w = mul[255][255] = 254, mul[128][254] = 127, mul[255][127] = 126.
    EXPECT_EQ(frame.at(13, 10), Px(125, 125, 125, 125));
    EXPECT_EQ(frame.at(13, 11), 0u);

    p.sprite->opacity = 0;
    EXPECT_EQ(SpriteDrawRule(p.sprite, nullptr, &rule), 0);
}

TEST_P(Rasteriser, SpansCrossingColumnZeroOrTheClipShowTheTexelsThatBelongThere) {
    BoundFrame frame(0);
    SurfaceHolder img(MakeSurfaceFrom(20, 4, kOpaque, [](int x, int y) { return Px(x, y, 0, 255); }));
    PlacedSprite p(img.s, -3, 0);
    SpriteDraw(p.sprite, nullptr);
    // Three columns lie left of the frame, so column c shows texel c + 3: the span is cut, not
    // shifted.
    EXPECT_EQ(frame.at(0, 0), Px(3, 0, 0, 255));
    EXPECT_EQ(frame.at(16, 2), Px(19, 2, 0, 255));

    frame.Fill(0);
    p.sprite->x = 100;
    // Moving x alone leaves the spans where they were; Project has to run before the draw.
    p.Project();
    p.clip = SpriteClip{105 * 4, 1, 100 * 4, 2};
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(104, 1), 0u);
    EXPECT_EQ(frame.at(105, 1), Px(5, 1, 0, 255));
    EXPECT_EQ(frame.at(105, 0), 0u);
    EXPECT_EQ(frame.at(105, 3), 0u);
}

TEST_P(Rasteriser, DirtyRectangleLimitsDrawingBothEndsIncluded) {
    BoundFrame frame(0);
    SurfaceHolder img(MakeSurfaceFrom(40, 40, kOpaque, [](int, int) { return Px(1, 1, 1, 1); }));
    PlacedSprite p(img.s, 0, 0);
    frame.dirty = DirtyRect{10, 12, 19, 21};
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(9, 15), 0u);
    EXPECT_EQ(frame.at(10, 15), Px(1, 1, 1, 1));
    EXPECT_EQ(frame.at(19, 21), Px(1, 1, 1, 1));
    EXPECT_EQ(frame.at(20, 15), 0u);
    EXPECT_EQ(frame.at(15, 11), 0u);
    EXPECT_EQ(frame.at(15, 22), 0u);
    // Left and right are both -1, a single column off the frame, so nothing may be drawn; the hash
    // below compares the whole frame with black.
    frame.dirty = DirtyRect{-1, -1, -1, -1};
    frame.Fill(0);
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.Hash(), test::Fnv1a(std::vector<uint32_t>(800 * 600, 0).data(), 800 * 600 * 4));
}

// A frame built by partial redraws equals the whole redraw: the background is put back inside a dirty rectangle
// whose sides cut the sprite's pixel pairs at odd and even columns, the sprite drawn again, and every pixel of the
// frame compared with the whole draw. Alpha pairs, partial opacity and the bilinear pairs of a turned, zoomed sprite.
TEST_P(Rasteriser, RedrawInsideADirtyRectangleEqualsTheWholeDraw) {
    SurfaceHolder img(MakeSurfaceFrom(48, 30, kAlpha, [](int x, int y) {
        const int a = (x * 29 + y * 7) % 260;
        // Every third column is opaque and the others vary, so grouping the pairs one column off
        // would change which rule a pixel falls under.
        return Px((x * 5) & 255, (y * 9) & 255, 200, a > 255 ? 255 : (x % 3 == 0 ? 255 : a));
    }));
    const uint32_t background = Px(40, 90, 150, 255);
    struct Case {
        uint32_t mode;
        uint8_t opacity;
        int32_t rotation, scale;
    };
    const Case cases[] = {{kDrawModeAlpha, 255, 0, 1000},
                          {kDrawModeAlpha, 160, 0, 1000},
                          {kDrawModeAlphaSmooth, 255, 0, 1500},
                          {kDrawModeAlphaSmooth, 255, 17, 1300}};
    // Unscaled, the sprite starts at column 121 and its pairs begin on odd columns: a left side of
    // 132 splits (131, 132) and a right side of 133 splits (133, 134), while a left side of 131
    // falls between pairs.
    const DirtyRect dirties[] = {{131, 81, 140, 95}, {132, 80, 151, 99}, {100, 60, 133, 90}, {137, 90, 160, 130}};
    for (const Case& c : cases) {
        for (const DirtyRect& d : dirties) {
            BoundFrame frame(background);
            PlacedSprite p(img.s, 121, 77, c.mode, c.opacity);
            p.sprite->geometry->rotationZ = c.rotation;
            p.sprite->geometry->scaleX = p.sprite->geometry->scaleY = c.scale;
            p.Project();
            SpriteDraw(p.sprite, nullptr);
            const std::vector<uint32_t> whole = frame.pixels;
            for (int y = d.top; y <= d.bottom; ++y)
                for (int x = d.left; x <= d.right; ++x) frame.at(x, y) = background;
            frame.dirty = d;
            // The clip restarts the pairing at its left side, but the dirty rectangle has to keep
            // the pairs of the whole span, or a pixel copied as 255 in one draw could be blended
            // to 254 in the other.
            SpriteDraw(p.sprite, nullptr);
            int off = 0;
            for (size_t i = 0; i < whole.size(); ++i) off += frame.pixels[i] != whole[i];
            EXPECT_EQ(off, 0) << "mode " << c.mode << " opacity " << int(c.opacity) << " rotation " << c.rotation
                              << " dirty " << d.left << " " << d.top << " " << d.right << " " << d.bottom;
        }
    }
}

TEST_P(Rasteriser, ColourPlaneFillsWithItsFirstPixel) {
    BoundFrame frame(Px(0, 0, 100, 0));
    // Only texel column 0 has the fill colour, so a draw that sampled the image would show Px(1,
    // 2, 3, 4) at (5, 1).
    SurfaceHolder plane(MakeSurfaceFrom(8, 2, kSurfaceKindFilledOpaque,
                                        [](int x, int) { return x == 0 ? Px(200, 0, 0, 255) : Px(1, 2, 3, 4); }));
    PlacedSprite p(plane.s, 0, 0);
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(5, 1), Px(200, 0, 0, 255));
    p.sprite->opacity = 128;
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(5, 1), Px(200, 0, 0, 255));
    frame.Fill(Px(0, 0, 100, 0));
    SpriteDraw(p.sprite, nullptr);
    EXPECT_EQ(frame.at(5, 1), Px(100, 0, 50, 127));
}

// A filled image is drawn from its colour where every sample lies inside it: the frames must be those of the same
// pixels sampled as an image of no such kind, for one-colour images and for filled ones that were given more.
TEST_P(Rasteriser, FilledImagesDrawAsTheSamePixelsSampled) {
    const auto one = [](int, int) { return Px(30, 60, 90, 160); };
    // One texel differs, so filling from the first texel without looking at the rest would give
    // another frame.
    const auto spot = [](int x, int y) { return x == 5 && y == 9 ? Px(200, 10, 10, 40) : Px(30, 60, 90, 160); };
    for (const bool varied : {false, true}) {
        SurfaceHolder filled(varied ? MakeSurfaceFrom(16, 12, kSurfaceKindFilledAlpha, spot)
                                    : MakeSurfaceFrom(16, 12, kSurfaceKindFilledAlpha, one));
        SurfaceHolder sampled(varied ? MakeSurfaceFrom(16, 12, kAlpha, spot) : MakeSurfaceFrom(16, 12, kAlpha, one));
        for (const int rotation : {0, 30, 135}) {
            for (const uint8_t opacity : {uint8_t{255}, uint8_t{100}}) {
                uint64_t hashes[2];
                for (int k = 0; k < 2; ++k) {
                    // Each draw needs its own fresh frame: the second would otherwise blend over
                    // the result of the first.
                    BoundFrame frame(Px(9, 8, 7, 6));
                    PlacedSprite p(k ? sampled.s : filled.s, 200, 150, kDrawModeAlpha, opacity);
                    p.sprite->geometry->rotationZ = rotation;
                    p.sprite->geometry->scaleX = 3700;
                    p.sprite->geometry->scaleY = 2300;
                    p.Project();
                    SpriteDraw(p.sprite, nullptr);
                    hashes[k] = frame.Hash();
                }
                EXPECT_EQ(hashes[0], hashes[1])
                    << "varied " << varied << " rotation " << rotation << " opacity " << int(opacity);
            }
        }
    }
}

TEST_P(Rasteriser, BilinearOfAnUnscaledSpriteEqualsNearest) {
    SurfaceHolder img(MakeSurfaceFrom(
        64, 40, kAlpha, [](int x, int y) { return Px(x * 4, y * 6, (x * y) & 255, (x * 37 + y * 11) & 255); }));
    BoundFrame a(Px(9, 8, 7, 6));
    {
        PlacedSprite p(img.s, 33, 21);
        SpriteDraw(p.sprite, nullptr);
    }
    const uint64_t nearest = a.Hash();
    BoundFrame b(Px(9, 8, 7, 6));
    PlacedSprite s(img.s, 33, 21, kDrawModeAlphaSmooth);
    // The sprite still holds the smooth mode, so the equal frames come from the drawing and not
    // from a mode changed on the way.
    EXPECT_EQ(s.sprite->drawMode, kDrawModeAlphaSmooth);
    SpriteDraw(s.sprite, nullptr);
    EXPECT_EQ(b.Hash(), nearest);
}

TEST_P(Rasteriser, BilinearWhiteComesOutAt251To253) {
    BoundFrame frame(0);
    SurfaceHolder img(MakeSurfaceFrom(4, 4, kAlpha, [](int, int) { return Px(255, 255, 255, 255); }));
    PlacedSprite p(img.s, 0, 0, kDrawModeAlphaSmooth);
    // Anchoring at the top left makes the enlarged sprite grow right and down from (0, 0), so
    // column 0 samples the image's first texel.
    QuadSetAnchor("left", "top", p.sprite->geometry, 4, 4);
    p.sprite->geometry->scaleX = p.sprite->geometry->scaleY = 2000;
    p.Project();
    // Texels 0 to 3 are spread over 8 columns in 16.16 fixed point: 3 x 65536 / 8 = 24576, or
    // 0.375 of a texel, whose top eight fraction bits are the fx 96 used below.
    ASSERT_EQ(p.sprite->geometry->spans[0].du, 3 * 65536 / 8);
    ASSERT_EQ(p.sprite->geometry->spans[0].dv, 0);
    SpriteDraw(p.sprite, nullptr);
    // Column 0: fx 0, 255 x 255 >> 8 = 254, then 254 x 255 >> 8 = 253. Column 1: fx 96: 158 + 95 = 253, then 252.
    // Raised alphas are 255 for both, and rows without a vertical step copy such a pair whole.
    EXPECT_EQ(frame.at(0, 0), Px(253, 253, 253, 253));
    EXPECT_EQ(frame.at(1, 0), Px(252, 252, 252, 252));
}

TEST_P(Rasteriser, TextureSpanFillCopiesTheVisiblePartUnweighted) {
    SurfaceHolder img(MakeSurfaceFrom(4, 2, kAlpha, [](int x, int y) { return Px(x, y, 0, x * 60); }));
    PlacedSprite p(img.s, -2, 1);
    std::vector<uint32_t> buffer(10 * 4, 0xDEADBEEF);
    // Four rows of ten pixels, so row r starts at index 10 x r. The sprite at (-2, 1) puts texel 2
    // at index 10, and its alpha of 120 is copied without being applied.
    TextureSpanFill(4, buffer.data(), 10, p.sprite);
    EXPECT_EQ(buffer[10 + 0], Px(2, 0, 0, 120));
    EXPECT_EQ(buffer[10 + 1], Px(3, 0, 0, 180));
    EXPECT_EQ(buffer[10 + 2], 0xDEADBEEFu);
    EXPECT_EQ(buffer[0], 0xDEADBEEFu);
    EXPECT_EQ(buffer[30 + 1], Px(3, 1, 0, 180));  // the bottom edge repeats the last texel row
}

TEST_P(Rasteriser, SetDrawModeInstallsTheRoutines) {
    SurfaceHolder img(MakeSurface(4, 4, kAlpha));
    PlacedSprite p(img.s, 0, 0);
    EXPECT_EQ(p.sprite->drawFull, DrawSpansAlpha);
    // Adding has no smooth form: the bit is dropped from the stored mode.
    SpriteSetDrawMode(p.sprite, kDrawModeAdd | kDrawModeSmoothBit);
    EXPECT_EQ(p.sprite->drawMode, kDrawModeAdd);
    EXPECT_EQ(p.sprite->drawRule, DrawSpansAddRule);
    SpriteSetDrawMode(p.sprite, 3);
    EXPECT_EQ(p.sprite->drawPartial, DrawSpansSubOpacity);
    p.sprite->drawMode |= kDrawModeSmoothBit;
    SpriteSetDrawMode(p.sprite, 0x101);
    EXPECT_EQ(p.sprite->drawMode, kDrawModeAlphaSmooth);
    EXPECT_EQ(p.sprite->drawFull, DrawSpansAlphaSmooth);
    // An unknown mode falls back to plain alpha, which also clears the smooth mode set just above.
    SpriteSetDrawMode(p.sprite, 77);
    EXPECT_EQ(p.sprite->drawMode, kDrawModeAlpha);
    EXPECT_EQ(SpriteSetDrawMode(nullptr, 2), 0);
}

// The expected pixels are the same at all three levels, so a vector routine that rounds or pairs
// differently from another fails here.
INSTANTIATE_TEST_SUITE_P(Levels, Rasteriser, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace hv
