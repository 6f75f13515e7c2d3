/*
 * Checks the tone and blur filters of surfaces against simple models written here. A surface is
 * filled with a known pixel or pattern, filtered, compared with the model and then restored. Both
 * filters share one kept copy of the original pixels, so the tests also follow when that copy
 * appears, when it goes, and what happens when only one of two filters is taken off. The last
 * tests cover surfaces without inner pixels and widths that are not multiples of four.
 */
#include "resources/surface_filters.h"
#include "resources_test_support.h"

namespace {

using hv::Surface;

Surface* Plane(int w, int h, uint32_t colour) { return hv::SurfaceCreateFilled(w, h, colour, 255); }

// The product wraps in unsigned arithmetic and spreads over all four channels, so neighbouring
// pixels differ widely and a misplaced read changes the result.
void Pattern(Surface* s) {
    for (int y = 0; y < s->bufferHeight; ++y)
        for (int x = 0; x < s->bufferWidth; ++x) s->rows[y][x] = uint32_t((x * 37 + y * 91) * 2654435761u);
}

// Takes only the rows of the image itself; the spare rows behind them are left out of comparisons.
std::vector<uint32_t> PixelsOf(const Surface* s) {
    return std::vector<uint32_t>(s->pixels, s->pixels + size_t(s->bufferWidth) * s->bufferHeight);
}

// Straightforward model of one in-place pass.
void ModelPass(std::vector<uint32_t>& p, int w, int h) {
    // The pass writes into the buffer it reads, so a pixel averages neighbours above and to the
    // left that are already blurred. A separate target buffer would give other values. The
    // outermost pixels are read but not written.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) sum += p[size_t(y + dy) * w + x + dx] >> (8 * c) & 255;
                // The division drops the remainder. Nine channels of 255 sum to 2295 and give 255,
                // so a channel cannot spill into the next.
                out |= uint32_t(sum / 9) << (8 * c);
            }
            p[size_t(y) * w + x] = out;
        }
}

// Rows are copied before columns, so a corner ends up with its diagonal inner neighbour: the top
// left takes the pixel at (1, 1). Width and height must be at least 2.
void ModelBorders(std::vector<uint32_t>& p, int w, int h) {
    for (int x = 0; x < w; ++x) p[x] = p[size_t(w) + x];
    for (int x = 0; x < w; ++x) p[size_t(h - 1) * w + x] = p[size_t(h - 2) * w + x];
    for (int y = 0; y < h; ++y) {
        p[size_t(y) * w] = p[size_t(y) * w + 1];
        p[size_t(y) * w + w - 1] = p[size_t(y) * w + w - 2];
    }
}

class FilterTest : public hv::test::ResourceTest {};

TEST_F(FilterTest, TonesOnKnownColours) {
    struct Case {
        int32_t code;
        uint32_t in, out;
    };
    const Case cases[] = {
        {759, 0x80FFFFFF, 0x80FDFDFD},  // grey on white: 76 + 150 + 27 = 253, alpha kept
        {370, 0xFFF0F0F0, 0xFFFFFFEF},  // warm: L = 72 + 141 + 26 = 239 -> green and red 255, blue 239
        {750, 0xFF000000, 0xFF001450},  // cool on black: blue 80, green 20, red 0
        {598, 0x7F102030, 0x7FEFDFCF},  // negative
    };
    for (const Case& c : cases) {
        Surface* s = Plane(4, 2, 0);
        s->rows[1][3] = c.in;
        ASSERT_EQ(hv::SurfaceTone(c.code, s), 1) << c.code;
        EXPECT_EQ(s->rows[1][3], c.out) << c.code;
        EXPECT_EQ(s->toneCode, c.code);
        ASSERT_NE(s->unfiltered, nullptr);
        EXPECT_EQ(s->unfiltered->rows[1][3], c.in);
        // Code 315 takes the tone off. With no blur active the kept copy is no longer needed and
        // is released, so a second restore returns 0.
        ASSERT_EQ(hv::SurfaceTone(315, s), 1);
        EXPECT_EQ(s->rows[1][3], c.in);
        EXPECT_EQ(s->unfiltered, nullptr);
        EXPECT_EQ(hv::SurfaceTone(315, s), 0);  // nothing to restore
        hv::SurfaceFree(&s);
    }
    // Warm with L = 240 exactly: green and red 255.
    Surface* s = Plane(1, 1, 0);
    s->rows[0][0] = 0xFF000000u | 0xFFu << 16 | 0xFFu << 8 | 0x18u;  // t77[24]=7, t151[255]=150, t28[255]=27 -> 184
    hv::SurfaceTone(370, s);
    EXPECT_EQ(s->rows[0][0], 0xFFD6D6B8u);  // 184 + 30 = 214
    hv::SurfaceFree(&s);
}

TEST_F(FilterTest, BlurPassesAddUpAndRestoreBringsTheOriginalBack) {
    Surface* s = Plane(9, 6, 0);  // buffer width 12
    Pattern(s);
    const std::vector<uint32_t> original = PixelsOf(s);
    ASSERT_EQ(hv::SurfaceBlur(s, 764), 1);
    std::vector<uint32_t> model = original;
    ModelPass(model, 12, 6);
    ModelBorders(model, 12, 6);
    EXPECT_EQ(PixelsOf(s), model);
    // Code 376 adds two passes to the already blurred pixels instead of starting from the
    // original.
    ASSERT_EQ(hv::SurfaceBlur(s, 376), 1);
    // Both passes run before the borders are copied again, so they read the borders left by the
    // first call.
    for (int i = 0; i < 2; ++i) ModelPass(model, 12, 6);
    ModelBorders(model, 12, 6);
    EXPECT_EQ(PixelsOf(s), model);
    EXPECT_EQ(s->blurCode, 376);
    // Code 592 takes the blur off completely, however many calls built it up.
    ASSERT_EQ(hv::SurfaceBlur(s, 592), 1);
    EXPECT_EQ(PixelsOf(s), original);
    EXPECT_EQ(s->blurCode, 0);
    EXPECT_EQ(hv::SurfaceBlur(s, 315), 0);
    EXPECT_EQ(hv::SurfaceBlur(s, 12345), 0);
    EXPECT_EQ(hv::SurfaceTone(12345, s), 0);
    hv::SurfaceFree(&s);
}

TEST_F(FilterTest, RestoringOneFilterReappliesTheOther) {
    Surface* s = Plane(8, 5, 0);
    Pattern(s);
    std::vector<uint32_t> blurredOriginal = PixelsOf(s);
    // Four passes stand for code 449, run on the untoned pattern. Merely undoing the tone on the
    // blurred pixels could not give this result, because the grey tone has already lost the
    // colours.
    for (int i = 0; i < 4; ++i) ModelPass(blurredOriginal, 8, 5);
    ModelBorders(blurredOriginal, 8, 5);
    ASSERT_EQ(hv::SurfaceTone(759, s), 1);
    ASSERT_EQ(hv::SurfaceBlur(s, 449), 1);
    ASSERT_EQ(hv::SurfaceTone(315, s), 1);
    EXPECT_EQ(PixelsOf(s), blurredOriginal);
    EXPECT_EQ(s->toneCode, 0);
    EXPECT_EQ(s->blurCode, 449);
    // The blur is still active and will need the original for its own restore, so the copy has to
    // stay.
    EXPECT_NE(s->unfiltered, nullptr);
    hv::SurfaceFree(&s);  // frees the copy that is still kept
}

TEST_F(FilterTest, SmallSurfacesGetOnlyTheBorderCopies) {
    Surface* s = hv::SurfaceCreateFilled(4, 2, 0, 0);
    s->bufferWidth = s->imageWidth = 2;  // look at it as a 2 x 2 surface within its block
    s->rows[0][0] = 1;
    s->rows[0][1] = 2;
    // With a pitch of 2 the second row starts at pixels[2]. The row table still has the old pitch
    // of 4, so these two are set through the block itself.
    s->pixels[2] = 3;
    s->pixels[3] = 4;
    // There are no inner pixels to average. The row copies turn 1 2 / 3 4 into 3 4 / 3 4, and the
    // column copies then spread the 4 to all places.
    ASSERT_EQ(hv::SurfaceBlur(s, 764), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->pixels[i], 4u) << i;
    hv::SurfaceFree(&s);
}

// A decoded image has exactly its own width as row pitch. Restores must give it back that layout, so every walker
// that steps rows by the buffer width (blit, blur, tone, raw save) still finds its pixels.
TEST_F(FilterTest, RestoresKeepTheLayoutOfImagesOfAnyWidth) {
    // None of these is a multiple of four, so a restore that rounded the width up would shift the
    // rows and be noticed.
    for (int w : {1, 2, 3, 5, 6, 7, 9}) {
        Surface* s = hv::SurfaceNew();
        ASSERT_EQ(hv::SurfaceAllocPixels(s, w, 6), 1);
        // The row table points into the pixels, so they must be allocated first.
        ASSERT_EQ(hv::SurfaceBuildRows(s), 1);
        s->kind = hv::kSurfaceKindPng;
        Pattern(s);
        const std::vector<uint32_t> original = PixelsOf(s);
        std::vector<uint32_t> grey = original;
        for (uint32_t& p : grey) {
            const uint32_t b = p & 255, g = p >> 8 & 255, r = p >> 16 & 255;
            // Each product is shifted on its own before the sum, which loses more than one shift
            // at the end: white gives 76 + 150 + 27 = 253.
            const uint32_t l = ((77 * b) >> 8) + ((151 * g) >> 8) + ((28 * r) >> 8);
            p = (p & 0xFF000000u) | l << 16 | l << 8 | l;
        }
        // The second round shows that a restored surface can be filtered again.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(hv::SurfaceTone(759, s), 1);
            EXPECT_EQ(PixelsOf(s), grey) << w << " round " << round;
            ASSERT_EQ(hv::SurfaceTone(315, s), 1);
            EXPECT_EQ(PixelsOf(s), original) << w << " round " << round;
        }
        ASSERT_EQ(hv::SurfaceBlur(s, 764), 1);
        ASSERT_EQ(hv::SurfaceBlur(s, 592), 1);
        EXPECT_EQ(PixelsOf(s), original) << w;
        EXPECT_EQ(s->bufferWidth, w);
        EXPECT_EQ(s->imageWidth, w);
        EXPECT_EQ(s->kind, hv::kSurfaceKindPng);
        // The table has four times as many entries as the image has rows. Those from 6 on point to
        // row 7, the second of the two spare rows.
        for (int y = 0; y < 6 * 4; ++y)
            EXPECT_EQ(s->rows[y], s->pixels + size_t(y < 6 ? y : 7) * size_t(w)) << w << " row " << y;
        for (int x = 0; x < 2 * w; ++x) EXPECT_EQ(s->pixels[6 * w + x], 0u) << w << " spare " << x;
        hv::SurfaceFree(&s);
    }
}

}  // namespace
