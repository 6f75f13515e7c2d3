// Compiled with -mavx2 (see CMakeLists.txt) and reached only after the processor check.
#include <immintrin.h>

#include "render/texel_gather.h"

namespace hv {
namespace {

void Avx2Gather(const uint32_t* base, int32_t width, uint32_t* out, int32_t n, int32_t u, int32_t v, int32_t du,
                int32_t dv) {
    // Wrapping 32-bit steps: every position the caller vouches for is below 2^30, so the low 32 bits are exact.
    const auto wrap = [](int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); };
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vu = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(steps, _mm256_set1_epi32(du)));
    __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(steps, _mm256_set1_epi32(dv)));
    const __m256i du8 = _mm256_set1_epi32(wrap(int64_t{du} * 8)), dv8 = _mm256_set1_epi32(wrap(int64_t{dv} * 8));
    const __m256i w = _mm256_set1_epi32(width);
    const int* texels = reinterpret_cast<const int*>(base);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i index =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(vv, 16), w), _mm256_srli_epi32(vu, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_i32gather_epi32(texels, index, 4));
        vu = _mm256_add_epi32(vu, du8);
        vv = _mm256_add_epi32(vv, dv8);
    }
    if (k < n) {
        ScalarTexelGather(base, width, out + k, n - k, wrap(u + int64_t{du} * k), wrap(v + int64_t{dv} * k), du, dv);
    }
}

}  // namespace

TexelGather Avx2TexelGather() { return __builtin_cpu_supports("avx2") ? Avx2Gather : nullptr; }

}  // namespace hv
