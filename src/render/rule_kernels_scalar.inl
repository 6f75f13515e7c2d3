// Plain per-pixel form of the rule kernels. Included inside an unnamed namespace by each rule kernel file, so the
// vector files get private copies for their tails.

template <int B, bool A, bool M>
inline uint32_t RuleWeight(uint32_t s, uint32_t m, uint32_t r, uint32_t opacity) {
    uint32_t w = (opacity * r) >> 8;
    if constexpr (M) w = ((m & 255) * w) >> 8;
    const uint32_t a = A ? s >> 24 : 255;
    return (a * w) >> 8;
}

template <int B>
inline uint32_t RuleBlend(uint32_t d, uint32_t s, uint32_t w) {
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        const int dc = (d >> c) & 255, sc = (s >> c) & 255, wi = static_cast<int>(w);
        int v;
        if constexpr (B == 0) {
            v = dc + (((sc - dc) * wi) >> 8);
        } else if constexpr (B == 1) {
            v = dc + ((sc * wi) >> 8);
            if (v > 255) v = 255;
        } else {
            v = dc - ((sc * wi) >> 8);
            if (v < 0) v = 0;
        }
        out |= static_cast<uint32_t>(v) << c;
    }
    return out;
}

template <int B, bool A, bool M>
void ScalarRuleSpan(uint32_t* d, const uint32_t* s, const uint32_t* m, const uint8_t* r, int32_t start, int32_t n,
                    uint32_t opacity) {
    for (int32_t i = start; i < n; ++i) {
        const uint32_t w = RuleWeight<B, A, M>(s[i], M ? m[i] : 0, r[i], opacity);
        if (w) d[i] = RuleBlend<B>(d[i], s[i], w);
    }
}

template <template <int, bool, bool> class Maker>
void FillRuleKernelTable(RuleSpanKernel out[kRuleKernelCount]) {
    out[RuleKernelIndex(0, false, false)] = Maker<0, false, false>::kernel;
    out[RuleKernelIndex(0, false, true)] = Maker<0, false, true>::kernel;
    out[RuleKernelIndex(0, true, false)] = Maker<0, true, false>::kernel;
    out[RuleKernelIndex(0, true, true)] = Maker<0, true, true>::kernel;
    out[RuleKernelIndex(1, false, false)] = Maker<1, false, false>::kernel;
    out[RuleKernelIndex(1, false, true)] = Maker<1, false, true>::kernel;
    out[RuleKernelIndex(1, true, false)] = Maker<1, true, false>::kernel;
    out[RuleKernelIndex(1, true, true)] = Maker<1, true, true>::kernel;
    out[RuleKernelIndex(2, false, false)] = Maker<2, false, false>::kernel;
    out[RuleKernelIndex(2, false, true)] = Maker<2, false, true>::kernel;
    out[RuleKernelIndex(2, true, false)] = Maker<2, true, false>::kernel;
    out[RuleKernelIndex(2, true, true)] = Maker<2, true, true>::kernel;
}
