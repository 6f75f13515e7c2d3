// Presenting one 800 x 600 frame through the engine's software scalers, beside SDL's own software stretch on the same
// data in the same run. Reports milliseconds per frame; the engine's nearest scaler should not be slower than SDL's.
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
    bool nearestOk = true;
    for (auto [w, h] : {std::pair{1600, 1200}, std::pair{1024, 768}}) {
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
        if (nearest > sdlNearest) nearestOk = false;
        SDL_FreeSurface(dst);
    }
    SDL_FreeSurface(src);
    std::printf("engine nearest %s SDL_SoftStretch\n", nearestOk ? "is not slower than" : "is SLOWER than");
    return nearestOk ? 0 : 1;
}
