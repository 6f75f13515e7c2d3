// The software scalers of the scaled full screen: nearest neighbour and bilinear, 16.16 fixed point.
#include <cstdint>

#include "core/screen.h"
#include "platform/display.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hv {
namespace {

inline uint32_t* OutRow(uint32_t* out, int32_t pitch, int32_t y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + static_cast<intptr_t>(y) * pitch);
}

inline uint32_t Sat16(uint32_t v) { return v > 65535u ? 65535u : v; }

// One channel as the packed arithmetic computes it: both weights sum to 255, each product is shifted down on its own.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) { return Sat16(((255u - w) * a >> 8) + (w * b >> 8)); }

inline uint32_t BilinearPixel(const uint8_t* r0, const uint8_t* r1, int32_t c, uint32_t h, uint32_t u, uint32_t v) {
    const uint8_t* p0 = r0 + static_cast<intptr_t>(c) * 4;
    const uint8_t* p1 = r1 + static_cast<intptr_t>(c) * 4;
    // The last column is its own right neighbour, as the last row is its own lower one.
    const int right = c < kScreenWidth - 1 ? 4 : 0;
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t top = Lerp(p0[k], p0[k + right], h);
        const uint32_t bottom = Lerp(p1[k], p1[k + right], h);
        uint32_t value = Sat16((u * top >> 8) + (v * bottom >> 8));
        if (value > 255u) value = 255u;
        result |= value << (8 * k);
    }
    return result;
}

#if defined(__SSE2__)
// Two output pixels at once, eight 16-bit lanes: exactly the per-channel arithmetic above (every product of two
// values up to 255 fits 16 bits, so mullo then a shift by 8 is (a x b) >> 8).
inline __m128i Load2(const uint8_t* p) {
    // Pixels c and c + 1 of one row, widened to 16 bits.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

inline __m128i Blend(__m128i near, __m128i far, __m128i wNear, __m128i wFar) {
    return _mm_adds_epu16(_mm_srli_epi16(_mm_mullo_epi16(near, wNear), 8),
                          _mm_srli_epi16(_mm_mullo_epi16(far, wFar), 8));
}
#endif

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

void ScaleBilinear(uint8_t* const* rows, uint32_t* out, int32_t outPitch, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t xScale, int32_t yScale) {
    if (left >= right || top >= bottom) return;
    for (int32_t y = top; y < bottom; ++y) {
        const uint32_t sy = static_cast<uint32_t>(static_cast<int64_t>(y) * yScale);
        const uint32_t r0i = sy >> 16;
        // The last row has no lower neighbour inside the picture.
        const uint32_t r1i = sy >= 599u * 65536u ? r0i : r0i + 1;
        const uint8_t* r0 = rows[r0i];
        const uint8_t* r1 = rows[r1i];
        const uint32_t v = (sy >> 8) & 255u;
        const uint32_t u = 255u - v;
        uint32_t* dst = OutRow(out, outPitch, y) + left;
        uint32_t sx = static_cast<uint32_t>(left) * static_cast<uint32_t>(xScale);
        const uint32_t step = static_cast<uint32_t>(xScale);
        int32_t n = right - left;
#if defined(__SSE2__)
        const __m128i vu = _mm_set1_epi16(static_cast<short>(u));
        const __m128i vv = _mm_set1_epi16(static_cast<short>(v));
        const __m128i v255 = _mm_set1_epi16(255);
        while (n >= 2) {
            const uint32_t sx1 = sx + step;
            const int32_t c0 = static_cast<int32_t>(sx >> 16), c1 = static_cast<int32_t>(sx1 >> 16);
            if (c1 >= 799) break;  // the last column goes through the single-pixel path
            const short h0 = static_cast<short>((sx >> 8) & 255u), h1 = static_cast<short>((sx1 >> 8) & 255u);
            const __m128i wFar = _mm_set_epi16(h1, h1, h1, h1, h0, h0, h0, h0);
            const __m128i wNear = _mm_sub_epi16(v255, wFar);
            // Lanes 0-3: pixel c0 with its right neighbour in the upper half; lanes 4-7: the same for c1.
            const __m128i a0 = Load2(r0 + static_cast<intptr_t>(c0) * 4);
            const __m128i a1 = Load2(r0 + static_cast<intptr_t>(c1) * 4);
            const __m128i b0 = Load2(r1 + static_cast<intptr_t>(c0) * 4);
            const __m128i b1 = Load2(r1 + static_cast<intptr_t>(c1) * 4);
            const __m128i nearTop = _mm_unpacklo_epi64(a0, a1), farTop = _mm_unpackhi_epi64(a0, a1);
            const __m128i nearBottom = _mm_unpacklo_epi64(b0, b1), farBottom = _mm_unpackhi_epi64(b0, b1);
            const __m128i topRow = Blend(nearTop, farTop, wNear, wFar);
            const __m128i bottomRow = Blend(nearBottom, farBottom, wNear, wFar);
            __m128i result = Blend(topRow, bottomRow, vu, vv);
            result = _mm_min_epi16(result, v255);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(result, result));
            sx += 2 * step;
            dst += 2;
            n -= 2;
        }
#endif
        while (n-- > 0) {
            *dst++ = BilinearPixel(r0, r1, static_cast<int32_t>(sx >> 16), (sx >> 8) & 255u, u, v);
            sx += step;
        }
    }
}

}  // namespace hv
