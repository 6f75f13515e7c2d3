// Point generators, the in-place blur and the seeded random draw.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/helpers.h"
#include "host/host.h"

namespace hv {

// Computes the points of lines, cubic curves and ellipses, blurs an image in place and draws a
// seeded random number. Each generator returns the count for its whole figure but stores only what
// fits the output, so the same arguments give the same count with or without a buffer. Only the
// random draw touches state outside its arguments, the host's generator.
int Line3DPoints(Point3* out, int capacity, int x0, int y0, int z0, int x1, int y1, int z1) {
    int64_t p[3] = {x0, y0, z0};
    const int64_t e[3] = {x1, y1, z1};
    int64_t d[3], s[3];
    for (int a = 0; a < 3; ++a) {
        d[a] = std::llabs(e[a] - p[a]);
        s[a] = e[a] > p[a] ? 1 : -1;
    }
    int drive = (d[0] >= d[1] && d[0] >= d[2]) ? 0 : (d[1] >= d[2] ? 1 : 2);
    int other[2] = {drive == 0 ? 1 : 0, drive == 2 ? 1 : 2};
    // From (0,0,0) to (4,2,0) x drives and both errors start at -4. The y error reaches 0 on the
    // first and third steps, giving (0,0), (1,1), (2,1), (3,2). The end point itself is not
    // written.
    int64_t err[2] = {-d[drive], -d[drive]};
    if (d[drive] > INT32_MAX) return 0;  // more points than any caller can hold
    const int count = static_cast<int>(d[drive]);
    // Only the points that are written are walked: a caller may ask for the count of a very long line.
    const int written = out ? std::min(count, std::max(capacity, 0)) : 0;
    for (int i = 0; i < written; ++i) {
        out[i] = Point3{int32_t(p[0]), int32_t(p[1]), int32_t(p[2])};
        p[drive] += s[drive];
        for (int k = 0; k < 2; ++k) {
            int a = other[k];
            if (err[k] + 2 * d[a] >= 0) {
                p[a] += s[a];
                err[k] = err[k] + 2 * d[a] - 2 * d[drive];
            } else {
                err[k] += 2 * d[a];
            }
        }
    }
    return count;
}

int BezierPoints(Point3* out, int capacity, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int count) {
    if (count <= 0) return 0;
    const int n = out ? std::min(count, std::max(capacity, 0)) : 0;
    for (int i = 0; i < n; ++i) {
        // t starts at 0 and stays below 1, so the first control point is included and the last is
        // not.
        double t = static_cast<double>(i) / count;
        double u = 1.0 - t;
        double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
        out[i].x = static_cast<int32_t>(x0 * a + x1 * b + x2 * c + x3 * d);
        out[i].y = static_cast<int32_t>(y0 * a + y1 * b + y2 * c + y3 * d);
    }
    return count;
}

int EllipsePoints(int height, int width, Point3* out, int capacity) {
    // The figure is a circle fitted to the shorter side and centred along the longer one: width 9
    // and height 5 give r = 2, cx = 4, cy = 2. A shorter side of 0 or less makes r negative.
    const int r = (std::min(height, width) - 1) >> 1;
    if (r < 0) return 0;
    const int cx = (width > height ? (width - height) >> 1 : 0) + r;
    const int cy = (height > width ? (height - width) >> 1 : 0) + r;
    // Offsets of the eight octant runs, as (sign, axis) of i and rho for x and y.
    struct Run {
        int xi, xr, yi, yr;  // x = xi * i + xr * rho, y = yi * i + yr * rho
    };
    static constexpr Run kRuns[8] = {{0, -1, 1, 0}, {-1, 0, 0, 1}, {1, 0, 0, 1},   {0, 1, 1, 0},
                                     {0, 1, -1, 0}, {1, 0, 0, -1}, {-1, 0, 0, -1}, {0, -1, -1, 0}};
    int written = 0;
    for (const Run& run : kRuns) {
        int64_t i = 0, rho = r, dec = 3 - 2 * int64_t{r};
        while (i <= rho) {
            if (out && written < capacity) {
                out[written].x = static_cast<int32_t>(cx + run.xi * i + run.xr * rho);
                out[written].y = static_cast<int32_t>(cy + run.yi * i + run.yr * rho);
            }
            ++written;
            if (dec >= 0) {
                // rho must drop before dec uses it. For r = 2 each run yields two points, 16 in
                // all, and neighbouring runs can repeat a point where they meet.
                --rho;
                dec -= 4 * rho;
            }
            ++i;
            dec += 4 * i + 2;
        }
    }
    return written;
}

int RandomSeeded(int offset) {
    // The same offset within the same second repeats the same draw.
    host::RandSeed(static_cast<unsigned>(offset) + static_cast<unsigned>(host::UnixSeconds()));
    return host::Rand();
}

int BoxBlur3x3(uint32_t* pixels, int width, int height) {
    if (!pixels || width <= 4 || height <= 4) return 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t n = 0;
            // The window is clipped at the borders, so n is 4 in a corner, 6 along an edge and 9
            // inside.
            for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1); ++yy) {
                for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx) {
                    uint32_t p = pixels[static_cast<size_t>(yy) * width + xx];
                    for (int b = 0; b < 4; ++b) sum[b] += (p >> (8 * b)) & 0xFF;
                    ++n;
                }
            }
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) v |= (sum[b] / n) << (8 * b);
            // Later pixels read this result, so the scan order is part of the outcome.
            pixels[static_cast<size_t>(y) * width + x] = v;
        }
    }
    return 1;
}

}  // namespace hv
