// The mask-texture buffer, glyph drawing straight into the frame, and the sprite record with its factories.
#include <gtest/gtest.h>

#include "render/mask_glyph.h"
#include "render/screen_buffer.h"
#include "render_fixture.h"

namespace hv {
namespace {

using test::BoundFrame;
using test::MakeSurfaceFrom;
using test::PlacedSprite;
using test::Px;

// Compares single pixels with values worked out by hand for a sprite rendered into a separate 800
// x 600 buffer, for glyph coverage blended into the bound frame and for one surface copied over
// another, and checks the geometry and image ownership the sprite factories set up. BoundFrame is
// the implicit target: BlitGlyph takes no destination, so a frame has to exist before the call. In
// the struct the vectors own the memory and buffer holds raw pointers into them, so a copied
// OwnBuffer would still point at the pixels of the original.
struct OwnBuffer {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(800 * 600, 0x11111111);
    std::vector<uint32_t*> rows = std::vector<uint32_t*>(600);
    ScreenBuffer buffer;
    OwnBuffer() {
        for (int r = 0; r < 600; ++r) rows[r] = pixels.data() + r * 800;
        buffer.pixels = pixels.data();
        buffer.rows = rows.data();
    }
    uint32_t& at(int x, int y) { return pixels[y * 800 + x]; }
};

TEST(RenderSpriteToOffscreen, WithoutParentCopiesTexelsOverTransparentBlack) {
    BoundFrame frame;
    Surface* image = MakeSurfaceFrom(10, 10, kSurfaceKindPng, [](int x, int y) { return Px(x, y, 7, 100); });
    PlacedSprite p(image, 20, 30);
    OwnBuffer own;
    own.buffer.sprite = p.sprite;
    EXPECT_EQ(RenderSpriteToOffscreen(&own.buffer, nullptr), 1);
    EXPECT_EQ(own.buffer.dirty, 0);
    // The buffer began as 0x11111111, so a zero one column left of the sprite shows that the call
    // clears what the sprite does not cover.
    EXPECT_EQ(own.at(19, 30), 0u);
    EXPECT_EQ(own.at(20, 30), Px(0, 0, 7, 100));
    EXPECT_EQ(own.at(29, 39), Px(9, 9, 7, 100));
    EXPECT_EQ(own.at(25, 40), Px(5, 9, 7, 100));  // the repeated bottom row
    EXPECT_EQ(frame.at(20, 30), 0u);              // the frame itself is not written

    // A second call with the flag down changes nothing.
    own.at(0, 0) = 0xABCDEF01;
    // Pixel (0, 0) lies outside the sprite, so a real redraw would have turned the marker back
    // into zero.
    RenderSpriteToOffscreen(&own.buffer, nullptr);
    EXPECT_EQ(own.at(0, 0), 0xABCDEF01u);
    test::FreeExactSurface(&image);
}

TEST(RenderSpriteToOffscreen, NestedBufferMixesThroughTheParent) {
    BoundFrame frame;
    Surface* image = MakeSurfaceFrom(8, 2, kSurfaceKindJpeg, [](int, int) { return Px(200, 100, 50, 255); });
    PlacedSprite p(image, 0, 0);
    OwnBuffer parent, own;
    parent.at(0, 0) = parent.at(1, 0) = Px(0, 0, 0, 77);       // black pair: left as the parent
    parent.at(2, 0) = parent.at(3, 0) = Px(255, 255, 255, 0);  // white pair: texels copied
    parent.at(4, 0) = Px(128, 0, 255, 64), parent.at(5, 0) = Px(128, 0, 255, 64);
    own.buffer.sprite = p.sprite;
    RenderSpriteToOffscreen(&own.buffer, &parent.buffer);
    EXPECT_EQ(own.at(0, 0), Px(0, 0, 0, 77));
    EXPECT_EQ(own.at(2, 0), Px(200, 100, 50, 255));
    // d = m; d + ((t - d) x m >> 8): 128 + (72 x 128 >> 8) = 164, 0, 255 + (-205 x 255 >> 8) = 50, 64 + (191 x 64 >> 8).
    EXPECT_EQ(own.at(4, 0), Px(164, 0, 50, 64 + ((191 * 64) >> 8)));
    EXPECT_EQ(own.at(100, 100), parent.at(100, 100));
    test::FreeExactSurface(&image);
}

// Rows are padded to a multiple of four bytes: a width of 1 or 3 takes 4 bytes a row, a width of 5
// would take 8.
std::vector<uint8_t> Coverage(int w, int h, uint8_t value) {
    return std::vector<uint8_t>(static_cast<size_t>((w + 3) & ~3) * h, value);
}

// The glyph keeps a bare pointer to bits, so the vector has to outlive it. With ascent and originY
// both 10 the two cancel, and the top row lands on the y passed to BlitGlyph, while originX moves
// it one column right.
GlyphBitmap Glyph(const std::vector<uint8_t>& bits, int w, int h, uint32_t flags = 0) {
    GlyphBitmap g;
    g.flags = flags;
    g.mainColour = 0xFF8000;  // red 255, green 128, blue 0
    g.outlineColour = 0x0000FF;
    g.ascent = 10;
    g.width = w;
    g.rows = h;
    g.originX = 1;
    g.originY = 10;
    g.bits = bits.data();
    return g;
}

TEST(BlitGlyph, CoverageWeightsAndTheUntouchedAlphaByte) {
    BoundFrame frame(Px(0, 0, 0, 9));
    std::vector<uint8_t> bits = Coverage(3, 1, 0);
    // The weight is 4 x coverage + 31, which gives 35 for 1 and 111 for 20; 56 is the largest
    // coverage whose weight still fits in a byte.
    bits[0] = 1, bits[1] = 56, bits[2] = 20;
    const GlyphBitmap g = Glyph(bits, 3, 1);
    EXPECT_EQ(BlitGlyph(50, 100, &g), 1);
    // X = 100 + 1, Y = 50 + 10 - 10. Weight 35: red 255 x 35 >> 8 = 34, green 128 x 35 >> 8 = 17.
    EXPECT_EQ(frame.at(101, 50), Px(0, 17, 34, 9));
    EXPECT_EQ(frame.at(102, 50), Px(0, 127, 254, 9));  // 4 x 56 + 31 = 255, and 255 x 255 >> 8 = 254
    EXPECT_EQ(frame.at(103, 50), Px(0, (128 * 111) >> 8, (255 * 111) >> 8, 9));
    EXPECT_EQ(frame.at(100, 50), Px(0, 0, 0, 9));
}

TEST(BlitGlyph, OutlinePassesOfTheFullStyle) {
    BoundFrame frame(0);
    // 4 x 64 + 31 = 287 is more than a weight can be; it is held at 255, hence 255 x 255 >> 8 =
    // 254 in the checks below.
    std::vector<uint8_t> bits = Coverage(1, 1, 64);
    const GlyphBitmap g = Glyph(bits, 1, 1, 0x1111);
    BlitGlyph(0, 9, &g);  // X = 10, Y = 0
    // The one covered texel is stamped in the outline colour at four corners two pixels apart, and
    // the main colour goes between them at (1, 1). A pixel between two corners stays empty.
    for (auto [dx, dy] : {std::pair{0, 0}, {2, 0}, {0, 2}, {2, 2}})
        EXPECT_EQ(frame.at(10 + dx, dy), Px(254, 0, 0, 0)) << dx << "," << dy;
    EXPECT_EQ(frame.at(11, 1), Px(0, 127, 254, 0));
    EXPECT_EQ(frame.at(11, 0), 0u);
}

TEST(BlitGlyph, RejectsWhollyOutsideDrawsOverlapsWholeAndClipsToTheFrame) {
    BoundFrame frame(0);
    std::vector<uint8_t> bits = Coverage(4, 4, 64);
    GlyphBitmap g = Glyph(bits, 4, 4);
    frame.dirty = DirtyRect{100, 100, 199, 199};
    BlitGlyph(10, 10, &g);  // far above and left of the dirty rectangle
    EXPECT_EQ(frame.at(11, 10), 0u);
    BlitGlyph(98, 97, &g);  // X = 98 overlaps the left edge: drawn whole, columns 98..101
    // Both coordinates are below 100, outside the dirty rectangle: for a glyph the rectangle
    // decides whether to draw, not which pixels.
    EXPECT_EQ(frame.at(98, 98), Px(0, 127, 254, 0));
    EXPECT_EQ(frame.at(101, 101), Px(0, 127, 254, 0));
    BlitGlyph(-5, 50, &g);  // negative Y: never drawn
    EXPECT_EQ(frame.at(51, 0), 0u);
    // At the frame's corner (inside the dirty rectangle's reach) the pixels past the edge are not written.
    frame.dirty = DirtyRect{0, 0, 799, 599};
    // The glyph spans columns 798..801 and rows 598..601, so just its upper left 2 x 2 block lies
    // inside the frame.
    BlitGlyph(598, 797, &g);
    EXPECT_EQ(frame.at(798, 598), Px(0, 127, 254, 0));
    EXPECT_EQ(frame.at(799, 599), Px(0, 127, 254, 0));
    EXPECT_EQ(frame.pixels.size(), 800u * 600u);
}

int g_destroyed = 0;
int CountingFree(Surface** s) {
    ++g_destroyed;
    return test::FreeExactSurface(s);
}

TEST(Sprite, AllocDefaultsAndWhoDestroysTheImage) {
    Sprite* s = SpriteAlloc();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->opacity, 255);
    EXPECT_EQ(s->x, 0);
    EXPECT_EQ(s->ownsImage, 1);
    EXPECT_EQ(s->drawMode, kDrawModeAlpha);
    EXPECT_EQ(s->drawFull, DrawSpansAlpha);
    EXPECT_EQ(s->destroy, SpriteDestroy);
    EXPECT_EQ(s->geometry->vertexCount, 0);
    EXPECT_EQ(SpriteDestroy(&s), 1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(SpriteDestroy(&s), 0);

    Surface* shared = test::MakeSurface(4, 4, kSurfaceKindPng);
    shared->destroy = CountingFree;
    g_destroyed = 0;
    // A sprite made from a surface only views it: destroying the view leaves the count at 0 and
    // the surface usable for the next sprite.
    Sprite* view = SpriteFromSurface(shared);
    EXPECT_EQ(view->geometry->width, 4);
    SpriteDestroy(&view);
    EXPECT_EQ(g_destroyed, 0);
    Sprite* owner = SpriteFromSurface(shared);
    // Setting the flag hands the surface to the sprite, which frees it on destruction; shared
    // dangles from then on and must not be freed again.
    owner->ownsImage = 1;
    SpriteDestroy(&owner);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(SpriteFromSurface(nullptr), nullptr);

    Sprite* plane = SpriteNewSurface(5, 3, 0xFF0000, 255);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->image->bufferWidth, 8);
    EXPECT_EQ(plane->geometry->width, 8);
    SpriteDestroy(&plane);
}

TEST(Sprite, TrianglePlacementFollowsTheTexturePoints) {
    Surface* image = test::MakeSurface(40, 20, kSurfaceKindPng);
    const int32_t upperLeftHalf[3][3] = {{0, 0, 0}, {39, 0, 0}, {0, 19, 0}};
    // The size goes height first: 20 and 40 become half extents 10 and 20 around the origin, with
    // y pointing up. Texture point (39, 0), the top right, therefore lands at (20, 10) and (0, 19)
    // at (-20, -10).
    Sprite* a = SpriteFromSurfaceTriangle(image, 20, 40, upperLeftHalf);
    EXPECT_EQ(a->geometry->vertexCount, 3);
    EXPECT_EQ(a->geometry->vertices[1].x, 20);
    EXPECT_EQ(a->geometry->vertices[1].y, 10);
    EXPECT_EQ(a->geometry->vertices[2].x, -20);
    EXPECT_EQ(a->geometry->vertices[2].y, -10);
    const int32_t lowerRightHalf[3][3] = {{39, 0, 0}, {39, 19, 0}, {0, 19, 0}};
    Sprite* b = SpriteFromSurfaceTriangle(image, 20, 40, lowerRightHalf);
    EXPECT_EQ(b->geometry->vertices[0].x, 20);
    EXPECT_EQ(b->geometry->vertices[0].y, 10);
    EXPECT_EQ(b->geometry->vertices[1].y, -10);
    EXPECT_EQ(b->geometry->texU[1], 39);
    const int32_t corners[4][3] = {{5, 6, 0}, {15, 6, 0}, {15, 16, 0}, {5, 16, 0}};
    Sprite* c = SpriteFromSurfaceRect(image, corners, 10, 10);
    EXPECT_EQ(c->geometry->texU[2], 15);
    EXPECT_EQ(c->geometry->texV[3], 16);
    EXPECT_EQ(c->geometry->width, 10);
    for (Sprite* s : {a, b, c}) SpriteDestroy(&s);
    test::FreeExactSurface(&image);
}

TEST(BlitGlyphAlpha, BoundsAndTransparentPixels) {
    Surface* src =
        MakeSurfaceFrom(10, 2, kSurfaceKindPng, [](int x, int) { return x == 1 ? Px(5, 5, 5, 0) : Px(x, 0, 0, 1); });
    Surface* small = test::MakeSurface(4, 1, kSurfaceKindPng);
    Surface* narrow = MakeSurfaceFrom(4, 4, kSurfaceKindPng, [](int, int) { return 0xEEEEEEEEu; });
    EXPECT_EQ(BlitGlyphAlpha(small, src, 0, 0), 0);  // narrower and lower
    EXPECT_EQ(BlitGlyphAlpha(narrow, src, 4, 0), 0);
    EXPECT_EQ(BlitGlyphAlpha(narrow, src, 0, 4), 0);
    EXPECT_EQ(BlitGlyphAlpha(nullptr, src, 0, 0), 0);
    EXPECT_EQ(BlitGlyphAlpha(narrow, src, 1, -1), 1);  // a negative y starts at row 0 with the source's first row
    // Alpha 1 is enough for the texel to replace 0xEEEEEEEE whole; nothing is blended.
    EXPECT_EQ(narrow->rows[0][1], Px(0, 0, 0, 1));
    EXPECT_EQ(narrow->rows[0][2], 0xEEEEEEEEu);  // alpha 0 leaves the destination
    EXPECT_EQ(narrow->rows[0][3], Px(2, 0, 0, 1));
    EXPECT_EQ(narrow->rows[1][3], Px(2, 0, 0, 1));
    EXPECT_EQ(narrow->rows[2][3], 0xEEEEEEEEu);
    EXPECT_EQ(narrow->rows[0][0], 0xEEEEEEEEu);
    for (Surface* s : {src, small, narrow}) test::FreeExactSurface(&s);
}

}  // namespace
}  // namespace hv
