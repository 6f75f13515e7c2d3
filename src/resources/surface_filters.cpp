/*
 * Blurs and recolours a surface in place, and can take either effect back. The first filter saves
 * the untouched pixels in the surface's unfiltered copy, and a restore code moves them back. One
 * copy serves both effects, so undoing one returns to the untouched picture and then applies the
 * other again from its stored code. SurfaceBlur and SurfaceTone keep the codes and the copy; the
 * routines they call change only pixels.
 */
#include "resources/surface_filters.h"

#include <cstring>

#include "resources/core_links.h"
#include "resources/surface.h"

namespace hv {

namespace {

// More passes blur more strongly. 0 marks an unknown code, which SurfaceBlur refuses before
// changing anything.
int BlurPasses(int32_t code) {
    switch (code) {
        case 764: return 1;
        case 376: return 2;
        case 449: return 4;
        case 683: return 8;
        case 381: return 16;
        case 769: return 24;
        case 464: return 32;
        default: return 0;
    }
}

int (*ToneRoutine(int32_t code))(Surface*) {
    switch (code) {
        case 759: return ToneGrey;
        case 370: return ToneWarmGrey;
        case 750: return ToneCoolGrey;
        case 598: return ToneInvert;
        default: return nullptr;
    }
}

// 315 restores through either entry point, 592 only through SurfaceBlur.
bool IsBlurRestore(int32_t code) { return code == 592 || code == 315; }
constexpr int32_t kToneRestore = 315;

// The copy has exactly the surface's layout (widths, heights, spare rows): a restore hands its block back to the
// surface, and every walker steps rows by the surface's buffer width.
bool EnsureCopy(Surface* s) {
    // An existing copy is kept, as the surface may already be filtered. A second blur therefore
    // works on top of the first, while a restore still returns to the untouched picture.
    if (s->unfiltered) return true;
    Surface* copy = SurfaceNew();
    if (copy == nullptr) return false;
    if (!SurfaceAllocPixels(copy, s->bufferWidth, s->bufferHeight) || !SurfaceBuildRows(copy)) {
        SurfaceFree(&copy);
        return false;
    }
    // Includes the two spare rows; the slack after them is already zero from the allocation.
    std::memcpy(copy->pixels, s->pixels, (size_t(s->bufferHeight) + 2) * size_t(s->bufferWidth) * 4);
    // SurfaceAllocPixels set the image size to the buffer size, so the real values are put back.
    copy->imageWidth = s->imageWidth;
    copy->imageHeight = s->imageHeight;
    copy->kind = s->kind;
    s->unfiltered = copy;
    return true;
}

// The surface takes the copy's pixels back; the copy record goes without its pixels.
void TakeBackCopy(Surface* s) {
    Surface* copy = s->unfiltered;
    // The row table must go with the block its entries point into. Sizes need no copying, as
    // EnsureCopy made them equal.
    ResFree(s->rows);
    if (s->pixels) ResFree(reinterpret_cast<uint8_t*>(s->pixels) - s->pixelOffset);
    s->pixels = copy->pixels;
    s->rows = copy->rows;
    s->pixelOffset = copy->pixelOffset;
    // Cleared so that SurfaceFree does not release the block the surface now owns.
    copy->pixels = nullptr;
    copy->rows = nullptr;
    SurfaceFree(&copy);
    s->unfiltered = nullptr;
}

// Averages each inner pixel with its eight neighbours, alpha included. The outermost pixels are
// read but not written; FillBorders replaces them after the last pass.
void BlurPass(Surface* s) {
    const int32_t w = s->bufferWidth, h = s->bufferHeight;
    uint8_t* base = reinterpret_cast<uint8_t*>(s->pixels);
    const size_t pitch = size_t(w) * 4;
    // In place: the left pixel and the row above already hold their new values.
    for (int32_t y = 1; y < h - 1; ++y) {
        uint8_t* row = base + size_t(y) * pitch;
        for (int32_t x = 1; x < w - 1; ++x) {
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const uint8_t* r = row + ptrdiff_t(dy) * ptrdiff_t(pitch);
                    sum += r[(x - 1) * 4 + c] + r[x * 4 + c] + r[(x + 1) * 4 + c];
                }
                // Nine bytes sum to at most 2295, so the result fits. With a single 90 at (1, 1)
                // among zeroes, that pixel becomes 10, and (2, 1), if inner, then averages the 10
                // and becomes 1.
                row[x * 4 + c] = uint8_t(sum / 9);
            }
        }
    }
}

void FillBorders(Surface* s) {
    const int32_t w = s->bufferWidth, h = s->bufferHeight;
    uint32_t* p = s->pixels;
    const size_t W = size_t(w);
    if (h >= 2) {
        // Rows are filled before columns, so in a picture of at least 3 x 3 each corner ends up
        // with the inner pixel diagonal to it.
        for (size_t x = 0; x < W; ++x) p[x] = p[W + x];
        for (size_t x = 0; x < W; ++x) p[size_t(h - 1) * W + x] = p[size_t(h - 2) * W + x];
    }
    if (w >= 2) {
        for (int32_t y = 0; y < h; ++y) {
            uint32_t* row = p + size_t(y) * W;
            row[0] = row[1];
            row[w - 1] = row[w - 2];
        }
    }
}

int ApplyBlur(Surface* s, int passes) {
    // With fewer than three rows there is no inner row to average, so only the borders are filled.
    if (s->bufferHeight >= 3)
        for (int i = 0; i < passes; ++i) BlurPass(s);
    FillBorders(s);
    return 1;
}

}  // namespace

int SurfaceBlur(Surface* surface, int32_t code) {
    if (surface == nullptr || surface->pixels == nullptr) return 0;
    if (IsBlurRestore(code)) {
        if (surface->unfiltered == nullptr) return 0;
        TakeBackCopy(surface);
        surface->blurCode = 0;
        // The tone runs on the restored pixels and makes a new copy first. Its stored code is
        // never a restore code, so the two functions do not call each other endlessly.
        if (surface->toneCode != 0) return SurfaceTone(surface->toneCode, surface);
        return 1;
    }
    const int passes = BlurPasses(code);
    if (passes == 0) return 0;
    surface->blurCode = code;
    if (!EnsureCopy(surface)) return 0;
    return ApplyBlur(surface, passes);
}

// Mirrors SurfaceBlur, but takes its arguments in the opposite order.
int SurfaceTone(int32_t code, Surface* surface) {
    if (surface == nullptr || surface->pixels == nullptr) return 0;
    if (code == kToneRestore) {
        if (surface->unfiltered == nullptr) return 0;
        TakeBackCopy(surface);
        surface->toneCode = 0;
        if (surface->blurCode != 0) return SurfaceBlur(surface, surface->blurCode);
        return 1;
    }
    int (*tone)(Surface*) = ToneRoutine(code);
    if (tone == nullptr) return 0;
    surface->toneCode = code;
    if (!EnsureCopy(surface)) return 0;
    return tone(surface);
}

namespace {

template <typename F>
int EachPixel(Surface* s, F f) {
    if (s == nullptr || s->pixels == nullptr) return 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(s->pixels);
    // Covers the image rows only, not the spare rows, and relies on rows following each other
    // without gaps.
    for (size_t i = 0, n = size_t(s->bufferWidth) * size_t(s->bufferHeight); i < n; ++i, p += 4) f(p);
    return 1;
}

// Clamps where a plain cast would wrap: 253 + 30 = 283 gives 255, not 27.
uint8_t Min255(unsigned v) { return uint8_t(v > 255 ? 255 : v); }

}  // namespace

// Byte order in memory: p[0] blue, p[1] green, p[2] red, p[3] alpha (left alone).
int ToneGrey(Surface* surface) {
    return EachPixel(surface, [](uint8_t* p) {
        // A grey of 128 gives 38 + 75 + 14 = 127, slightly darker because each product is rounded
        // down.
        const uint8_t l = Min255(unsigned(g_greyT77[p[0]]) + g_greyT151[p[1]] + g_greyT28[p[2]]);
        p[0] = p[1] = p[2] = l;
    });
}

int ToneWarmGrey(Surface* surface) {
    return EachPixel(surface, [](uint8_t* p) {
        // The sum is taken before any byte is overwritten. A grey of 128 becomes blue 127, green
        // and red 157.
        const unsigned l = unsigned(g_greyT77[p[0]]) + g_greyT151[p[1]] + g_greyT28[p[2]];
        p[0] = Min255(l);
        p[1] = p[2] = Min255(l + 30);
    });
}

int ToneCoolGrey(Surface* surface) {
    return EachPixel(surface, [](uint8_t* p) {
        // Computes the products directly, so this tone does not depend on GreyTablesInit. A grey
        // of 128 becomes blue 207, green 147, red 127.
        const unsigned l = ((77u * p[0]) >> 8) + ((28u * p[2]) >> 8) + ((151u * p[1]) >> 8);
        p[0] = Min255(l + 80);
        p[1] = Min255(l + 20);
        p[2] = Min255(l);
    });
}

// Its own inverse: 200 becomes 55, and a second run gives 200 again.
int ToneInvert(Surface* surface) {
    return EachPixel(surface, [](uint8_t* p) {
        p[0] = uint8_t(255 - p[0]);
        p[1] = uint8_t(255 - p[1]);
        p[2] = uint8_t(255 - p[2]);
    });
}

}  // namespace hv
