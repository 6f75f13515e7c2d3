/*
 * Wraps SSE2 integer instructions, four pixels to a register, as the operations the shared vector
 * loops are built from. The wrapper holds no state and is passed as a template argument, so the
 * loops are written without naming an instruction set. The table is filled from those
 * instantiations, and the smooth kernel takes its own slot last.
 */
#include <emmintrin.h>

#include "render/span_kernels.h"

namespace hv {
namespace {
#include "render/span_kernels_scalar.inl"

struct Sse2 {
    using T = __m128i;
    static constexpr int kWidth = 4;
    static T Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    static void Store(uint32_t* p, T v) { _mm_storeu_si128(reinterpret_cast<T*>(p), v); }
    static T Zero() { return _mm_setzero_si128(); }
    static T Set16(int16_t x) { return _mm_set1_epi16(x); }
    static T Set32(int32_t x) { return _mm_set1_epi32(x); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    // Works bit by bit, so a lane of mask must be all ones or all zeros to pick a or b whole.
    static T Select(T mask, T a, T b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    static T Eq32(T a, T b) { return _mm_cmpeq_epi32(a, b); }
    static T Gt32(T a, T b) { return _mm_cmpgt_epi32(a, b); }
    static T Srl32(T a, int n) { return _mm_srli_epi32(a, n); }
    static T Srl16(T a, int n) { return _mm_srli_epi16(a, n); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T Mul16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T Min16(T a, T b) { return _mm_min_epi16(a, b); }
    static T Lo8(T a, T z) { return _mm_unpacklo_epi8(a, z); }
    static T Hi8(T a, T z) { return _mm_unpackhi_epi8(a, z); }
    static T Pack16(T lo, T hi) { return _mm_packus_epi16(lo, hi); }
    static T AddSat8(T a, T b) { return _mm_adds_epu8(a, b); }
    static T SubSat8(T a, T b) { return _mm_subs_epu8(a, b); }
    // 0xFF repeats word 3 within each half, so a widened pixel's alpha fills its four channels.
    static T BroadcastAlpha16(T a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF); }
    // 0xB1 orders the lanes 1, 0, 3, 2.
    static T PairSwap(T a) { return _mm_shuffle_epi32(a, 0xB1); }
    static bool AllSet(T a) { return _mm_movemask_epi8(a) == 0xFFFF; }
};

#include "render/span_kernels_vector.inl"
}  // namespace

void Sse2Kernels(SpanKernel out[kKernelCount]) {
    FillKernelTable<VecMakerFor<Sse2>::Maker>(out);
    out[kKernelSmoothFull] = VecSmoothKernel<Sse2>;
}

}  // namespace hv
