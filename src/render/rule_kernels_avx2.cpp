// Compiled with -mavx2 (see CMakeLists.txt) and reached only after the processor check; everything here has internal
// linkage so no AVX2 code can be picked up by another file.
#include <immintrin.h>

#include <cstring>

#include "render/rule_kernels.h"

namespace hv {
namespace {
#include "render/rule_kernels_scalar.inl"

struct Avx2Rule {
    using T = __m256i;
    static constexpr int kWidth = 8;
    static T Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
    static void Store(uint32_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<T*>(p), v); }
    static T LoadBytes32(const uint8_t* p) {
        int64_t word;
        std::memcpy(&word, p, 8);
        return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(word));
    }
    static T Replicate8(T a) {
        const T b = _mm256_or_si256(a, _mm256_slli_epi32(a, 8));
        return _mm256_or_si256(b, _mm256_slli_epi32(b, 16));
    }
    static bool AllZero(T a) { return _mm256_testz_si256(a, a) != 0; }
    static T Zero() { return _mm256_setzero_si256(); }
    static T Set16(int16_t x) { return _mm256_set1_epi16(x); }
    static T Set32(int32_t x) { return _mm256_set1_epi32(x); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Srl16(T a, int n) { return _mm256_srli_epi16(a, n); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T Mul16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T Lo8(T a, T z) { return _mm256_unpacklo_epi8(a, z); }
    static T Hi8(T a, T z) { return _mm256_unpackhi_epi8(a, z); }
    static T Pack16(T lo, T hi) { return _mm256_packus_epi16(lo, hi); }
    static T AddSat8(T a, T b) { return _mm256_adds_epu8(a, b); }
    static T SubSat8(T a, T b) { return _mm256_subs_epu8(a, b); }
    static T BroadcastAlpha16(T a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0xFF), 0xFF); }
};

#include "render/rule_kernels_vector.inl"

// The 256-byte ramp as sixteen 16-byte tables, one per high nibble: each byte looks its low nibble up in every table
// and keeps the answer of the table its high nibble names. 32 bytes take 16 shuffles, compares and blends.
void Avx2RampWeightsSpan(const uint8_t* ramp, const uint8_t* bytes, uint8_t* out, int32_t n) {
    int32_t k = 0;
    if (n >= 32) {
        __m256i tables[16];
        for (int h = 0; h < 16; ++h)
            tables[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ramp + 16 * h)));
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        for (; k + 32 <= n; k += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
            const __m256i lo = _mm256_and_si256(x, nibble);
            const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
            __m256i w = _mm256_shuffle_epi8(tables[0], lo);
            for (int h = 1; h < 16; ++h) {
                const __m256i pick = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(static_cast<char>(h)));
                w = _mm256_blendv_epi8(w, _mm256_shuffle_epi8(tables[h], lo), pick);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), w);
        }
    }
    PlainRampWeights(ramp, bytes + k, out + k, n - k);
}
}  // namespace

RampWeightsRoutine Avx2RampWeights() {
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    return Avx2RampWeightsSpan;
}

bool Avx2RuleKernels(RuleSpanKernel out[kRuleKernelCount]) {
    if (!__builtin_cpu_supports("avx2")) return false;
    FillRuleKernelTable<VecRuleMakerFor<Avx2Rule>::Maker>(out);
    return true;
}

}  // namespace hv
