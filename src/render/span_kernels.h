// The per-span pixel loops behind the draw routines, in plain, SSE2 and AVX2 forms that write the same bytes.
// Internal to the renderer.
#pragma once

#include <cstdint>

namespace hv {

enum SpanBlend : int { kBlendAlpha = 0, kBlendAdd = 1, kBlendSub = 2 };

struct SpanParams {
    uint32_t opacity = 255;  // partial routines only
    int dvNonZero = 0;       // bilinear full routine: which pair rule applies
};

// d[0..n) combined with the texels s[0..n) (and the mask pixels m[0..n) when masked), in pairs from d[0].
using SpanKernel = void (*)(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n, const SpanParams& p);

// Index: ((blend * 2 + alphaImage) * 2 + masked) * 2 + partial; kKernelSmoothFull is the bilinear full-opacity
// alpha-image kernel without mask (raised alpha and its own pair rule).
inline constexpr int kKernelCount = 25;
inline constexpr int kKernelSmoothFull = 24;
inline constexpr int KernelIndex(int blend, bool alphaImage, bool masked, bool partial) {
    return ((blend * 2 + (alphaImage ? 1 : 0)) * 2 + (masked ? 1 : 0)) * 2 + (partial ? 1 : 0);
}

void ScalarKernels(SpanKernel out[kKernelCount]);
void Sse2Kernels(SpanKernel out[kKernelCount]);
// False when the processor lacks AVX2 (out untouched).
bool Avx2Kernels(SpanKernel out[kKernelCount]);
// The table of the level chosen with RenderSetSimdLevel.
const SpanKernel* ActiveSpanKernels();

}  // namespace hv
