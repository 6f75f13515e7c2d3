// The ripple's picture: every pixel taken from along the line to the centre, displaced by a sine of its distance.
#include <cmath>
#include <cstdint>

#include "render/effects.h"
#include "render/warp_fill.h"
#include "resources/surface.h"

namespace hv {

namespace {
#include "render/warp_fill_pixels.inl"
}  // namespace

// Both tables are row-major with width * height entries. RippleFill indexes them with the working
// image's width, so that width must equal the one used here.
void RippleTables(int32_t width, int32_t height, int32_t centreX, int32_t centreY, float* distance, uint8_t* angle) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const double dx = centreX - c, dy = centreY - r;
            const size_t at = static_cast<size_t>(r) * width + c;
            distance[at] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            // The factor is 256 / (2 * pi), so a full turn is 256 steps; adding 256 keeps the
            // value positive before truncation, and the byte cast wraps it. With dx = 2 and dy = 1
            // the sum is about 237.1, stored as 237.
            angle[at] = static_cast<uint8_t>(static_cast<int32_t>(std::atan2(-dy, dx) * 40.74366543152521 + 256));
        }
    }
}

int RippleFill(const Surface* saved, Surface* working, const float* distance, const uint8_t* angle, int32_t phase,
               int32_t frequency, int32_t amplitude) {
    if (!saved || !working || !saved->rows || !working->rows || !distance || !angle) return 0;
    const int32_t w = working->imageWidth, h = working->imageHeight;
    WarpSource source{};
    const RippleRowsRoutine vector = ActiveRippleRows();
    // The vector routine runs only if the saved rows pass this check; otherwise the loop below
    // follows the row pointers.
    if (vector && RegularWarpSource(saved->rows, saved->imageWidth, saved->imageHeight, &source)) {
        vector(source, working->rows, w, h, distance, angle, phase, frequency, amplitude);
        return 1;
    }
    for (int32_t r = 0; r < h; ++r) {
        uint32_t* out = working->rows[r];
        for (int32_t c = 0; c < w; ++c) {
            const size_t at = static_cast<size_t>(r) * w + c;
            int32_t x, y;
            // x and y are read only when RippleSource returns true.
            out[c] = RippleSource(c, r, distance[at], angle[at], phase, frequency, amplitude, saved->imageWidth,
                                  saved->imageHeight, &x, &y)
                         ? saved->rows[y][x]
                         : 0;
        }
    }
    return 1;
}

}  // namespace hv
