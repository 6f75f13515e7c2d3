// Plain per-pixel forms of the span kernels. Included inside an unnamed namespace by each kernel file, so the vector
// files get private copies for their tails (compiled for their own instruction set, never shared with other files).

inline uint32_t Bgr(uint32_t p) { return p & 0x00FFFFFFu; }

template <int B>
inline uint32_t CombineWhole(uint32_t d, uint32_t s) {
    if constexpr (B == kBlendAlpha) {
        return s;
    } else {
        uint32_t out = 0;
        for (int c = 0; c < 32; c += 8) {
            const int dc = (d >> c) & 255, sc = (s >> c) & 255;
            int r = B == kBlendAdd ? dc + sc : dc - sc;
            r = r > 255 ? 255 : (r < 0 ? 0 : r);
            out |= static_cast<uint32_t>(r) << c;
        }
        return out;
    }
}

// One pixel with its per-channel weight: factors a (alpha images), m.c (masked), opacity (partial), multiplied in
// that order with a shift right by 8 after each product.
template <int B, bool AlphaImage, bool Masked, bool Partial>
inline uint32_t CombineWeighted(uint32_t d, uint32_t s, uint32_t m, uint32_t opacity, uint32_t alpha) {
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        int w = -1;
        if constexpr (AlphaImage) w = static_cast<int>(alpha);
        if constexpr (Masked) {
            const int mc = (m >> c) & 255;
            w = w < 0 ? mc : (w * mc) >> 8;
        }
        if constexpr (Partial) w = w < 0 ? static_cast<int>(opacity) : (w * static_cast<int>(opacity)) >> 8;
        const int dc = (d >> c) & 255, sc = (s >> c) & 255;
        int r;
        if constexpr (B == kBlendAlpha) {
            r = w < 0 ? sc : dc + (((sc - dc) * w) >> 8);
        } else if constexpr (B == kBlendAdd) {
            r = dc + (w < 0 ? sc : (sc * w) >> 8);
            if (r > 255) r = 255;
        } else {
            r = dc - (w < 0 ? sc : (sc * w) >> 8);
            if (r < 0) r = 0;
        }
        out |= static_cast<uint32_t>(r) << c;
    }
    return out;
}

// The pair rules, from d[start] (start even) to the end of the span, the odd last pixel included.
template <int B, bool AlphaImage, bool Masked, bool Partial>
void ScalarSpan(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t start, int32_t n, const SpanParams& p) {
    const uint32_t op = p.opacity;
    int32_t i = start;
    if constexpr (!AlphaImage && !Masked && !Partial) {
        for (; i < n; ++i) d[i] = CombineWhole<B>(d[i], s[i]);
        return;
    }
    for (; i + 1 < n; i += 2) {
        const uint32_t a0 = s[i] >> 24, a1 = s[i + 1] >> 24;
        bool skip = false, whole = false;
        if constexpr (AlphaImage) skip = a0 == 0 && a1 == 0;
        if constexpr (Masked) skip = skip || (Bgr(m[i]) == 0 && Bgr(m[i + 1]) == 0);
        if constexpr (!Partial) {
            if constexpr (AlphaImage && !Masked) whole = a0 == 255 && a1 == 255;
            if constexpr (!AlphaImage && Masked) whole = Bgr(m[i]) == 0xFFFFFFu && Bgr(m[i + 1]) == 0xFFFFFFu;
        }
        if (skip) continue;
        if (whole) {
            d[i] = CombineWhole<B>(d[i], s[i]);
            d[i + 1] = CombineWhole<B>(d[i + 1], s[i + 1]);
            continue;
        }
        d[i] = CombineWeighted<B, AlphaImage, Masked, Partial>(d[i], s[i], Masked ? m[i] : 0, op, a0);
        d[i + 1] = CombineWeighted<B, AlphaImage, Masked, Partial>(d[i + 1], s[i + 1], Masked ? m[i + 1] : 0, op, a1);
    }
    if (i < n) d[i] = CombineWeighted<B, AlphaImage, Masked, Partial>(d[i], s[i], Masked ? m[i] : 0, op, s[i] >> 24);
}

// Bilinear samples at full opacity without mask: each alpha is raised by 4 (at most 255) for its weight; a pair is
// copied when both raw alphas are exactly 251 (rows with a vertical step) or both raised alphas are 255 (rows
// without); the odd last pixel takes its raw alpha.
inline void ScalarSmoothSpan(uint32_t* d, const uint32_t* s, int32_t start, int32_t n, const SpanParams& p) {
    int32_t i = start;
    for (; i + 1 < n; i += 2) {
        const uint32_t a0 = s[i] >> 24, a1 = s[i + 1] >> 24;
        const uint32_t r0 = a0 + 4 > 255 ? 255 : a0 + 4, r1 = a1 + 4 > 255 ? 255 : a1 + 4;
        const bool whole = p.dvNonZero ? (a0 == 251 && a1 == 251) : (r0 == 255 && r1 == 255);
        if (whole) {
            d[i] = s[i];
            d[i + 1] = s[i + 1];
            continue;
        }
        d[i] = CombineWeighted<kBlendAlpha, true, false, false>(d[i], s[i], 0, 255, r0);
        d[i + 1] = CombineWeighted<kBlendAlpha, true, false, false>(d[i + 1], s[i + 1], 0, 255, r1);
    }
    if (i < n) d[i] = CombineWeighted<kBlendAlpha, true, false, false>(d[i], s[i], 0, 255, s[i] >> 24);
}

template <int B, bool AlphaImage, bool Masked, bool Partial>
void ScalarKernel(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n, const SpanParams& p) {
    ScalarSpan<B, AlphaImage, Masked, Partial>(d, s, m, 0, n, p);
}

inline void ScalarSmoothKernel(uint32_t* d, const uint32_t* s, const uint32_t*, int32_t n, const SpanParams& p) {
    ScalarSmoothSpan(d, s, 0, n, p);
}

template <template <int, bool, bool, bool> class Maker>
void FillKernelTable(SpanKernel out[kKernelCount]) {
    out[KernelIndex(0, false, false, false)] = Maker<0, false, false, false>::kernel;
    out[KernelIndex(0, false, false, true)] = Maker<0, false, false, true>::kernel;
    out[KernelIndex(0, false, true, false)] = Maker<0, false, true, false>::kernel;
    out[KernelIndex(0, false, true, true)] = Maker<0, false, true, true>::kernel;
    out[KernelIndex(0, true, false, false)] = Maker<0, true, false, false>::kernel;
    out[KernelIndex(0, true, false, true)] = Maker<0, true, false, true>::kernel;
    out[KernelIndex(0, true, true, false)] = Maker<0, true, true, false>::kernel;
    out[KernelIndex(0, true, true, true)] = Maker<0, true, true, true>::kernel;
    out[KernelIndex(1, false, false, false)] = Maker<1, false, false, false>::kernel;
    out[KernelIndex(1, false, false, true)] = Maker<1, false, false, true>::kernel;
    out[KernelIndex(1, false, true, false)] = Maker<1, false, true, false>::kernel;
    out[KernelIndex(1, false, true, true)] = Maker<1, false, true, true>::kernel;
    out[KernelIndex(1, true, false, false)] = Maker<1, true, false, false>::kernel;
    out[KernelIndex(1, true, false, true)] = Maker<1, true, false, true>::kernel;
    out[KernelIndex(1, true, true, false)] = Maker<1, true, true, false>::kernel;
    out[KernelIndex(1, true, true, true)] = Maker<1, true, true, true>::kernel;
    out[KernelIndex(2, false, false, false)] = Maker<2, false, false, false>::kernel;
    out[KernelIndex(2, false, false, true)] = Maker<2, false, false, true>::kernel;
    out[KernelIndex(2, false, true, false)] = Maker<2, false, true, false>::kernel;
    out[KernelIndex(2, false, true, true)] = Maker<2, false, true, true>::kernel;
    out[KernelIndex(2, true, false, false)] = Maker<2, true, false, false>::kernel;
    out[KernelIndex(2, true, false, true)] = Maker<2, true, false, true>::kernel;
    out[KernelIndex(2, true, true, false)] = Maker<2, true, true, false>::kernel;
    out[KernelIndex(2, true, true, true)] = Maker<2, true, true, true>::kernel;
}
