/*
 * Reads texels by a plain stepping loop and selects the vector form.
 */
#include "render/texel_gather.h"

#include "render/rasteriser.h"

namespace hv {

void ScalarTexelGather(const uint32_t* base, int32_t width, uint32_t* out, int32_t n, int32_t u, int32_t v, int32_t du,
                       int32_t dv) {
    int64_t pu = u, pv = v;
    for (int32_t k = 0; k < n; ++k, pu += du, pv += dv) out[k] = base[(pv >> 16) * width + (pu >> 16)];
}

TexelGather ActiveTexelGather() {
    // The processor is asked once; the vector level is read afresh each call.
    static const TexelGather avx2 = Avx2TexelGather();
    return RenderSimdLevel() >= 2 ? avx2 : nullptr;
}

}  // namespace hv
