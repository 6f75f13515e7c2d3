// The spiral's picture: every pixel taken from the source turned about the centre by an angle that grows toward it.
#include <cmath>
#include <cstdint>

#include "render/effects.h"
#include "render/warp_fill.h"
#include "resources/surface.h"

namespace hv {

namespace {
#include "render/warp_fill_pixels.inl"
}  // namespace

// The weight falls linearly from 1 at the centre to 0 at the radius: with radius 100, a pixel 25
// away gets 0.75. A radius of 0 or less never reaches the division, since no distance is below it.
void SpiralWeights(int32_t width, int32_t height, int32_t centreX, int32_t centreY, int32_t radius, float* weight) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const double dx = c - centreX, dy = r - centreY;
            const double d = std::sqrt(dx * dx + dy * dy);
            weight[static_cast<size_t>(r) * width + c] = d < radius ? static_cast<float>((radius - d) / radius) : 0.0f;
        }
    }
}

// The weights are read with the working image's width as their row length, so they must be built
// for that size. The two surfaces must not share pixels, or later reads would pick up turned ones.
int SpiralFill(const Surface* saved, Surface* working, const float* weight, int32_t centreX, int32_t centreY,
               int32_t twist) {
    if (!saved || !working || !saved->rows || !working->rows || !weight) return 0;
    const int32_t w = working->imageWidth, h = working->imageHeight;
    // A twist of 1000 gives 256, one whole turn.
    const float turn = static_cast<float>(twist) * 0.256f;  // 256ths of a turn where the weight is 1
    WarpSource source{};
    const SpiralRowsRoutine vector = ActiveSpiralRows();
    if (vector && RegularWarpSource(saved->rows, saved->imageWidth, saved->imageHeight, &source)) {
        vector(source, working->rows, w, h, weight, turn, centreX, centreY);
        return 1;
    }
    const auto sw = static_cast<float>(saved->imageWidth), sh = static_cast<float>(saved->imageHeight);
    for (int32_t r = 0; r < h; ++r) {
        uint32_t* out = working->rows[r];
        const float* weightRow = weight + static_cast<size_t>(r) * w;
        for (int32_t c = 0; c < w; ++c) {
            int32_t x, y;
            // x and y are read only when SpiralSource accepts the position; otherwise the pixel
            // becomes 0.
            out[c] = SpiralSource(c, r, weightRow[c], turn, centreX, centreY, sw, sh, &x, &y) ? saved->rows[y][x] : 0;
        }
    }
    return 1;
}

}  // namespace hv
