// The mosaic's picture: square blocks of the averaged colour of a source image.
#include <algorithm>
#include <cstdint>

#include "render/effects.h"
#include "resources/surface.h"

namespace hv {

int MosaicFill(const Surface* source, Surface* target, int32_t n) {
    if (!source || !target || !source->rows || !target->rows || n < 1) return 0;
    // The smaller of both sizes keeps every block inside both images.
    const int32_t w = std::min(source->imageWidth, target->imageWidth);
    const int32_t h = std::min(source->imageHeight, target->imageHeight);
    const uint64_t area = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
    // Division drops the partial block: height 600 with n 7 gives 85 blocks, 595 rows. If n
    // exceeds either size nothing is filled, yet the result is 1.
    for (int32_t by = 0; by < h / n; ++by) {
        for (int32_t bx = 0; bx < w / n; ++bx) {
            // The sums need 64 bits: a block of 5000 x 5000 white pixels adds up to 6,375,000,000
            // per byte.
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int32_t y = by * n; y < by * n + n; ++y) {
                const uint32_t* row = source->rows[y];
                for (int32_t x = bx * n; x < bx * n + n; ++x) {
                    const uint32_t p = row[x];
                    sum[0] += p & 255;
                    sum[1] += (p >> 8) & 255;
                    sum[2] += (p >> 16) & 255;
                    sum[3] += p >> 24;
                }
            }
            const uint32_t colour = static_cast<uint32_t>(sum[0] / area) | static_cast<uint32_t>(sum[1] / area) << 8 |
                                    static_cast<uint32_t>(sum[2] / area) << 16 |
                                    static_cast<uint32_t>(sum[3] / area) << 24;
            // Written only after the whole block has been summed, and blocks do not overlap, so
            // source and target may be the same image.
            for (int32_t y = by * n; y < by * n + n; ++y) std::fill_n(target->rows[y] + bx * n, n, colour);
        }
    }
    return 1;
}

}  // namespace hv
