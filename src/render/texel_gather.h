// Nearest texels of a span whose every position lies inside the image, read with the processor's gather where it
// has one. Internal to the renderer.
#pragma once

#include <cstdint>

namespace hv {

// out[k] = base[(v_k >> 16) * width + (u_k >> 16)] for u_k = u + k * du, v_k = v + k * dv, k in [0, n). The caller
// guarantees every u_k in [0, width << 16) and every v_k in [0, rows << 16) of an image of at most 2^26 pixels, so
// 32-bit arithmetic gives the same indices as 64-bit.
using TexelGather = void (*)(const uint32_t* base, int32_t width, uint32_t* out, int32_t n, int32_t u, int32_t v,
                             int32_t du, int32_t dv);

// The plain loop, the reference of the vector forms.
void ScalarTexelGather(const uint32_t* base, int32_t width, uint32_t* out, int32_t n, int32_t u, int32_t v, int32_t du,
                       int32_t dv);
// The AVX2 form, or null when the processor lacks AVX2.
TexelGather Avx2TexelGather();
// The form the span routines use at the vector level in force: null (their own loops) below AVX2.
TexelGather ActiveTexelGather();

}  // namespace hv
