// The AVX2 form of the spiral fill, writing the bytes of the plain loop in render/spiral.cpp. Internal to the
// renderer; the plain routine hands its rows here when the vector level allows. (The ripple stays plain: its four
// table lookups a pixel cost as much gathered as loaded one by one.)
#pragma once

#include <cstdint>

namespace hv {

// A source image whose rows lie `stride` pixels apart from `base`.
struct WarpSource {
    const uint32_t* base;
    int32_t stride;
    int32_t width, height;
};

// Spiral rows [0, height) of `rows`, each `width` pixels, from the weights (row-major, width per row).
using SpiralRowsRoutine = void (*)(const WarpSource& source, uint32_t* const* rows, int32_t width, int32_t height,
                                   const float* weight, float turn, int32_t centreX, int32_t centreY);

// Null when the processor lacks AVX2.
SpiralRowsRoutine Avx2SpiralRows();
// The AVX2 routine when the vector level in force is AVX2 and the processor has it, else null.
SpiralRowsRoutine ActiveSpiralRows();
// Whether the image's rows lie a fixed stride apart (the vector fill indexes from the first row).
bool RegularWarpSource(const uint32_t* const* rows, int32_t width, int32_t height, WarpSource* out);

}  // namespace hv
