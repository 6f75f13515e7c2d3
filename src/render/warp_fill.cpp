// The choice between the plain spiral and ripple fills and their AVX2 forms.
#include "render/warp_fill.h"

#include "render/rasteriser.h"

namespace hv {

SpiralRowsRoutine ActiveSpiralRows() {
    static const SpiralRowsRoutine avx2 = Avx2SpiralRows();
    return RenderSimdLevel() >= 2 ? avx2 : nullptr;
}

RippleRowsRoutine ActiveRippleRows() {
    static const RippleRowsRoutine avx2 = Avx2RippleRows();
    return RenderSimdLevel() >= 2 ? avx2 : nullptr;
}

bool RegularWarpSource(const uint32_t* const* rows, int32_t width, int32_t height, WarpSource* out) {
    if (!rows || width < 1 || height < 1 || !rows[0]) return false;
    const int64_t stride = height > 1 ? rows[1] - rows[0] : width;
    // Offsets are 32-bit lanes: the whole image must lie within them.
    if (stride < width || stride * height > (int64_t{1} << 30)) return false;
    for (int32_t y = 1; y < height; ++y)
        if (rows[y] != rows[0] + stride * y) return false;
    *out = WarpSource{rows[0], static_cast<int32_t>(stride), width, height};
    return true;
}

}  // namespace hv
