// The rule kernels: the vector paths against the plain loop on random spans, and the plain loop against the weight
// arithmetic written out (ramp, opacity, the mask's blue byte, alpha, each a product shifted by 8).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/rule_kernels.h"

namespace hv {
namespace {

uint32_t RandomPixel(std::mt19937& rng) {
    static const uint8_t special[] = {0, 255, 1, 128, 254};
    uint32_t p = 0;
    for (int c = 0; c < 32; c += 8) p |= (rng() % 3 == 0 ? special[rng() % 5] : rng() & 255) << c;
    return p;
}

TEST(RuleKernels, VectorPathsWriteTheSameBytesAsThePlainLoop) {
    RuleSpanKernel scalar[kRuleKernelCount], sse2[kRuleKernelCount], avx2[kRuleKernelCount];
    ScalarRuleKernels(scalar);
    Sse2RuleKernels(sse2);
    const bool haveAvx2 = Avx2RuleKernels(avx2);
    std::mt19937 rng(77);
    for (int k = 0; k < kRuleKernelCount; ++k) {
        for (int trial = 0; trial < 300; ++trial) {
            const int n = trial % 41;
            std::vector<uint32_t> s(n + 1), m(n + 1), d(n + 1);
            std::vector<uint8_t> r(n + 8);
            for (int i = 0; i < n; ++i) {
                s[i] = RandomPixel(rng);
                m[i] = RandomPixel(rng);
                d[i] = RandomPixel(rng);
                // Runs of zero weights let the skip fire.
                r[i] = trial % 4 == 0 ? 0 : (rng() % 5 == 0 ? 255 : rng() & 255);
            }
            const uint32_t opacity = trial % 7 == 0 ? 255 : rng() % 256;
            std::vector<uint32_t> a = d, b = d, c = d;
            scalar[k](a.data(), s.data(), m.data(), r.data(), n, opacity);
            sse2[k](b.data(), s.data(), m.data(), r.data(), n, opacity);
            ASSERT_EQ(a, b) << "kernel " << k << " n " << n;
            if (haveAvx2) {
                avx2[k](c.data(), s.data(), m.data(), r.data(), n, opacity);
                ASSERT_EQ(a, c) << "kernel " << k << " n " << n;
            }
        }
    }
}

TEST(RuleKernels, WeightsAreTheProductsOfRampOpacityMaskAndAlpha) {
    RuleSpanKernel scalar[kRuleKernelCount];
    ScalarRuleKernels(scalar);
    // d 0x10204080, s 0xC0FF8000, r 200, opacity 255, mask blue 128: w = (255 x 200) >> 8 = 199, then
    // (128 x 199) >> 8 = 99, then with alpha 0xC0: (192 x 99) >> 8 = 74; without alpha (255 x 99) >> 8 = 98.
    const struct {
        int blend;
        bool alpha, masked;
        uint32_t expected;
    } cases[] = {
        {0, false, false, 0x98CC711Du},  // w = (255 x 199) >> 8 = 198: d + (((s - d) x 198) >> 8) per byte
        {0, true, true, 0x4260525Bu},    // w 74
        {1, false, true, 0x59817180u},   // w 98: d + ((s x 98) >> 8)
        {2, true, false, 0x00000080u},   // w = (192 x 199) >> 8 = 149: d - ((s x 149) >> 8), at least 0
    };
    auto blend = [](int mode, uint32_t d, uint32_t s, int w) {
        uint32_t out = 0;
        for (int c = 0; c < 32; c += 8) {
            const int dc = (d >> c) & 255, sc = (s >> c) & 255;
            int v = mode == 0 ? dc + (((sc - dc) * w) >> 8) : mode == 1 ? dc + ((sc * w) >> 8) : dc - ((sc * w) >> 8);
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            out |= uint32_t(v) << c;
        }
        return out;
    };
    const uint32_t d0 = 0x10204080u, s0 = 0xC0FF8000u, m0 = 0x00000080u;
    const uint8_t r0 = 200;
    for (const auto& c : cases) {
        int w = (255 * r0) >> 8;
        if (c.masked) w = (128 * w) >> 8;
        w = ((c.alpha ? 0xC0 : 255) * w) >> 8;
        ASSERT_EQ(blend(c.blend, d0, s0, w), c.expected) << c.blend << c.alpha << c.masked;
        uint32_t d = d0;
        scalar[RuleKernelIndex(c.blend, c.alpha, c.masked)](&d, &s0, &m0, &r0, 1, 255);
        EXPECT_EQ(d, c.expected) << c.blend << c.alpha << c.masked;
    }
}

TEST(RuleKernels, RampWeightsLookEveryByteUp) {
    std::mt19937 rng(5);
    uint8_t ramp[256];
    for (auto& r : ramp) r = static_cast<uint8_t>(rng());
    // Every byte value, at every offset of a 32-byte block and in tails of every length.
    std::vector<uint8_t> bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i < 512 ? i % 256 : rng());
    const RampWeightsRoutine avx2 = Avx2RampWeights();
    for (int start : {0, 1, 7}) {
        for (int n = 0; n <= 560; n += n < 70 ? 1 : 37) {
            std::vector<uint8_t> plain(n + 1, 0xEE), vector(n + 1, 0xEE);
            PlainRampWeights(ramp, bytes.data() + start, plain.data(), n);
            for (int i = 0; i < n; ++i) ASSERT_EQ(plain[i], ramp[bytes[start + i]]) << start << " " << n << " " << i;
            ASSERT_EQ(plain[n], 0xEE) << "wrote past the span";
            if (avx2) {
                avx2(ramp, bytes.data() + start, vector.data(), n);
                ASSERT_EQ(plain, vector) << start << " " << n;
            }
        }
    }
}

}  // namespace
}  // namespace hv
