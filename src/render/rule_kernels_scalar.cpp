/*
 * Builds the plain-loop table of rule kernels: each blend, alpha and mask combination becomes its
 * own function, which the table filler reaches through ScalarRuleMaker.
 */
#include "render/rule_kernels.h"

namespace hv {
namespace {
#include "render/rule_kernels_scalar.inl"

template <int B, bool A, bool M>
void ScalarRuleKernel(uint32_t* d, const uint32_t* s, const uint32_t* m, const uint8_t* r, int32_t n,
                      uint32_t opacity) {
    // Starting at pixel 0 covers the whole span.
    ScalarRuleSpan<B, A, M>(d, s, m, r, 0, n, opacity);
}

template <int B, bool A, bool M>
struct ScalarRuleMaker {
    static constexpr RuleSpanKernel kernel = ScalarRuleKernel<B, A, M>;
};
}  // namespace

void ScalarRuleKernels(RuleSpanKernel out[kRuleKernelCount]) { FillRuleKernelTable<ScalarRuleMaker>(out); }

}  // namespace hv
