// The software scalers of the scaled full screen: nearest neighbour and bilinear, 16.16 fixed point.
#include <cstdint>
#include <vector>

#include "core/screen.h"
#include "platform/display.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace hv {
namespace {

inline uint32_t* OutRow(uint32_t* out, int32_t pitch, int32_t y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + static_cast<intptr_t>(y) * pitch);
}

inline uint32_t Sat16(uint32_t v) { return v > 65535u ? 65535u : v; }

// One channel as the packed arithmetic computes it: both weights sum to 255, each product is shifted down on its own.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) { return Sat16(((255u - w) * a >> 8) + (w * b >> 8)); }

#if defined(__SSE2__)
// Two output pixels at once, eight 16-bit lanes: exactly the per-channel arithmetic above (every product of two
// values up to 255 fits 16 bits, so mullo then a shift by 8 is (a x b) >> 8).
inline __m128i Load2(const uint8_t* p) {
    // Pixels c and c + 1 of one row, widened to 16 bits.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

#endif

// The horizontal positions of one scaling pass, the same for every row: per output pixel its source column in
// bytes, and the near and far weights shifted up by 8 and repeated for the four channels (a multiply-high by w << 8
// is exactly (w x value) >> 8). `simd` pixels from the start have their right neighbour inside the row.
struct Columns {
    std::vector<int32_t> offset;
    std::vector<int32_t> right;  // 4, or 0 for the last column, which is its own right neighbour
    std::vector<uint16_t> wNear, wFar;
    int32_t n = 0, simd = 0;
};

void MakeColumns(Columns* c, int32_t n, uint32_t sx, uint32_t step) {
    c->n = n;
    c->offset.resize(static_cast<size_t>(n));
    c->right.resize(static_cast<size_t>(n));
    c->wNear.resize(static_cast<size_t>(n) * 4 + 16);
    c->wFar.resize(static_cast<size_t>(n) * 4 + 16);
    c->simd = n;
    for (int32_t i = 0; i < n; ++i, sx += step) {
        const int32_t col = static_cast<int32_t>(sx >> 16);
        const uint32_t h = (sx >> 8) & 255u;
        c->offset[i] = col * 4;
        c->right[i] = col < kScreenWidth - 1 ? 4 : 0;
        if (col >= kScreenWidth - 1 && c->simd == n) c->simd = i;
        for (int k = 0; k < 4; ++k) {
            c->wNear[i * 4 + k] = static_cast<uint16_t>((255u - h) << 8);
            c->wFar[i * 4 + k] = static_cast<uint16_t>(h << 8);
        }
    }
}

// One source row interpolated horizontally: four 16-bit channels a pixel.
void HorizontalPassScalar(const uint8_t* row, uint16_t* out, const Columns& c, int32_t from) {
    for (int32_t i = from; i < c.n; ++i) {
        const uint8_t* p = row + c.offset[i];
        const uint32_t h = c.wFar[i * 4] >> 8;
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint16_t>(Lerp(p[k], p[k + c.right[i]], h));
    }
}

void VerticalPassScalar(const uint16_t* t, const uint16_t* b, uint32_t* dst, int32_t from, int32_t n, uint32_t u,
                        uint32_t v) {
    for (int32_t i = from; i < n; ++i) {
        uint32_t result = 0;
        for (int k = 0; k < 4; ++k) {
            uint32_t value = Sat16((u * t[i * 4 + k] >> 8) + (v * b[i * 4 + k] >> 8));
            if (value > 255u) value = 255u;
            result |= value << (8 * k);
        }
        dst[i] = result;
    }
}

#if defined(__SSE2__)
void HorizontalPassSse2(const uint8_t* row, uint16_t* out, const Columns& c) {
    int32_t i = 0;
    for (; i + 2 <= c.simd; i += 2) {
        const __m128i a0 = Load2(row + c.offset[i]);
        const __m128i a1 = Load2(row + c.offset[i + 1]);
        const __m128i wn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.wNear[i * 4]));
        const __m128i wf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.wFar[i * 4]));
        const __m128i result = _mm_adds_epu16(_mm_mulhi_epu16(_mm_unpacklo_epi64(a0, a1), wn),
                                              _mm_mulhi_epu16(_mm_unpackhi_epi64(a0, a1), wf));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), result);
    }
    HorizontalPassScalar(row, out, c, i);
}

void VerticalPassSse2(const uint16_t* t, const uint16_t* b, uint32_t* dst, int32_t n, uint32_t u, uint32_t v) {
    const __m128i vu = _mm_set1_epi16(static_cast<short>(u << 8));
    const __m128i vv = _mm_set1_epi16(static_cast<short>(v << 8));
    const __m128i v255 = _mm_set1_epi16(255);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i * 4));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i * 4 + 8));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i * 4));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i * 4 + 8));
        const __m128i r0 = _mm_min_epi16(_mm_adds_epu16(_mm_mulhi_epu16(t0, vu), _mm_mulhi_epu16(b0, vv)), v255);
        const __m128i r1 = _mm_min_epi16(_mm_adds_epu16(_mm_mulhi_epu16(t1, vu), _mm_mulhi_epu16(b1, vv)), v255);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(r0, r1));
    }
    VerticalPassScalar(t, b, dst, i, n, u, v);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The same passes eight lanes wider, for processors that have AVX2 (chosen at run time).
__attribute__((target("avx2"))) void HorizontalPassAvx2(const uint8_t* row, uint16_t* out, const Columns& c) {
    int32_t i = 0;
    for (; i + 4 <= c.simd; i += 4) {
        const __m128i a0 = Load2(row + c.offset[i]);
        const __m128i a1 = Load2(row + c.offset[i + 1]);
        const __m128i a2 = Load2(row + c.offset[i + 2]);
        const __m128i a3 = Load2(row + c.offset[i + 3]);
        const __m256i near = _mm256_set_m128i(_mm_unpacklo_epi64(a2, a3), _mm_unpacklo_epi64(a0, a1));
        const __m256i far = _mm256_set_m128i(_mm_unpackhi_epi64(a2, a3), _mm_unpackhi_epi64(a0, a1));
        const __m256i wn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&c.wNear[i * 4]));
        const __m256i wf = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&c.wFar[i * 4]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4),
                            _mm256_adds_epu16(_mm256_mulhi_epu16(near, wn), _mm256_mulhi_epu16(far, wf)));
    }
    HorizontalPassScalar(row, out, c, i);
}

__attribute__((target("avx2"))) void VerticalPassAvx2(const uint16_t* t, const uint16_t* b, uint32_t* dst, int32_t n,
                                                      uint32_t u, uint32_t v) {
    const __m256i vu = _mm256_set1_epi16(static_cast<short>(u << 8));
    const __m256i vv = _mm256_set1_epi16(static_cast<short>(v << 8));
    const __m256i v255 = _mm256_set1_epi16(255);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i * 4));
        const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i * 4 + 16));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i * 4));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i * 4 + 16));
        const __m256i r0 =
            _mm256_min_epi16(_mm256_adds_epu16(_mm256_mulhi_epu16(t0, vu), _mm256_mulhi_epu16(b0, vv)), v255);
        const __m256i r1 =
            _mm256_min_epi16(_mm256_adds_epu16(_mm256_mulhi_epu16(t1, vu), _mm256_mulhi_epu16(b1, vv)), v255);
        // The pack works within each 128-bit half; the permute puts the four 64-bit quarters back in pixel order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packed);
    }
    VerticalPassScalar(t, b, dst, i, n, u, v);
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

void HorizontalPass(const uint8_t* row, uint16_t* out, const Columns& c) {
#if defined(__x86_64__) || defined(__i386__)
    if (HaveAvx2()) return HorizontalPassAvx2(row, out, c);
#endif
#if defined(__SSE2__)
    HorizontalPassSse2(row, out, c);
#else
    HorizontalPassScalar(row, out, c, 0);
#endif
}

void VerticalPass(const uint16_t* t, const uint16_t* b, uint32_t* dst, int32_t n, uint32_t u, uint32_t v) {
#if defined(__x86_64__) || defined(__i386__)
    if (HaveAvx2()) return VerticalPassAvx2(t, b, dst, n, u, v);
#endif
#if defined(__SSE2__)
    VerticalPassSse2(t, b, dst, n, u, v);
#else
    VerticalPassScalar(t, b, dst, 0, n, u, v);
#endif
}

}  // namespace

void ScaleNearest(uint8_t* const* rows, uint32_t* out, int32_t outPitch, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t xScale, int32_t yScale) {
    if (left >= right || top >= bottom) return;
    const int32_t count = right - left;
    for (int32_t y = top; y < bottom; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(rows[(static_cast<int64_t>(y) * yScale) >> 16]);
        uint32_t* dst = OutRow(out, outPitch, y) + left;
        uint32_t sx = static_cast<uint32_t>(left) * static_cast<uint32_t>(xScale);
        const uint32_t step = static_cast<uint32_t>(xScale);
        int32_t n = count;
        while (n >= 8) {
            dst[0] = src[sx >> 16];
            dst[1] = src[(sx + step) >> 16];
            dst[2] = src[(sx + 2 * step) >> 16];
            dst[3] = src[(sx + 3 * step) >> 16];
            dst[4] = src[(sx + 4 * step) >> 16];
            dst[5] = src[(sx + 5 * step) >> 16];
            dst[6] = src[(sx + 6 * step) >> 16];
            dst[7] = src[(sx + 7 * step) >> 16];
            sx += 8 * step;
            dst += 8;
            n -= 8;
        }
        while (n-- > 0) {
            *dst++ = src[sx >> 16];
            sx += step;
        }
    }
}

// The bilinear scaler works in two passes that give exactly the per-pixel arithmetic of BilinearPixel: each source row
// is interpolated horizontally once into 16-bit channels (an upscaled output row reuses the two rows of the previous
// one), then every output row blends its two interpolated rows vertically.
void ScaleBilinear(uint8_t* const* rows, uint32_t* out, int32_t outPitch, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t xScale, int32_t yScale) {
    if (left >= right || top >= bottom) return;
    const int32_t n = right - left;
    // Two rows of horizontally interpolated channels, four 16-bit values a pixel, and the source rows they hold.
    thread_local std::vector<uint16_t> buffers[2];
    for (auto& b : buffers)
        if (b.size() < static_cast<size_t>(n) * 4 + 8) b.resize(static_cast<size_t>(n) * 4 + 8);
    uint16_t* held[2] = {buffers[0].data(), buffers[1].data()};
    int64_t heldRow[2] = {-1, -1};
    thread_local Columns columns;
    MakeColumns(&columns, n, static_cast<uint32_t>(left) * static_cast<uint32_t>(xScale),
                static_cast<uint32_t>(xScale));
    // The interpolated row of source row r, from the pair kept or computed into the slot not needed.
    auto interpolated = [&](uint32_t r, int keep) -> const uint16_t* {
        for (int i = 0; i < 2; ++i)
            if (heldRow[i] == r) return held[i];
        const int slot = keep == 0 ? 1 : 0;
        HorizontalPass(rows[r], held[slot], columns);
        heldRow[slot] = r;
        return held[slot];
    };
    for (int32_t y = top; y < bottom; ++y) {
        const uint32_t sy = static_cast<uint32_t>(static_cast<int64_t>(y) * yScale);
        const uint32_t r0i = sy >> 16;
        // The last row has no lower neighbour inside the picture.
        const uint32_t r1i = sy >= 599u * 65536u ? r0i : r0i + 1;
        const uint16_t* t = interpolated(r0i, -1);
        const int keep = heldRow[0] == r0i ? 0 : 1;
        const uint16_t* b = interpolated(r1i, keep);
        const uint32_t v = (sy >> 8) & 255u;
        VerticalPass(t, b, OutRow(out, outPitch, y) + left, n, 255u - v, v);
    }
}

}  // namespace hv
