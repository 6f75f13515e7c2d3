// Compiled with -mavx2 (see CMakeLists.txt) and reached only after the processor check; everything here but the
// routines' getters has internal linkage so no AVX2 code can be picked up by another file.
//
// Eight pixels a step, with the plain loops' own operations in the same order (no fused multiply-add: the build turns
// contraction off), so every lane rounds as the plain loop does. Pixels whose source lies outside are 0.
#include <immintrin.h>

#include <cstdint>

#include "render/effects.h"
#include "render/warp_fill.h"

namespace hv {
namespace {
#include "render/warp_fill_pixels.inl"

// One pixel by the plain route, shared by the row tails and by blocks whose waves are too large
// for 32-bit lanes. x and y are read only when RippleSource reports a source position, so they
// need no starting value.
inline uint32_t RipplePixel(const WarpSource& s, int32_t r, int32_t c, float distance, uint8_t angle, int32_t phase,
                            int32_t frequency, int32_t amplitude) {
    int32_t x, y;
    return RippleSource(c, r, distance, angle, phase, frequency, amplitude, s.width, s.height, &x, &y)
               ? s.base[static_cast<int64_t>(y) * s.stride + x]
               : 0;
}

inline __m256i Columns(int32_t c) {
    return _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Reads one texel per lane whose mask is set; the other lanes touch no memory and take 0 from the
// zero operand. The 32-bit product relies on RegularWarpSource, which refuses images of more than
// 2^30 pixels counted by stride.
inline __m256i Texels(const WarpSource& s, __m256i x, __m256i y, __m256i inside) {
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(s.stride)), x);
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(s.base), offset, inside, 4);
}

// Each row goes in blocks of eight: a straight copy where no lane turns, otherwise a rotation
// about the centre followed by a masked gather. The last width % 8 columns go through
// SpiralSource, so a width of 20 gives two blocks and four single pixels.
void SpiralRows(const WarpSource& source, uint32_t* const* rows, int32_t width, int32_t height, const float* weight,
                float turn, int32_t centreX, int32_t centreY) {
    const auto sw = static_cast<float>(source.width), sh = static_cast<float>(source.height);
    const __m256 vturn = _mm256_set1_ps(turn), vcx = _mm256_set1_ps(static_cast<float>(centreX)),
                 vcy = _mm256_set1_ps(static_cast<float>(centreY));
    const __m256 zero = _mm256_setzero_ps(), vsw = _mm256_set1_ps(sw), vsh = _mm256_set1_ps(sh);
    const __m256i low = _mm256_set1_epi32(255);
    for (int32_t r = 0; r < height; ++r) {
        uint32_t* out = rows[r];
        // Widened before multiplying, so a large picture cannot overflow a 32-bit product.
        const float* weightRow = weight + static_cast<size_t>(r) * width;
        const __m256 dy = _mm256_set1_ps(static_cast<float>(r - centreY));
        int32_t c = 0;
        for (; c + 8 <= width; c += 8) {
            const __m256i phi = _mm256_cvttps_epi32(_mm256_mul_ps(vturn, _mm256_loadu_ps(weightRow + c)));
            // The low byte wraps the angle into the 256 table steps, negative ones included: -3
            // becomes 253.
            const __m256i index = _mm256_and_si256(phi, low);
            // Turned by nothing (outside the radius, or a twist too small to move them), pixels keep their place:
            // cos 1 and sin 0 give back c and r exactly.
            if (_mm256_testz_si256(index, index) && c + 8 <= source.width && r < source.height) {
                // The output may be larger than the source, hence the two bounds tests above: a
                // block reaching past the source's edge takes the general path, which writes 0
                // there.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                        source.base + static_cast<int64_t>(r) * source.stride + c)));
                continue;
            }
            const __m256 cs = _mm256_i32gather_ps(g_effectTables.cosine, index, 4);
            const __m256 sn = _mm256_i32gather_ps(g_effectTables.sine, index, 4);
            const __m256 dx = _mm256_cvtepi32_ps(_mm256_sub_epi32(Columns(c), _mm256_set1_epi32(centreX)));
            // Rotates the offset from the centre. With centre (10, 10), pixel (13, 10), cosine 0
            // and sine 1, dx is 3 and dy 0, so the source is (10, 13).
            const __m256 x = _mm256_sub_ps(_mm256_add_ps(vcx, _mm256_mul_ps(dx, cs)), _mm256_mul_ps(dy, sn));
            const __m256 y = _mm256_add_ps(_mm256_add_ps(vcy, _mm256_mul_ps(dx, sn)), _mm256_mul_ps(dy, cs));
            // Tested on the floats before truncation: -0.5 is outside here, though it would
            // truncate to column 0. The ordered comparisons also reject NaN.
            const __m256 inside =
                _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, vsw, _CMP_LT_OQ)),
                              _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ), _mm256_cmp_ps(y, vsh, _CMP_LT_OQ)));
            const __m256i insideMask = _mm256_castps_si256(inside);
            // Outside lanes may hold any value; the gather does not read them.
            const __m256i sx = _mm256_and_si256(_mm256_cvttps_epi32(x), insideMask);
            const __m256i sy = _mm256_and_si256(_mm256_cvttps_epi32(y), insideMask);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), Texels(source, sx, sy, insideMask));
        }
        for (; c < width; ++c) {
            int32_t x, y;
            out[c] = SpiralSource(c, r, weightRow[c], turn, centreX, centreY, sw, sh, &x, &y)
                         ? source.base[static_cast<int64_t>(y) * source.stride + x]
                         : 0;
        }
    }
}

// Each pixel is displaced along its own angle by a sine of its distance. Blocks of eight compute
// positions in vectors but do table and texel reads singly; RipplePixel handles oversized waves
// and the row's tail.
void RippleRows(const WarpSource& source, uint32_t* const* rows, int32_t width, int32_t height, const float* distance,
                const uint8_t* angle, int32_t phase, int32_t frequency, int32_t amplitude) {
    const __m256d vphase = _mm256_set1_pd(static_cast<double>(phase));
    const __m256d vfrequency = _mm256_set1_pd(static_cast<double>(frequency));
    // Waves within 32 bits truncate to the same low byte as through 64 bits; blocks holding larger ones go plain.
    const __m256d limit = _mm256_set1_pd(2147483647.0);
    // Clears the sign bit, giving the absolute value.
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256 vamplitude = _mm256_set1_ps(static_cast<float>(amplitude));
    const __m256i low = _mm256_set1_epi32(255), minusOne = _mm256_set1_epi32(-1);
    const __m256i vsw = _mm256_set1_epi32(source.width), vsh = _mm256_set1_epi32(source.height);
    const __m256i vstride = _mm256_set1_epi32(source.stride);
    // The alignment is required: the aligned loads and stores below fault on other addresses.
    alignas(32) int32_t index[8];
    alignas(32) float waveSine[8], angleCosine[8], angleSine[8];
    for (int32_t r = 0; r < height; ++r) {
        uint32_t* out = rows[r];
        const size_t rowAt = static_cast<size_t>(r) * width;
        const __m256 vr = _mm256_set1_ps(static_cast<float>(r));
        int32_t c = 0;
        for (; c + 8 <= width; c += 8) {
            const __m256 d = _mm256_loadu_ps(distance + rowAt + c);
            // Doubles hold four lanes to a register, so the eight distances are split into a low
            // and a high half.
            const __m256d waveLo =
                _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(d)), vphase), vfrequency);
            const __m256d waveHi =
                _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)), vphase), vfrequency);
            // "Not less or equal, unordered" is true for NaN as well, so such a lane also counts
            // as too large.
            const __m256d big = _mm256_or_pd(_mm256_cmp_pd(_mm256_and_pd(waveLo, absMask), limit, _CMP_NLE_UQ),
                                             _mm256_cmp_pd(_mm256_and_pd(waveHi, absMask), limit, _CMP_NLE_UQ));
            // One large lane sends all eight pixels down the plain route.
            if (!_mm256_testz_pd(big, big)) {
                for (int32_t k = c; k < c + 8; ++k)
                    out[k] =
                        RipplePixel(source, r, k, distance[rowAt + k], angle[rowAt + k], phase, frequency, amplitude);
                continue;
            }
            // Truncates toward zero, then keeps the low byte. Distance 10.5, phase 12 and
            // frequency 3 give -4.5, then -4, then index 252.
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(index),
                _mm256_and_si256(_mm256_setr_m128i(_mm256_cvttpd_epi32(waveLo), _mm256_cvttpd_epi32(waveHi)), low));
            // The tables are looked up one by one: gathers cost more here than plain loads.
            const uint8_t* a = angle + rowAt + c;
            // The angle bytes need no mask, since a byte cannot exceed 255.
            for (int k = 0; k < 8; ++k) {
                waveSine[k] = g_effectTables.sine[index[k]];
                angleCosine[k] = g_effectTables.cosine[a[k]];
                angleSine[k] = g_effectTables.sine[a[k]];
            }
            // The signed displacement in pixels, at most the amplitude either way for a sine
            // within [-1, 1].
            const __m256 t = _mm256_mul_ps(_mm256_load_ps(waveSine), vamplitude);
            const __m256i col = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(angleCosine), t), _mm256_cvtepi32_ps(Columns(c))));
            // The sine term is subtracted because rows count downwards. At column 20, row 5 with t
            // = 2, cosine 0 and sine 1 lead to column 20, row 3.
            const __m256i row = _mm256_cvttps_epi32(_mm256_sub_ps(vr, _mm256_mul_ps(_mm256_load_ps(angleSine), t)));
            // Unlike the spiral, this tests the truncated integers, so -0.5 counts as 0 and is
            // inside. A float beyond the 32-bit range converts to the most negative integer and
            // fails.
            const __m256i inside =
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(col, minusOne), _mm256_cmpgt_epi32(vsw, col)),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(row, minusOne), _mm256_cmpgt_epi32(vsh, row)));
            alignas(32) int32_t offset[8];
            // Outside lanes are forced to -1, whatever their product wrapped to, so the sign alone
            // tells the loop below whether to read. An inside lane at row 3, column 22 with stride
            // 100 holds 322.
            _mm256_store_si256(reinterpret_cast<__m256i*>(offset),
                               _mm256_or_si256(_mm256_add_epi32(_mm256_mullo_epi32(row, vstride), col),
                                               _mm256_andnot_si256(inside, minusOne)));
            for (int k = 0; k < 8; ++k) out[c + k] = offset[k] >= 0 ? source.base[offset[k]] : 0;
        }
        for (; c < width; ++c)
            out[c] = RipplePixel(source, r, c, distance[rowAt + c], angle[rowAt + c], phase, frequency, amplitude);
    }
}

}  // namespace

// These getters check only the processor; the vector level in force is applied by ActiveSpiralRows
// and ActiveRippleRows.
SpiralRowsRoutine Avx2SpiralRows() { return __builtin_cpu_supports("avx2") ? SpiralRows : nullptr; }
RippleRowsRoutine Avx2RippleRows() { return __builtin_cpu_supports("avx2") ? RippleRows : nullptr; }

}  // namespace hv
