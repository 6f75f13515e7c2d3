// Bilinear texel sampling in plain, SSE2 and AVX2 forms that produce the same samples as SampleBilinear
// (render/span_sampling.h): texel (u >> 16, v >> 16), its right, lower and lower-right neighbours, weighted by the
// fractions' high bytes, each product shifted by 8. Internal to the renderer.
#pragma once

#include <cstdint>

#include "render/span_sampling.h"

namespace hv {

using BilinearSampler = void (*)(const TextureView& t, uint32_t* out, int32_t n, int64_t u, int64_t v, int32_t du,
                                 int32_t dv);

void SampleBilinearSse2(const TextureView& t, uint32_t* out, int32_t n, int64_t u, int64_t v, int32_t du, int32_t dv);
// Null when the processor lacks AVX2.
BilinearSampler Avx2BilinearSampler();
// The sampler of the vector level in force (RenderSetSimdLevel): SampleBilinear at level 0.
BilinearSampler ActiveBilinearSampler();

}  // namespace hv
