// The spiral's picture: every pixel taken from the source turned about the centre by an angle that grows toward it.
#include <cmath>
#include <cstdint>

#include "render/effects.h"
#include "resources/surface.h"

namespace hv {

void SpiralWeights(int32_t width, int32_t height, int32_t centreX, int32_t centreY, int32_t radius, float* weight) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const double dx = c - centreX, dy = r - centreY;
            const double d = std::sqrt(dx * dx + dy * dy);
            weight[static_cast<size_t>(r) * width + c] = d < radius ? static_cast<float>((radius - d) / radius) : 0.0f;
        }
    }
}

int SpiralFill(const Surface* saved, Surface* working, const float* weight, int32_t centreX, int32_t centreY,
               int32_t twist) {
    if (!saved || !working || !saved->rows || !working->rows || !weight) return 0;
    const int32_t w = working->imageWidth, h = working->imageHeight;
    const auto sw = static_cast<float>(saved->imageWidth), sh = static_cast<float>(saved->imageHeight);
    const float turn = static_cast<float>(twist) * 0.256f;  // 256ths of a turn where the weight is 1
    const auto cx = static_cast<float>(centreX), cy = static_cast<float>(centreY);
    for (int32_t r = 0; r < h; ++r) {
        uint32_t* out = working->rows[r];
        const auto dy = static_cast<float>(r - centreY);
        for (int32_t c = 0; c < w; ++c) {
            const auto dx = static_cast<float>(c - centreX);
            const auto phi = static_cast<uint32_t>(static_cast<int32_t>(turn * weight[static_cast<size_t>(r) * w + c]));
            const float cs = g_effectTables.cosine[phi & 255], sn = g_effectTables.sine[phi & 255];
            const float x = cx + dx * cs - dy * sn;
            const float y = cy + dx * sn + dy * cs;
            out[c] = x >= 0.0f && x < sw && y >= 0.0f && y < sh
                         ? saved->rows[static_cast<int32_t>(y)][static_cast<int32_t>(x)]
                         : 0;
        }
    }
    return 1;
}

}  // namespace hv
