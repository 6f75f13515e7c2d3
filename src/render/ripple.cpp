// The ripple's picture: every pixel taken from along the line to the centre, displaced by a sine of its distance.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/effects.h"
#include "resources/surface.h"

namespace hv {

void RippleTables(int32_t width, int32_t height, int32_t centreX, int32_t centreY, float* distance, uint8_t* angle) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const double dx = centreX - c, dy = centreY - r;
            const size_t at = static_cast<size_t>(r) * width + c;
            distance[at] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            angle[at] = static_cast<uint8_t>(static_cast<int32_t>(std::atan2(-dy, dx) * 40.74366543152521 + 256));
        }
    }
}

int RippleFill(const Surface* saved, Surface* working, const float* distance, const uint8_t* angle, int32_t phase,
               int32_t frequency, int32_t amplitude) {
    if (!saved || !working || !saved->rows || !working->rows || !distance || !angle) return 0;
    const int32_t w = working->imageWidth, h = working->imageHeight;
    for (int32_t r = 0; r < h; ++r) std::memset(working->rows[r], 0, static_cast<size_t>(w) * 4);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const size_t at = static_cast<size_t>(r) * w + c;
            const double wave = (static_cast<double>(distance[at]) - phase) * frequency;
            const auto index = static_cast<uint32_t>(static_cast<int64_t>(wave)) & 255;
            const float t = g_effectTables.sine[index] * static_cast<float>(amplitude);
            const int32_t col = static_cast<int32_t>(g_effectTables.cosine[angle[at]] * t + static_cast<float>(c));
            const int32_t row = static_cast<int32_t>(static_cast<float>(r) - g_effectTables.sine[angle[at]] * t);
            if (col >= 0 && col < saved->imageWidth && row >= 0 && row < saved->imageHeight)
                working->rows[r][c] = saved->rows[row][col];
        }
    }
    return 1;
}

}  // namespace hv
