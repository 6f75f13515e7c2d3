// Compiled with -mavx2 (see CMakeLists.txt) and reached only after the processor check; everything here but the
// look-up has internal linkage so no AVX2 code can be picked up by another file.
#include <immintrin.h>

#include "render/bilinear_sampler.h"

namespace hv {

namespace {

// Two samples at once, one in each 128-bit half, as the SSE2 sampler makes one.
inline void Mix2(const uint32_t* a0, const uint32_t* a1, const uint32_t* b0, const uint32_t* b1, uint32_t fxa,
                 uint32_t fya, uint32_t fxb, uint32_t fyb, uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowHalf = _mm256_set_epi16(0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255);
    const __m256i wx = _mm256_xor_si256(
        _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>(fxa)), _mm_set1_epi16(static_cast<int16_t>(fxb))),
        lowHalf);
    const __m256i wy = _mm256_xor_si256(
        _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>(fya)), _mm_set1_epi16(static_cast<int16_t>(fyb))),
        lowHalf);
    const __m256i top8 = _mm256_setr_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b0)));
    const __m256i bottom8 = _mm256_setr_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a1)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b1)));
    const __m256i pa = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(top8, zero), wx), 8);
    const __m256i pb = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(bottom8, zero), wx), 8);
    const __m256i top = _mm256_add_epi16(pa, _mm256_srli_si256(pa, 8));
    const __m256i bottom = _mm256_add_epi16(pb, _mm256_srli_si256(pb, 8));
    const __m256i q = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi64(top, bottom), wy), 8);
    const __m256i s = _mm256_min_epi16(_mm256_add_epi16(q, _mm256_srli_si256(q, 8)), _mm256_set1_epi16(255));
    const __m256i packed = _mm256_packus_epi16(s, s);
    out[0] = static_cast<uint32_t>(_mm256_extract_epi32(packed, 0));
    out[1] = static_cast<uint32_t>(_mm256_extract_epi32(packed, 4));
}

void SampleBilinearAvx2(const TextureView& t, uint32_t* out, int32_t n, int64_t u, int64_t v, int32_t du, int32_t dv) {
    const int64_t uLast = u + static_cast<int64_t>(du) * (n - 1), vLast = v + static_cast<int64_t>(dv) * (n - 1);
    const int64_t cLo = (u < uLast ? u : uLast) >> 16, cHi = (u < uLast ? uLast : u) >> 16;
    const int64_t rLo = (v < vLast ? v : vLast) >> 16, rHi = (v < vLast ? vLast : v) >> 16;
    // Outside the plain sampler's bounds the SSE2 sampler hands the span to it (no inline routine of the shared
    // header is used here: it would be compiled for AVX2 and could be picked up by other files).
    if (!(cLo >= 0 && cHi + 1 <= t.width && rLo >= 0 && rHi + 1 < t.tableRows)) {
        SampleBilinearSse2(t, out, n, u, v, du, dv);
        return;
    }
    int32_t k = 0;
    for (; k + 2 <= n; k += 2, u += 2 * static_cast<int64_t>(du), v += 2 * static_cast<int64_t>(dv)) {
        const int64_t ua = u, va = v, ub = u + du, vb = v + dv;
        const int64_t ca = ua >> 16, ra = va >> 16, cb = ub >> 16, rb = vb >> 16;
        Mix2(t.rows[ra] + ca, t.rows[ra + 1] + ca, t.rows[rb] + cb, t.rows[rb + 1] + cb,
             static_cast<uint32_t>(ua >> 8) & 255, static_cast<uint32_t>(va >> 8) & 255,
             static_cast<uint32_t>(ub >> 8) & 255, static_cast<uint32_t>(vb >> 8) & 255, out + k);
    }
    if (k < n) SampleBilinearSse2(t, out + k, n - k, u, v, du, dv);
}

}  // namespace

BilinearSampler Avx2BilinearSampler() { return __builtin_cpu_supports("avx2") ? SampleBilinearAvx2 : nullptr; }

}  // namespace hv
