// Frames drawn by a long fixed sequence of sprites (every draw mode and opacity, turned, zoomed, clipped, cut by dirty
// rectangles and masks, over images of odd sizes, one-colour planes and an image whose row table is out of order) hash
// to the values recorded when the renderer was first checked by hand. A change that moves one pixel anywhere fails
// here, on every vector level.
#include <gtest/gtest.h>

#include <random>

#include "render/screen_buffer.h"
#include "render_fixture.h"

namespace hv {
namespace {

using test::BoundFrame;
using test::MakeSurfaceFrom;
using test::PlacedSprite;
using test::Px;

struct Images {
    std::vector<Surface*> all;
    std::vector<Surface*> owned;  // made here, freed here (the filled ones go through SurfaceFree)

    Images() {
        auto gradient = [](int x, int y) {
            const int a = (x * 9 + y * 5) % 320;
            return Px((x * 4) & 255, (y * 4) & 255, (x ^ y) * 3 & 255, a > 255 ? 255 : (a < 40 ? 0 : a));
        };
        owned.push_back(MakeSurfaceFrom(64, 64, kSurfaceKindPng, gradient));
        owned.push_back(
            MakeSurfaceFrom(37, 23, kSurfaceKindJpeg, [](int x, int y) { return Px(x * 6, y * 11, 77, 255); }));
        owned.push_back(MakeSurfaceFrom(1, 1, kSurfaceKindPng, [](int, int) { return Px(10, 200, 30, 140); }));
        owned.push_back(
            MakeSurfaceFrom(3, 5, kSurfaceKindPng, [](int x, int y) { return Px(x * 80, y * 50, 9, y * 60); }));
        // Rows stored bottom up: the table, not the layout, says where a row is.
        Surface* flipped = MakeSurfaceFrom(16, 16, kSurfaceKindPng, gradient);
        std::vector<uint32_t*> rows(flipped->rows, flipped->rows + 16);
        for (int y = 0; y < 16; ++y) flipped->rows[y] = rows[15 - y];
        owned.push_back(flipped);
        all = owned;
        all.push_back(SurfaceCreateFilled(64, 64, 0x306090, 255));
        all.push_back(SurfaceCreateFilled(64, 64, 0x906030, 160));
        all.push_back(SurfaceCreateFilled(13, 7, 0x10F020, 255));
    }
    ~Images() {
        for (Surface* s : owned) test::FreeExactSurface(&s);
        for (size_t i = owned.size(); i < all.size(); ++i) SurfaceFree(&all[i]);
    }
};

uint64_t DrawSequence(uint32_t seed) {
    Images images;
    std::mt19937 rng(seed);
    auto rand = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    std::vector<uint32_t> maskPixels(800 * 600);
    for (size_t i = 0; i < maskPixels.size(); ++i) {
        const uint32_t b = rng() % 4 == 0 ? 255 : (rng() % 4 == 0 ? 0 : rng() & 255);
        maskPixels[i] = b * 0x010101u;
    }
    ScreenBuffer mask;
    mask.pixels = maskPixels.data();
    BoundFrame frame(Px(40, 80, 120, 255));
    const uint32_t modes[] = {kDrawModeAlpha, kDrawModeAlpha, kDrawModeAlphaSmooth, kDrawModeAdd, kDrawModeSub};
    const uint8_t opacities[] = {0, 1, 128, 254, 255, 255};
    uint64_t hash = 0;
    for (int draw = 0; draw < 900; ++draw) {
        Surface* image = images.all[rng() % images.all.size()];
        const uint8_t opacity = rng() % 2 ? opacities[rng() % 6] : static_cast<uint8_t>(rand(0, 255));
        PlacedSprite p(image, rand(-120, 860), rand(-120, 660), modes[rng() % 5], opacity);
        SpriteGeometry* g = p.sprite->geometry;
        switch (rng() % 4) {
            case 0: break;
            case 1: g->rotationZ = 90 * rand(-4, 4); break;
            default: g->rotationZ = rand(-720, 720); break;
        }
        if (rng() % 2) {
            g->scaleX = rand(200, 3000);
            g->scaleY = rng() % 2 ? g->scaleX : rand(200, 3000);
        }
        if (rng() % 8 == 0) p.clip = SpriteClip{rand(0, 400) * 4, rand(0, 300), rand(1, 500) * 4, rand(1, 400)};
        frame.dirty = rng() % 3 ? DirtyRect{0, 0, 799, 599}
                                : DirtyRect{rand(0, 400), rand(0, 300), rand(400, 799), rand(300, 599)};
        p.Project();
        SpriteDraw(p.sprite, rng() % 6 == 0 ? &mask : nullptr);
        if (draw % 30 == 29) hash = hash * 31 + frame.Hash();
    }
    return hash;
}

TEST(RecordedFrames, SpriteSequencesDrawTheRecordedFramesOnEveryVectorLevel) {
    const uint64_t recorded[] = {17758228559888463356ull, 12827798831662637712ull};
    for (int level = 0; level < 3; ++level) {
        RenderSetSimdLevel(level);
        for (uint32_t seed : {1u, 2u}) EXPECT_EQ(DrawSequence(seed), recorded[seed - 1]) << "level " << level;
    }
    RenderSetSimdLevel(2);
}

}  // namespace
}  // namespace hv
