// The vector bilinear samplers against the plain one: random images, positions and steps, inside the image and
// across its edges, sample for sample.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/bilinear_sampler.h"
#include "resources/surface.h"

namespace hv {
namespace {

TEST(BilinearSampler, VectorSamplersGiveThePlainSamplersSamples) {
    std::mt19937 rng(5);
    const BilinearSampler avx2 = Avx2BilinearSampler();
    for (int trial = 0; trial < 200; ++trial) {
        const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 30);
        Surface* s = SurfaceCreateFilled(w, h, 0, 255);
        ASSERT_NE(s, nullptr);
        for (int y = 0; y < s->bufferHeight; ++y)
            for (int x = 0; x < s->bufferWidth; ++x) s->rows[y][x] = rng() % 4 == 0 ? 0xFFFFFFFFu : rng();
        TextureView t;
        ASSERT_TRUE(t.Init(s));
        const int n = 1 + static_cast<int>(rng() % 60);
        // Mostly inside the image, sometimes reaching past its edges.
        const bool across = trial % 4 == 0;
        const int64_t u = across ? static_cast<int64_t>(rng() % (w * 2 << 16)) - (w << 16) / 2
                                 : static_cast<int64_t>(rng() % (static_cast<uint32_t>(w) << 16));
        const int64_t v = across ? static_cast<int64_t>(rng() % (h * 2 << 16)) - (h << 16) / 2
                                 : static_cast<int64_t>(rng() % (static_cast<uint32_t>(h) << 16));
        const int32_t du = static_cast<int32_t>(rng() % 50000) - (trial % 3 == 0 ? 25000 : 0);
        const int32_t dv = trial % 2 ? static_cast<int32_t>(rng() % 20000) - 10000 : 0;
        std::vector<uint32_t> plain(n), sse2(n), wide(n);
        SampleBilinear(t, plain.data(), n, u, v, du, dv);
        SampleBilinearSse2(t, sse2.data(), n, u, v, du, dv);
        ASSERT_EQ(plain, sse2) << trial;
        if (avx2) {
            avx2(t, wide.data(), n, u, v, du, dv);
            ASSERT_EQ(plain, wide) << trial;
        }
        SurfaceFree(&s);
    }
}

// Spans inside the image, turned and zoomed every way: the wide paths run their groups of samples and then the rest.
TEST(BilinearSampler, TurnedSpansInsideTheImageMatchThePlainSamplerSampleForSample) {
    std::mt19937 rng(11);
    const BilinearSampler avx2 = Avx2BilinearSampler();
    Surface* s = SurfaceCreateFilled(128, 128, 0, 255);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < s->bufferHeight; ++y)
        for (int x = 0; x < s->bufferWidth; ++x) s->rows[y][x] = rng() % 5 == 0 ? (rng() % 2 ? 0xFFFFFFFFu : 0) : rng();
    TextureView t;
    ASSERT_TRUE(t.Init(s));
    for (int trial = 0; trial < 400; ++trial) {
        // At most 40 steps of at most one texel from a start 45 texels inside: the span stays in the image.
        const int n = 1 + static_cast<int>(rng() % 40);
        const auto step = [&] { return static_cast<int32_t>(rng() % 131073) - 65536; };
        const int32_t du = step(), dv = step();
        const int64_t u = (int64_t{45} << 16) + rng() % (38u << 16), v = (int64_t{45} << 16) + rng() % (38u << 16);
        std::vector<uint32_t> plain(n), sse2(n), wide(n);
        SampleBilinear(t, plain.data(), n, u, v, du, dv);
        SampleBilinearSse2(t, sse2.data(), n, u, v, du, dv);
        ASSERT_EQ(plain, sse2) << trial;
        if (avx2) {
            avx2(t, wide.data(), n, u, v, du, dv);
            ASSERT_EQ(plain, wide) << trial;
        }
    }
    SurfaceFree(&s);
}

}  // namespace
}  // namespace hv
