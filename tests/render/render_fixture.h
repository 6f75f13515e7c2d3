// Shared helpers of the renderer tests: deterministic surfaces, a bound 800 x 600 frame and a frame hash.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"

namespace hv::test {

// Surface whose pixel block is exactly (height + 2) rows plus the documented slack and nothing more, so that the
// address sanitizer sees any read past it. Freed with SurfaceFree's conventions replaced by FreeExactSurface.
inline int FreeExactSurface(Surface** slot) {
    if (!slot || !*slot) return 0;
    std::free((*slot)->pixels);
    std::free((*slot)->rows);
    delete *slot;
    *slot = nullptr;
    return 1;
}

inline Surface* MakeSurface(int32_t width, int32_t height, int16_t kind) {
    auto* s = new Surface{};
    s->kind = kind;
    s->bufferWidth = s->imageWidth = width;
    s->bufferHeight = s->imageHeight = height;
    const size_t bytes = static_cast<size_t>(height + 2) * width * 4 + kSurfaceSlackBytes;
    s->pixels = static_cast<uint32_t*>(std::calloc(1, bytes));
    s->rows = static_cast<uint32_t**>(std::malloc(sizeof(uint32_t*) * 4 * height));
    for (int32_t y = 0; y < 4 * height; ++y)
        s->rows[y] = s->pixels + static_cast<size_t>(y < height ? y : height + 1) * width;
    s->destroy = FreeExactSurface;
    return s;
}

// A surface filled by f(x, y) -> pixel.
template <class F>
Surface* MakeSurfaceFrom(int32_t width, int32_t height, int16_t kind, F f) {
    Surface* s = MakeSurface(width, height, kind);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) s->rows[y][x] = f(x, y);
    return s;
}

inline uint32_t Px(int b, int g, int r, int a) {
    return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(a) << 24;
}

inline uint64_t Fnv1a(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// An 800 x 600 frame bound as the renderer's target, with a dirty rectangle covering the whole screen.
struct BoundFrame {
    std::vector<uint32_t> pixels;
    FrameTarget target;
    DirtyRect dirty{0, 0, 799, 599};
    int32_t touched = 0;
    RenderLinks saved{};

    explicit BoundFrame(uint32_t fill = 0) : pixels(800 * 600, fill) {
        target = FrameTarget{pixels.data(), 3200, 800, 600};
        saved = g_renderLinks;
        RenderBindFrame(&target, &dirty, &touched);
        RenderTablesInit();
    }
    ~BoundFrame() { g_renderLinks = saved; }
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * 800 + x]; }
    void Fill(uint32_t p) { std::fill(pixels.begin(), pixels.end(), p); }
    uint64_t Hash() const { return Fnv1a(pixels.data(), pixels.size() * 4); }
};

// A sprite over a shared surface, placed at (x, y) and projected without a camera; the clip is the whole screen.
struct PlacedSprite {
    SpriteClip clip{0, 0, 3200, 600};
    Sprite* sprite = nullptr;
    PlacedSprite(Surface* image, int32_t x, int32_t y, uint32_t mode = kDrawModeAlpha, uint8_t opacity = 255) {
        sprite = SpriteFromSurface(image);
        sprite->clip = &clip;
        sprite->x = x;
        sprite->y = y;
        sprite->opacity = opacity;
        if (mode == kDrawModeAlphaSmooth) sprite->drawMode |= kDrawModeSmoothBit;
        SpriteSetDrawMode(sprite, mode);
        Project();
    }
    void Project() { SpriteTransformProject(nullptr, sprite->geometry, 800, 600, sprite->x, sprite->y); }
    ~PlacedSprite() { SpriteDestroy(&sprite); }
    PlacedSprite(const PlacedSprite&) = delete;
    PlacedSprite& operator=(const PlacedSprite&) = delete;
};

}  // namespace hv::test
