// Presenting one 800 x 600 frame through the engine's software scalers, beside SDL's own software stretch on the same
// data in the same run. Reports milliseconds per frame; both engine scalers should be faster than SDL's at every size,
// and a 3840 x 2160 bilinear frame should take under 8 ms.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/display.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MsPerFrame(F&& frame) {
    // Warm up, then run for at least 300 ms.
    for (int i = 0; i < 3; ++i) frame();
    int runs = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        frame();
        ++runs;
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(300));
    return std::chrono::duration<double, std::milli>(now - start).count() / runs;
}

}  // namespace

int main() {
    // The frame with its two spare rows, as the display keeps it.
    std::vector<uint32_t> frame(800 * 602, 0);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            frame[y * 800 + x] = 0xFF000000u | static_cast<uint32_t>((x * 5) & 255) |
                                 (static_cast<uint32_t>((y * 3) & 255) << 8) |
                                 (static_cast<uint32_t>((x ^ y) & 255) << 16);
    std::vector<uint8_t*> rows(602);
    for (int y = 0; y < 602; ++y) rows[y] = reinterpret_cast<uint8_t*>(&frame[static_cast<size_t>(y) * 800]);

    SDL_Surface* src =
        SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), 800, 600, 32, 800 * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!src) {
        std::fprintf(stderr, "SDL surface: %s\n", SDL_GetError());
        return 1;
    }
    std::printf("%-12s %-28s %10s\n", "target", "scaler", "ms/frame");
    bool fasterOk = true, budgetOk = true;
    for (auto [w, h] : {std::pair{1024, 768}, std::pair{1600, 1200}, std::pair{1920, 1080}, std::pair{2560, 1440},
                        std::pair{3840, 2160}}) {
        std::vector<uint32_t> out(static_cast<size_t>(w) * h);
        SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        const int32_t xs = 800 * 65536 / w, ys = 600 * 65536 / h;
        SDL_Rect srcRect{0, 0, 800, 600}, dstRect{0, 0, w, h};
        const double nearest =
            MsPerFrame([&] { hv::ScaleNearest(rows.data(), out.data(), w * 4, 0, 0, w, h, xs, ys); });
        const double bilinear =
            MsPerFrame([&] { hv::ScaleBilinear(rows.data(), out.data(), w * 4, 0, 0, w, h, xs, ys); });
        const double sdlNearest = MsPerFrame([&] { SDL_SoftStretch(src, &srcRect, dst, &dstRect); });
        const double sdlLinear = MsPerFrame([&] { SDL_SoftStretchLinear(src, &srcRect, dst, &dstRect); });
        char target[32];
        std::snprintf(target, sizeof target, "%dx%d", w, h);
        std::printf("%-12s %-28s %10.3f\n", target, "engine nearest", nearest);
        std::printf("%-12s %-28s %10.3f\n", target, "SDL_SoftStretch", sdlNearest);
        std::printf("%-12s %-28s %10.3f\n", target, "engine bilinear", bilinear);
        std::printf("%-12s %-28s %10.3f\n", target, "SDL_SoftStretchLinear", sdlLinear);
        if (nearest > sdlNearest || bilinear > sdlLinear) fasterOk = false;
        if (w == 3840 && bilinear >= 8.0) budgetOk = false;
        SDL_FreeSurface(dst);
    }
    SDL_FreeSurface(src);
    std::printf("engine scalers %s SDL's at every size\n", fasterOk ? "are faster than" : "are NOT all faster than");
    std::printf("3840x2160 bilinear %s 8 ms\n", budgetOk ? "is under" : "is NOT under");
    return fasterOk && budgetOk ? 0 : 1;
}
