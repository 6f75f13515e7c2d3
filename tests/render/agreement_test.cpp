// The vector paths against the plain loops (every kernel, every span length, biased pixel values), whole frames per
// draw mode, and random transforms and clips that must stay inside the target and the images (run under ASan).
#include <gtest/gtest.h>

#include <random>

#include "render/screen_buffer.h"
#include "render/span_kernels.h"
#include "render_fixture.h"

namespace hv {
namespace {

using test::BoundFrame;
using test::MakeSurfaceFrom;
using test::PlacedSprite;
using test::Px;

// Each channel has a one in three chance of taking a value from the special list, which crowds
// both ends of the range and the 250 to 253 region where the smooth kernels switch between copying
// and blending. Uniform random bytes would seldom land there.
uint32_t BiasedPixel(std::mt19937& rng) {
    static const uint8_t special[] = {0, 255, 251, 252, 253, 250, 1, 128};
    uint32_t p = 0;
    for (int c = 0; c < 32; c += 8) {
        const uint32_t b = rng() % 3 == 0 ? special[rng() % 8] : rng() & 255;
        p |= b << c;
    }
    // Pairs of equal alpha make the copy and skip shortcuts fire.
    if (rng() % 4 == 0) p = (p & 0x00FFFFFF) | (rng() % 2 ? 0xFF000000u : 0u);
    // This comes last because it replaces the whole pixel, colour included, with opaque white or
    // opaque black.
    if (rng() % 8 == 0) p = rng() % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    return p;
}

// The scalar kernel's output is the reference. Every path gets the same source, mask, parameters
// and its own copy of the destination, and whole buffers are compared, so a difference in one bit
// of one pixel fails.
TEST(SpanKernels, VectorPathsWriteTheSameBytesAsThePlainLoops) {
    SpanKernel scalar[kKernelCount], sse2[kKernelCount], avx2[kKernelCount];
    ScalarKernels(scalar);
    Sse2Kernels(sse2);
    // The result gates each call through the avx2 table below, so without AVX2 only the SSE2
    // comparison runs.
    const bool haveAvx2 = Avx2Kernels(avx2);
    std::mt19937 rng(1234);
    for (int k = 0; k < kKernelCount; ++k) {
        for (int trial = 0; trial < 400; ++trial) {
            // Lengths run from 0 to 69, each at least five times in the 400 trials, so empty
            // spans, full vector blocks and leftover tails all occur.
            const int n = trial % 70;
            // The spare element keeps the vectors non-empty when n is 0. It is also part of the
            // comparison, so a vector path that changes the pixel just past the span differs from
            // the scalar result.
            std::vector<uint32_t> s(n + 1), m(n + 1), d(n + 1);
            const bool pairsEqual = trial % 3 == 0;
            for (int i = 0; i < n; ++i) {
                // In every third trial an odd pixel takes the alpha of its left neighbour but
                // colours of its own, so pixels (0, 1), (2, 3) and so on pass the equal-alpha
                // tests. Only odd i looks back, so i - 1 is always valid.
                s[i] =
                    pairsEqual && (i & 1) ? (s[i - 1] & 0xFF000000u) | (BiasedPixel(rng) & 0xFFFFFF) : BiasedPixel(rng);
                m[i] = pairsEqual && (i & 1) ? m[i - 1] : BiasedPixel(rng);
                d[i] = BiasedPixel(rng);
            }
            SpanParams p;
            p.opacity = trial % 5 == 0 ? 128 : 1 + rng() % 254;
            p.dvNonZero = trial & 1;
            std::vector<uint32_t> a = d, b = d, c = d;
            scalar[k](a.data(), s.data(), m.data(), n, p);
            sse2[k](b.data(), s.data(), m.data(), n, p);
            ASSERT_EQ(a, b) << "kernel " << k << " n " << n;
            if (haveAvx2) {
                avx2[k](c.data(), s.data(), m.data(), n, p);
                ASSERT_EQ(a, c) << "kernel " << k << " n " << n;
            }
        }
    }
}

TEST(SpanKernels, BilinearPairRules) {
    SpanKernel kernels[kKernelCount];
    ScalarKernels(kernels);
    const uint32_t d0 = Px(0, 0, 0, 0);
    struct Case {
        uint32_t a0, a1;
        int dv;
        bool copied;
    };
    // With dvNonZero set, a pair of 251s is copied but a pair of 252s is blended. With it clear,
    // 251 and 252 together are copied, while a single 250 is enough to make the pair blend.
    const Case cases[] = {
        {251, 251, 1, true}, {252, 252, 1, false}, {251, 252, 0, true}, {253, 255, 0, true}, {250, 255, 0, false}};
    for (const Case& c : cases) {
        const uint32_t s[3] = {Px(200, 200, 200, c.a0), Px(200, 200, 200, c.a1), Px(200, 200, 200, 250)};
        uint32_t d[3] = {d0, d0, d0};
        SpanParams p;
        p.dvNonZero = c.dv;
        kernels[kKernelSmoothFull](d, s, nullptr, 3, p);
        if (c.copied) {
            EXPECT_EQ(d[0], s[0]);
        } else {
            // Raised weight: min(255, a + 4).
            const uint32_t w = c.a0 + 4 > 255 ? 255 : c.a0 + 4;
            // The destination is zero, so only the source term remains. For alpha 252 the weight
            // is capped at 255 and 200 * 255 >> 8 gives 199; for 250 it is 254, which gives 198.
            EXPECT_EQ(d[0] & 255, (200 * w) >> 8) << c.a0;
        }
        // 200 * 250 >> 8 is 195; the raised weight of 254 would have given 198.
        EXPECT_EQ(d[2] & 255, (200u * 250) >> 8);  // the odd last pixel takes its raw alpha
    }
}

// A deterministic scene: gradient alpha image, opaque image, a rotated and zoomed copy, a masked one, a rule one.
struct Scene {
    // Of the 300 steps of the gradient, 30 become fully transparent and 45 fully opaque, so each
    // row has runs of both between the blended pixels.
    Surface* alphaImage = MakeSurfaceFrom(301, 203, kSurfaceKindPng, [](int x, int y) {
        const int a = (x * 3 + y * 5) % 300;
        return Px(x & 255, y & 255, (x ^ y) & 255, a > 255 ? 255 : (a < 30 ? 0 : a));
    });
    Surface* opaqueImage = MakeSurfaceFrom(256, 160, kSurfaceKindJpeg,
                                           [](int x, int y) { return Px((x * 7) & 255, (y * 3) & 255, 99, 255); });
    std::vector<uint32_t> maskPixels = std::vector<uint32_t>(800 * 600);
    std::vector<uint32_t*> maskRows = std::vector<uint32_t*>(600);
    // This points into the two vectors above, and the destructor frees the raw surfaces, so a
    // Scene must be passed by reference and not copied.
    ScreenBuffer mask;
    std::vector<uint8_t> ruleMap = std::vector<uint8_t>(300 * 200);
    uint8_t ramp[256];

    Scene() {
        std::mt19937 rng(99);
        for (auto& p : maskPixels) p = BiasedPixel(rng);
        for (int r = 0; r < 600; ++r) maskRows[r] = maskPixels.data() + r * 800;
        mask.pixels = maskPixels.data();
        mask.rows = maskRows.data();
        for (size_t i = 0; i < ruleMap.size(); ++i) ruleMap[i] = static_cast<uint8_t>(i * 7);
        for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i < 100 ? 255 : 255 - i);
    }
    ~Scene() {
        test::FreeExactSurface(&alphaImage);
        test::FreeExactSurface(&opaqueImage);
    }

    // Makes 16 draws into whichever frame is bound: two images, two opacities and four placements.
    // They overlap and blend, so their order is part of the hashed result.
    void Draw(uint32_t mode) {
        for (Surface* image : {alphaImage, opaqueImage}) {
            for (uint8_t opacity : {255, 140}) {
                PlacedSprite p(image, 17 + opacity / 3, 11, mode, opacity);
                SpriteDraw(p.sprite, nullptr);
                PlacedSprite turned(image, 400, 250, mode, opacity);
                turned.sprite->geometry->rotationZ = 33;
                turned.sprite->geometry->scaleX = 1700;
                turned.sprite->geometry->scaleY = 1300;
                turned.Project();
                SpriteDraw(turned.sprite, nullptr);
                PlacedSprite masked(image, 501, 301, mode, opacity);
                SpriteDraw(masked.sprite, &mask);
                PlacedSprite ruled(image, 60, 350, mode, opacity);
                // Horizontal clip values count four per pixel, so 60 and 300 pixels become 240 and
                // 1200, while vertical ones are plain rows. The clip has the size of the 300 x 200
                // rule map.
                ruled.clip = SpriteClip{60 * 4, 350, 300 * 4, 200};
                TransitionRule rule{ruleMap.data(), 300, 200, ramp};
                SpriteDrawRule(ruled.sprite, opacity == 255 ? nullptr : &mask, &rule);
            }
        }
    }
};

TEST(FrameHash, EveryDrawModeGivesOneFrameOnEveryVectorLevel) {
    Scene scene;
    for (uint32_t mode : {kDrawModeAlpha, kDrawModeAlphaSmooth, kDrawModeAdd, kDrawModeSub}) {
        uint64_t hashes[3];
        for (int level = 0; level < 3; ++level) {
            RenderSetSimdLevel(level);
            // A new frame per level gives each one the same background to blend over.
            BoundFrame frame(Px(40, 80, 120, 160));
            scene.Draw(mode);
            hashes[level] = frame.Hash();
        }
        // The level is global and outlasts the test, so it is left at 2 for whatever runs next.
        RenderSetSimdLevel(2);
        EXPECT_EQ(hashes[0], hashes[1]) << "mode " << mode;
        EXPECT_EQ(hashes[0], hashes[2]) << "mode " << mode;
    }
}

TEST(FrameHash, UnscaledOpaqueCopyMatchesTheImagePlacedByHand) {
    Scene scene;
    std::vector<uint32_t> expected(800 * 600, Px(1, 2, 3, 4));
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 256; ++x) {
            const int tx = x + 700, ty = y + 500;  // at (700, 500): cut at the right and bottom edges
            // Only the image's top left 100 x 100 pixels fall on the screen, and they are expected
            // unchanged, alpha included.
            if (tx < 800 && ty < 600) expected[ty * 800 + tx] = scene.opaqueImage->rows[y][x];
        }
    // The bottom edge repeats texel row 159 in row 660: off screen here.
    for (int level = 0; level < 3; ++level) {
        RenderSetSimdLevel(level);
        BoundFrame frame(Px(1, 2, 3, 4));
        PlacedSprite p(scene.opaqueImage, 700, 500);
        SpriteDraw(p.sprite, nullptr);
        EXPECT_EQ(frame.Hash(), test::Fnv1a(expected.data(), expected.size() * 4)) << level;
    }
    RenderSetSimdLevel(2);
}

// Random transforms, positions, clips, dirty rectangles and odd texture corners: every write must land in the frame
// and every read in an image (the sanitizer build checks this; the plain build checks that it finishes).
TEST(RandomDraws, StayInsideTheTargetAndTheImages) {
    std::mt19937 rng(4242);
    Scene scene;
    // A frame with guard pixels on both sides, to catch stray writes in builds without the sanitizer too.
    std::vector<uint32_t> guarded(800 * 600 + 2 * 4096, 0x5A5A5A5A);
    // The target starts 4096 pixels into the buffer, with a pitch of 800 * 4 = 3200 bytes, which
    // leaves a guard of just over five rows on each side.
    FrameTarget target{guarded.data() + 4096, 3200, 800, 600};
    DirtyRect dirty{0, 0, 799, 599};
    int32_t touched = 0;
    const RenderLinks saved = g_renderLinks;
    // The frame and the dirty rectangle are bound by address, and the loop rewrites dirty in place
    // without binding again. The links saved above are put back at the end because these locals
    // die with the test.
    RenderBindFrame(&target, &dirty, &touched);
    RenderTablesInit();
    auto rand = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    const uint32_t modes[] = {kDrawModeAlpha, kDrawModeAlphaSmooth, kDrawModeAdd, kDrawModeSub};
    for (int trial = 0; trial < 1500; ++trial) {
        Surface* tiny = MakeSurfaceFrom(rand(1, 9), rand(1, 9), rng() % 2 ? kSurfaceKindPng : kSurfaceKindJpeg,
                                        [&](int, int) { return BiasedPixel(rng); });
        Surface* image = trial % 3 == 0 ? tiny : (trial % 3 == 1 ? scene.alphaImage : scene.opaqueImage);
        PlacedSprite p(image, rand(-900, 1700), rand(-700, 1300), modes[rng() % 4], static_cast<uint8_t>(rand(1, 255)));
        SpriteGeometry* g = p.sprite->geometry;
        g->rotationX = rand(-400, 400) * (rng() % 3 == 0);
        g->rotationY = rand(-400, 400) * (rng() % 3 == 0);
        g->rotationZ = rand(-720, 720);
        // The range includes zero and negative values, so sprites may collapse or be mirrored.
        g->scaleX = rand(-5000, 20000);
        g->scaleY = rand(-5000, 20000);
        if (rng() % 4 == 0) g->scaleZ = rand(-3000, 3000);
        if (rng() % 3 == 0) {
            for (int i = 0; i < 4; ++i) {
                // These corners reach beyond both sides of every image used here, the widest being
                // 301 pixels.
                g->texU[i] = static_cast<int16_t>(rand(-40, 400));
                g->texV[i] = static_cast<int16_t>(rand(-40, 400));
            }
        }
        if (rng() % 5 == 0) g->vertexCount = 3;
        // Width and height may be zero or negative, and the clip may lie wholly off the screen.
        p.clip = SpriteClip{rand(-4000, 4000), rand(-800, 800), rand(-4000, 8000), rand(-800, 1600)};
        dirty = rng() % 4 ? DirtyRect{rand(-50, 850), rand(-50, 650), rand(-50, 900), rand(-50, 700)}
                          : DirtyRect{-1, -1, -1, -1};
        if (rng() % 4 == 0) {
            CameraView camera{rand(-500, 500), rand(-500, 500), rand(-2000, 2000), rand(-90, 90), 0, rand(-90, 90)};
            g->depth = rand(0, 1500);
            SpriteTransformProject(&camera, g, 800, 600, p.sprite->x, p.sprite->y);
        } else {
            p.Project();
        }
        SpriteDraw(p.sprite, rng() % 4 == 0 ? &scene.mask : nullptr);
        TransitionRule rule{scene.ruleMap.data(), 300, 200, scene.ramp};
        SpriteDrawRule(p.sprite, rng() % 2 ? &scene.mask : nullptr, &rule);
        // The canvas holds exactly 50 * 40 pixels with nothing to spare, so under the sanitizer a
        // write past either end is caught.
        std::vector<uint32_t> canvas(50 * 40);
        TextureSpanFill(40, canvas.data(), 50, p.sprite);
        test::FreeExactSurface(&tiny);
    }
    // The guards are checked once after all 1500 trials, so a failure shows that some draw strayed
    // but not which one.
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(guarded[i], 0x5A5A5A5Au);
        ASSERT_EQ(guarded[4096 + 800 * 600 + i], 0x5A5A5A5Au);
    }
    g_renderLinks = saved;
}

}  // namespace
}  // namespace hv
