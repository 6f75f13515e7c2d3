// The rule kernel tables of the three vector levels, chosen with the span kernels' level.
#include "render/rule_kernels.h"

#include <cstring>

#include "render/rasteriser.h"

namespace hv {

namespace {

struct RuleKernelSets {
    RuleSpanKernel scalar[kRuleKernelCount];
    RuleSpanKernel sse2[kRuleKernelCount];
    RuleSpanKernel avx2[kRuleKernelCount];
    bool hasAvx2 = false;
    RampWeightsRoutine avx2Weights = nullptr;
    RuleKernelSets() {
        ScalarRuleKernels(scalar);
        Sse2RuleKernels(sse2);
        hasAvx2 = Avx2RuleKernels(avx2);
        avx2Weights = Avx2RampWeights();
    }
};

const RuleKernelSets& RuleKernels() {
    static const RuleKernelSets sets;
    return sets;
}

}  // namespace

const RuleSpanKernel* ActiveRuleKernels() {
    const RuleKernelSets& sets = RuleKernels();
    const int level = RenderSimdLevel();
    if (level >= 2 && sets.hasAvx2) return sets.avx2;
    return level >= 1 ? sets.sse2 : sets.scalar;
}

// Eight bytes go in one load and out in one store: byte-wide stores into the weight line right behind byte-wide
// loads of the rule row kept a plain loop at several cycles a pixel.
void PlainRampWeights(const uint8_t* ramp, const uint8_t* bytes, uint8_t* out, int32_t n) {
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t in;
        std::memcpy(&in, bytes + k, 8);
        uint64_t w = 0;
        for (int j = 0; j < 8; ++j) w |= static_cast<uint64_t>(ramp[(in >> (8 * j)) & 255]) << (8 * j);
        std::memcpy(out + k, &w, 8);
    }
    for (; k < n; ++k) out[k] = ramp[bytes[k]];
}

RampWeightsRoutine ActiveRampWeights() {
    const RuleKernelSets& sets = RuleKernels();
    if (RenderSimdLevel() >= 2 && sets.avx2Weights) return sets.avx2Weights;
    return PlainRampWeights;
}

}  // namespace hv
