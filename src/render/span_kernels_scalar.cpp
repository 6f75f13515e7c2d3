/*
 * Instantiates the plain span loops for each blend, image, mask and opacity combination, with the
 * smooth kernel stored in slot 24.
 */
#include "render/span_kernels.h"

namespace hv {
namespace {
#include "render/span_kernels_scalar.inl"

template <int B, bool A, bool M, bool P>
struct ScalarMaker {
    static constexpr SpanKernel kernel = ScalarKernel<B, A, M, P>;
};
}  // namespace

void ScalarKernels(SpanKernel out[kKernelCount]) {
    FillKernelTable<ScalarMaker>(out);
    out[kKernelSmoothFull] = ScalarSmoothKernel;
}

}  // namespace hv
