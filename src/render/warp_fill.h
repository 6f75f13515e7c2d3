// AVX2 forms of the spiral and ripple fills, writing the bytes of the plain loops in render/spiral.cpp and
// render/ripple.cpp. Internal to the renderer; the plain routines hand their rows here when the vector level allows.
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
// Ripple rows [0, height) of `rows`: every pixel written, 0 where the source lies outside.
using RippleRowsRoutine = void (*)(const WarpSource& source, uint32_t* const* rows, int32_t width, int32_t height,
                                   const float* distance, const uint8_t* angle, int32_t phase, int32_t frequency,
                                   int32_t amplitude);

// Null when the processor lacks AVX2.
SpiralRowsRoutine Avx2SpiralRows();
RippleRowsRoutine Avx2RippleRows();
// The AVX2 routines when the vector level in force is AVX2 and the processor has it, else null.
SpiralRowsRoutine ActiveSpiralRows();
RippleRowsRoutine ActiveRippleRows();
// Whether the image's rows lie a fixed stride apart (the vector fills index from the first row).
bool RegularWarpSource(const uint32_t* const* rows, int32_t width, int32_t height, WarpSource* out);

}  // namespace hv
