// The per-span pixel loops of the rule-transition draw routines, in plain, SSE2 and AVX2 forms that write the same
// bytes. Internal to the renderer.
//
// Each pixel's weight is its rule weight r (the ramp's value for its rule byte), then (opacity x r) >> 8, then with a
// mask (mask blue byte x w) >> 8, then (alpha x w) >> 8, where an image without alpha counts as alpha 255; the pixel
// is blended with that weight on all four bytes (a weight of 0 leaves it as it was).
#pragma once

#include <cstdint>

namespace hv {

// d[0..n) with the texels s[0..n), the mask pixels m[0..n) when masked, and the rule weights r[0..n).
using RuleSpanKernel = void (*)(uint32_t* d, const uint32_t* s, const uint32_t* m, const uint8_t* r, int32_t n,
                                uint32_t opacity);

// Index: (blend * 2 + alphaImage) * 2 + masked, blend as in span_kernels.h (alpha 0, add 1, subtract 2).
inline constexpr int kRuleKernelCount = 12;
inline constexpr int RuleKernelIndex(int blend, bool alphaImage, bool masked) {
    return (blend * 2 + (alphaImage ? 1 : 0)) * 2 + (masked ? 1 : 0);
}

void ScalarRuleKernels(RuleSpanKernel out[kRuleKernelCount]);
void Sse2RuleKernels(RuleSpanKernel out[kRuleKernelCount]);
// False when the processor lacks AVX2 (out untouched).
bool Avx2RuleKernels(RuleSpanKernel out[kRuleKernelCount]);
// The table of the vector level in force (RenderSetSimdLevel).
const RuleSpanKernel* ActiveRuleKernels();

// out[0..n) = ramp[bytes[0..n)], the rule weights of a span.
using RampWeightsRoutine = void (*)(const uint8_t* ramp, const uint8_t* bytes, uint8_t* out, int32_t n);
void PlainRampWeights(const uint8_t* ramp, const uint8_t* bytes, uint8_t* out, int32_t n);
// Null when the processor lacks AVX2.
RampWeightsRoutine Avx2RampWeights();
// The routine of the vector level in force.
RampWeightsRoutine ActiveRampWeights();

}  // namespace hv
