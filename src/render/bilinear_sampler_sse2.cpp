#include <emmintrin.h>

#include "render/bilinear_sampler.h"
#include "render/rasteriser.h"

namespace hv {

namespace {

// One sample from the two texel pairs at row0[c], row1[c]: lanes 0-3 of the left texel weighted 255 - fx, lanes 4-7
// of the right one fx, the halves added; then the top and bottom rows likewise with fy. Every product of a byte and
// a weight of at most 255 fits a 16-bit lane.
inline uint32_t Mix(const uint32_t* row0, const uint32_t* row1, int64_t c, uint32_t fx, uint32_t fy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowHalf = _mm_set_epi16(0, 0, 0, 0, 255, 255, 255, 255);
    const __m128i wx = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(fx)), lowHalf);
    const __m128i wy = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(fy)), lowHalf);
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + c)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + c)), zero);
    const __m128i pa = _mm_srli_epi16(_mm_mullo_epi16(a, wx), 8);
    const __m128i pb = _mm_srli_epi16(_mm_mullo_epi16(b, wx), 8);
    const __m128i top = _mm_add_epi16(pa, _mm_srli_si128(pa, 8));
    const __m128i bottom = _mm_add_epi16(pb, _mm_srli_si128(pb, 8));
    const __m128i q = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi64(top, bottom), wy), 8);
    const __m128i s = _mm_min_epi16(_mm_add_epi16(q, _mm_srli_si128(q, 8)), _mm_set1_epi16(255));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(s, s)));
}

}  // namespace

void SampleBilinearSse2(const TextureView& t, uint32_t* out, int32_t n, int64_t u, int64_t v, int32_t du, int32_t dv) {
    const int64_t uLast = u + static_cast<int64_t>(du) * (n - 1), vLast = v + static_cast<int64_t>(dv) * (n - 1);
    const int64_t cLo = (u < uLast ? u : uLast) >> 16, cHi = (u < uLast ? uLast : u) >> 16;
    const int64_t rLo = (v < vLast ? v : vLast) >> 16, rHi = (v < vLast ? vLast : v) >> 16;
    // The same bounds as the plain sampler: outside them it reads texel by texel with its guards.
    if (!(cLo >= 0 && cHi + 1 <= t.width && rLo >= 0 && rHi + 1 < t.tableRows)) {
        SampleBilinear(t, out, n, u, v, du, dv);
        return;
    }
    for (int32_t k = 0; k < n; ++k, u += du, v += dv) {
        const int64_t c = u >> 16, r = v >> 16;
        out[k] =
            Mix(t.rows[r], t.rows[r + 1], c, static_cast<uint32_t>(u >> 8) & 255, static_cast<uint32_t>(v >> 8) & 255);
    }
}

BilinearSampler ActiveBilinearSampler() {
    static const BilinearSampler avx2 = Avx2BilinearSampler();
    const int level = RenderSimdLevel();
    if (level >= 2 && avx2) return avx2;
    return level >= 1 ? SampleBilinearSse2 : SampleBilinear;
}

}  // namespace hv
