// The rule kernel tables of the three vector levels, chosen with the span kernels' level.
#include "render/rule_kernels.h"
#include "render/rasteriser.h"

namespace hv {

namespace {

struct RuleKernelSets {
    RuleSpanKernel scalar[kRuleKernelCount];
    RuleSpanKernel sse2[kRuleKernelCount];
    RuleSpanKernel avx2[kRuleKernelCount];
    bool hasAvx2 = false;
    RuleKernelSets() {
        ScalarRuleKernels(scalar);
        Sse2RuleKernels(sse2);
        hasAvx2 = Avx2RuleKernels(avx2);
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

}  // namespace hv
