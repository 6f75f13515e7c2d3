/*
 * Builds the SSE2 table of rule kernels, which handle four pixels per vector. Sse2Rule puts the
 * intrinsics under the names the shared vector code uses, and Sse2RuleKernels passes the maker
 * built from it to the table filler.
 */
#include <emmintrin.h>

#include <cstring>

#include "render/rule_kernels.h"

namespace hv {
namespace {
#include "render/rule_kernels_scalar.inl"

struct Sse2Rule {
    using T = __m128i;
    static constexpr int kWidth = 4;
    static T Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    static void Store(uint32_t* p, T v) { _mm_storeu_si128(reinterpret_cast<T*>(p), v); }
    // Four bytes, each into the low byte of its 32-bit lane.
    static T LoadBytes32(const uint8_t* p) {
        int32_t word;
        // Reads exactly four bytes, at any alignment.
        std::memcpy(&word, p, 4);
        const T zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    }
    // The low byte of each 32-bit lane copied into its four bytes.
    static T Replicate8(T a) {
        // The upper three bytes must be 0 on entry: 0x000000AB becomes 0x0000ABAB, then
        // 0xABABABAB.
        const T b = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        return _mm_or_si128(b, _mm_slli_epi32(b, 16));
    }
    // Each zero byte sets one of 16 mask bits, so 0xFFFF means all are zero.
    static bool AllZero(T a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
    static T Zero() { return _mm_setzero_si128(); }
    static T Set16(int16_t x) { return _mm_set1_epi16(x); }
    static T Set32(int32_t x) { return _mm_set1_epi32(x); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Srl16(T a, int n) { return _mm_srli_epi16(a, n); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T Mul16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T Lo8(T a, T z) { return _mm_unpacklo_epi8(a, z); }
    static T Hi8(T a, T z) { return _mm_unpackhi_epi8(a, z); }
    // Lanes count as signed: 256 to 0x7FFF clamp to 255, and 0x8000 upwards becomes 0.
    static T Pack16(T lo, T hi) { return _mm_packus_epi16(lo, hi); }
    static T AddSat8(T a, T b) { return _mm_adds_epu8(a, b); }
    static T SubSat8(T a, T b) { return _mm_subs_epu8(a, b); }
    // After Lo8 or Hi8 widens a pixel, its alpha is word 3 of four; 0xFF copies that word to all
    // four.
    static T BroadcastAlpha16(T a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF); }
};

#include "render/rule_kernels_vector.inl"
}  // namespace

void Sse2RuleKernels(RuleSpanKernel out[kRuleKernelCount]) {
    FillRuleKernelTable<VecRuleMakerFor<Sse2Rule>::Maker>(out);
}

}  // namespace hv
