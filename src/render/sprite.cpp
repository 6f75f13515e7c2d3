#include "render/sprite.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "render/rasteriser.h"
#include "resources/surface.h"

namespace hv {

namespace {

const SpriteGeometry& EmptyGeometry() {
    static const SpriteGeometry* const empty = new SpriteGeometry{};
    return *empty;
}

// Tables of destroyed sprites kept for the next sprites this thread makes. A table whose rows outside its known range
// are empty (as every routine that writes it keeps them) is made empty again by clearing that range alone, where a
// new one costs a pass over all 600 rows.
struct GeometryCache {
    static constexpr int kKept = 4;
    SpriteGeometry* kept[kKept] = {};
    int count = 0;
    ~GeometryCache() {
        for (int i = 0; i < count; ++i) ::operator delete(kept[i]);
    }
};

GeometryCache& Cache() {
    static thread_local GeometryCache cache;
    return cache;
}

SpriteGeometry* NewEmptyGeometry() {
    GeometryCache& cache = Cache();
    if (cache.count > 0) return cache.kept[--cache.count];
    auto* g = static_cast<SpriteGeometry*>(::operator new(sizeof(SpriteGeometry), std::nothrow));
    if (g) std::memcpy(static_cast<void*>(g), &EmptyGeometry(), sizeof(SpriteGeometry));
    return g;
}

// Empties a table again and keeps it, or frees it when its rows are not known or the cache is full.
void ReleaseGeometry(SpriteGeometry* g) {
    if (!g) return;
    ForgetDeferredEdgeTable(g);
    GeometryCache& cache = Cache();
    const bool known = g->spanRowsKnown == 1 && g->spanFirst >= 0 && g->spanLimit <= kSpanRows;
    if (!known || cache.count == GeometryCache::kKept) {
        delete g;
        return;
    }
    const SpriteGeometry& empty = EmptyGeometry();
    const int32_t first = g->spanFirst, limit = g->spanLimit;
    std::memcpy(static_cast<void*>(g), &empty, offsetof(SpriteGeometry, spans));  // the row range with the header
    for (int32_t r = first; r < limit; ++r) g->spans[r] = SpanRow{};
    cache.kept[cache.count++] = g;
}

}  // namespace

Sprite* SpriteAlloc() {
    Sprite* sprite = new (std::nothrow) Sprite{};
    if (!sprite) return nullptr;
    sprite->geometry = NewEmptyGeometry();
    if (!sprite->geometry) {
        delete sprite;
        return nullptr;
    }
    sprite->ownsImage = 1;
    sprite->x = sprite->y = 0;
    sprite->opacity = 255;
    sprite->destroy = SpriteDestroy;
    SpriteSetDrawMode(sprite, kDrawModeAlpha);
    return sprite;
}

namespace {

// The rows of the span table that may hold a span, as a draw reads them.
void PrefetchSpanRows(const SpriteGeometry* g) {
    int32_t first = 0, limit = 0;
    SpanRowRange(*g, &first, &limit);
    if (limit <= first) return;
    constexpr int kLine = 64;
    auto range = [](const void* begin, const void* end) {
        const auto* p = static_cast<const char*>(begin);
        const auto* e = static_cast<const char*>(end);
        for (; p < e; p += kLine) __builtin_prefetch(p);
        __builtin_prefetch(e - 1);
    };
    range(g->spans + first, g->spans + limit);
}

}  // namespace

void SpritePrefetchDraw(const Sprite* sprite) {
    if (!sprite || !sprite->geometry) return;
    PrefetchSpanRows(sprite->geometry);
    const Surface* image = sprite->image;
    if (!image || !image->pixels || image->bufferWidth <= 0 || image->bufferHeight <= 0) return;
    // A one-colour plane is drawn from its first pixel alone.
    // A filled image is read in order when it is looked at for one colour (sampled only if it has more).
    if (image->kind == kSurfaceKindFilledOpaque || image->kind == kSurfaceKindFilledAlpha) {
        __builtin_prefetch(image->pixels);
        return;
    }
    constexpr int64_t kMaxPixels = 16384;
    const int64_t pixels = static_cast<int64_t>(image->bufferHeight + 2) * image->bufferWidth;
    if (pixels > kMaxPixels) return;
    for (int64_t i = 0; i < pixels; i += 16) __builtin_prefetch(image->pixels + i);
    // The draw compares the image rows of the row table with the pixel block.
    if (image->rows) {
        for (int32_t r = 0; r < image->bufferHeight; r += 8) __builtin_prefetch(image->rows + r);
    }
}

int SpriteDestroy(Sprite** slot) {
    if (!slot || !*slot) return 0;
    Sprite* sprite = *slot;
    if (sprite->image && sprite->ownsImage) {
        if (sprite->image->destroy) sprite->image->destroy(&sprite->image);
        else SurfaceFree(&sprite->image);
    }
    ReleaseGeometry(sprite->geometry);
    delete sprite;
    *slot = nullptr;
    return 1;
}

namespace {

// A sprite over `image` (owned or shared) with a quad of the image's shown size; on failure the sprite goes, and the
// image with it only when owned.
Sprite* WrapImage(Sprite* sprite, Surface* image, int owns) {
    sprite->ownsImage = owns;
    sprite->image = image;
    if (!image || !QuadInit(sprite->geometry, image->imageHeight, image->imageWidth)) {
        SpriteDestroy(&sprite);
        return nullptr;
    }
    return sprite;
}

}  // namespace

Sprite* SpriteFromFile(const char* name) {
    Sprite* sprite = SpriteAlloc();
    if (!sprite) return nullptr;
    return WrapImage(sprite, SurfaceLoad(name), 1);
}

Sprite* SpriteNewSurface(int32_t width, int32_t height, uint32_t colour, int alpha) {
    Sprite* sprite = SpriteAlloc();
    if (!sprite) return nullptr;
    return WrapImage(sprite, SurfaceCreateFilled(width, height, colour, alpha), 1);
}

Sprite* SpriteFromSurface(Surface* image) {
    if (!image) return nullptr;
    Sprite* sprite = SpriteAlloc();
    if (!sprite) return nullptr;
    return WrapImage(sprite, image, 0);
}

Sprite* SpriteFromSurfaceRect(Surface* image, const int32_t corners[4][3], int32_t width, int32_t height) {
    if (!image || !corners) return nullptr;
    Sprite* sprite = SpriteAlloc();
    if (!sprite) return nullptr;
    sprite->ownsImage = 0;
    sprite->image = image;
    SpriteGeometry* g = sprite->geometry;
    QuadInit(g, height, width);
    for (int i = 0; i < 4; ++i) {
        g->texU[i] = static_cast<int16_t>(corners[i][0]);
        g->texV[i] = static_cast<int16_t>(corners[i][1]);
    }
    g->vertexCount = 4;
    return sprite;
}

Sprite* SpriteFromSurfaceTriangle(Surface* image, int32_t height, int32_t width, const int32_t points[3][3]) {
    if (!image || !points) return nullptr;
    Sprite* sprite = SpriteAlloc();
    if (!sprite) return nullptr;
    sprite->ownsImage = 0;
    sprite->image = image;
    SpriteGeometry* g = sprite->geometry;
    QuadInit(g, height, width);
    for (int i = 0; i < 3; ++i) {
        g->texU[i] = static_cast<int16_t>(points[i][0]);
        g->texV[i] = static_cast<int16_t>(points[i][1]);
    }
    const double hw = width >> 1, hh = height >> 1;
    const Vertex3 upperLeft{-hw, hh, 0}, upperRight{hw, hh, 0}, lowerRight{hw, -hh, 0}, lowerLeft{-hw, -hh, 0};
    const int16_t* u = g->texU;
    const int16_t* v = g->texV;
    if (u[0] == u[2] && v[0] == v[1]) {
        g->vertices[0] = upperLeft, g->vertices[1] = upperRight, g->vertices[2] = lowerLeft;
    } else if (u[0] == u[1]) {
        g->vertices[0] = upperRight, g->vertices[1] = lowerRight, g->vertices[2] = lowerLeft;
    } else if (u[0] == u[2] && v[1] == v[2]) {
        g->vertices[0] = upperLeft, g->vertices[1] = lowerRight, g->vertices[2] = lowerLeft;
    } else {
        g->vertices[0] = upperLeft, g->vertices[1] = upperRight, g->vertices[2] = lowerRight;
    }
    g->vertexCount = 3;
    return sprite;
}

int BlitGlyphAlpha(Surface* destination, const Surface* source, int32_t x, int32_t y) {
    if (!destination || !source || !destination->rows || !source->rows) return 0;
    const int32_t dw = destination->bufferWidth, dh = destination->bufferHeight;
    const int32_t sw = source->bufferWidth, sh = source->bufferHeight;
    if (dw < sw && dh < sh) return 0;
    if (x >= dw || y >= dh) return 0;
    const int32_t firstRow = y > 0 ? y : 0;
    const int32_t width = x + sw > dw ? dw - x : sw;
    const int32_t height = firstRow + sh > dh ? dh - firstRow : sh;
    // Columns left of 0 would lie before the row; they are dropped.
    const int32_t firstColumn = x < 0 ? -x : 0;
    for (int32_t j = 0; j < height; ++j) {
        const uint32_t* src = source->rows[j];
        uint32_t* dst = destination->rows[firstRow + j];
        for (int32_t i = firstColumn; i < width; ++i)
            if (src[i] >> 24) dst[x + i] = src[i];
    }
    return 1;
}

namespace {
GlyphImageSource g_glyphSource;
}

void SetGlyphImageSource(const GlyphImageSource& source) { g_glyphSource = source; }

Sprite* SpriteFromGlyph(uint32_t code, const TextStyle* style) {
    if (!style || !g_glyphSource.render) return nullptr;
    Sprite* sprite = SpriteAlloc();
    if (!sprite) return nullptr;
    if (Surface* shared = g_glyphSource.cached ? g_glyphSource.cached(style, code) : nullptr) {
        sprite->ownsImage = 0;
        sprite->image = shared;
        return sprite;
    }
    sprite->image = g_glyphSource.render(style, code);
    if (!sprite->image) {
        SpriteDestroy(&sprite);
        return nullptr;
    }
    return sprite;
}

}  // namespace hv
