/*
 * Makes, fills, copies and frees surfaces, and scales the frame target down into screen captures.
 * A surface is built in a fixed order: SurfaceNew gives the empty record, AllocPixelBlock attaches
 * the pixels and sizes, and SurfaceBuildRows derives the row table from both. A maker that fails
 * part way passes the partial record to SurfaceFree and returns null. Captures reach the display
 * only through g_resourcesLinks, so they fail until that record has been filled.
 */
#include "resources/surface.h"

#include <algorithm>
#include <cstring>

#include "core/screen.h"
#include "resources/core_links.h"
#include "resources/resources_links.h"

namespace hv {

// All zero until GreyTablesInit runs; ToneGrey would turn a picture black before that.
uint8_t g_greyT77[256];
uint8_t g_greyT151[256];
uint8_t g_greyT28[256];

namespace {

// Fills surface pixels from the frame target with nearest sampling (16.16 steps, integer division).
int SampleFrame(Surface* s, const uint8_t* frame, int pitch) {
    // Both sizes must be at least 1, which the callers check. Rounding the step down keeps the
    // last sample inside the frame: for a width of 320 the step is 163840 (2.5), so x = 3 reads
    // column 7 and x = 319 reads column 797.
    const uint32_t stepX = (uint32_t(kScreenWidth) << 16) / uint32_t(s->bufferWidth);
    const uint32_t stepY = (uint32_t(kScreenHeight) << 16) / uint32_t(s->bufferHeight);
    for (int y = 0; y < s->bufferHeight; ++y) {
        // Rows advance by the frame's own pitch, which may be larger than its visible width.
        const uint8_t* src = frame + size_t((uint32_t(y) * stepY) >> 16) * size_t(pitch);
        uint32_t* dst = s->pixels + size_t(y) * size_t(s->bufferWidth);
        for (int x = 0; x < s->bufferWidth; ++x) {
            const uint8_t* p = src + size_t((uint32_t(x) * stepX) >> 16) * 4;
            // The frame's fourth byte is ignored and alpha forced to 255, so a capture is opaque
            // whatever the target holds there.
            dst[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return 1;
}

// Fills an existing surface from the rows of another surface with the same nearest sampling over its size.
void SampleSurface(Surface* s, const Surface* from) {
    // The source may be smaller than the surface; the step then falls below 1.0 and pixels repeat.
    // From 400 to 800 columns it is 0x8000, so x = 0 and x = 1 both read column 0.
    const uint32_t stepX = (uint32_t(from->bufferWidth) << 16) / uint32_t(s->bufferWidth);
    const uint32_t stepY = (uint32_t(from->bufferHeight) << 16) / uint32_t(s->bufferHeight);
    for (int y = 0; y < s->bufferHeight; ++y) {
        const uint32_t* src = from->pixels + size_t((uint32_t(y) * stepY) >> 16) * size_t(from->bufferWidth);
        uint32_t* dst = s->pixels + size_t(y) * size_t(s->bufferWidth);
        for (int x = 0; x < s->bufferWidth; ++x) dst[x] = src[(uint32_t(x) * stepX) >> 16] | 0xFF000000u;
    }
}

// Overwrites the pixels of a surface whose size the caller has already checked; on 0 they are
// unchanged.
int CaptureInto(Surface* s) {
    if (g_resourcesLinks.frameTargetGet == nullptr) return 0;
    // Drawing comes before the frame is fetched, so that the pixels sampled below include it.
    if (g_resourcesLinks.drawDisplayedNodes && !(g_resourcesLinks.runState && g_resourcesLinks.runState() == 514))
        g_resourcesLinks.drawDisplayedNodes();
    int pitch = 0;
    const uint8_t* frame = g_resourcesLinks.frameTargetGet(&pitch);
    // A shorter pitch would let the sampler run past the end of a row. A frame that was handed out
    // is released on this path too; a null one is not.
    if (frame == nullptr || pitch < kScreenWidth * 4) {
        if (frame && g_resourcesLinks.frameTargetRelease) g_resourcesLinks.frameTargetRelease();
        return 0;
    }
    SampleFrame(s, frame, pitch);
    if (g_resourcesLinks.frameTargetRelease) g_resourcesLinks.frameTargetRelease();
    return 1;
}

Surface* NewCapture(int32_t width, int32_t height) {
    Surface* s = SurfaceNew();
    if (s == nullptr) return nullptr;
    if (!SurfaceAllocPixels(s, width, height) || !SurfaceBuildRows(s)) {
        SurfaceFree(&s);
        return nullptr;
    }
    s->kind = kSurfaceKindScreenCapture;
    return s;
}

}  // namespace

// Value-initialised, so each routine starts out null.
ResourcesLinks g_resourcesLinks{};

Surface* SurfaceNew() {
    // No constructor runs here: the zero fields come from the zeroed block, and a member given a
    // nonzero default would not receive it.
    auto* s = static_cast<Surface*>(ResAlloc(sizeof(Surface)));
    if (s == nullptr) return nullptr;
    s->destroy = SurfaceFree;
    return s;
}

namespace {

// The pixel block of SurfaceAllocPixels; zeroed, or left for a caller that writes all ResBlockSize(bytes) of it.
int AllocPixelBlock(Surface* surface, int32_t width, int32_t height, bool zeroed) {
    // A surface that already has pixels is refused, since replacing the pointer would leak the old
    // block.
    if (surface == nullptr || surface->pixels != nullptr) return 0;
    if (width < 1 || height < 1 || width > kSurfaceMaxDimension || height > kSurfaceMaxDimension) return 0;
    // Multiplied in 64 bits. Both sides can be within their limit and still fail here: 8192 x 8192
    // is exactly the maximum, 16384 x 16384 is four times it.
    if (int64_t(width) * height > kSurfaceMaxPixels) return 0;
    // For 800 x 600 this is 602 * 800 * 4 + 64 = 1926464 bytes.
    const size_t bytes = size_t(height + 2) * size_t(width) * 4 + kSurfaceSlackBytes;
    auto* pixels = static_cast<uint32_t*>(zeroed ? ResAlloc(bytes) : ResAllocUninit(bytes));
    if (pixels == nullptr) return 0;
    // The record is written only once the block exists, so a failure leaves the surface as it was.
    surface->pixels = pixels;
    surface->pixelOffset = 0;
    surface->bufferWidth = surface->imageWidth = width;
    surface->bufferHeight = surface->imageHeight = height;
    return 1;
}

}  // namespace

int SurfaceAllocPixels(Surface* surface, int32_t width, int32_t height) {
    return AllocPixelBlock(surface, width, height, true);
}

// The record and any unfiltered copy stay; SurfaceAllocPixels can then give the record a new
// block.
void SurfaceDropPixels(Surface* surface) {
    if (surface == nullptr) return;
    ResFree(surface->rows);
    // pixelOffset counts bytes, hence the byte pointer: the block must be freed from its start,
    // not from the first pixel.
    if (surface->pixels) ResFree(reinterpret_cast<uint8_t*>(surface->pixels) - surface->pixelOffset);
    surface->rows = nullptr;
    surface->pixels = nullptr;
    surface->pixelOffset = 0;
    surface->bufferWidth = surface->bufferHeight = surface->imageWidth = surface->imageHeight = 0;
    surface->kind = 0;
}

int SurfaceBuildRows(Surface* surface) {
    if (surface == nullptr || surface->pixels == nullptr || surface->rows != nullptr || surface->bufferHeight < 1)
        return 0;
    const size_t count = size_t(surface->bufferHeight) * 4;
    auto** rows = static_cast<uint32_t**>(ResAlloc(count * sizeof(uint32_t*)));
    if (rows == nullptr) return 0;
    const size_t w = size_t(surface->bufferWidth);
    // This is the second spare row, not the one directly below the image. With a height of 600 the
    // table has 2400 entries, and entries 600 to 2399 all point to row 601.
    uint32_t* spare = surface->pixels + size_t(surface->bufferHeight + 1) * w;
    for (size_t y = 0; y < count; ++y) rows[y] = y < size_t(surface->bufferHeight) ? surface->pixels + y * w : spare;
    surface->rows = rows;
    return 1;
}

int SurfaceFree(Surface** surface) {
    if (surface == nullptr || *surface == nullptr) return 0;
    Surface* s = *surface;
    // The copy is detached first and destroyed through its own routine, which for a copy made by
    // SurfaceNew is this function again.
    if (s->unfiltered) {
        Surface* copy = s->unfiltered;
        s->unfiltered = nullptr;
        if (copy->destroy) copy->destroy(&copy);
        else SurfaceFree(&copy);
    }
    ResFree(s->rows);
    if (s->pixels) ResFree(reinterpret_cast<uint8_t*>(s->pixels) - s->pixelOffset);
    ResFree(s);
    *surface = nullptr;
    return 1;
}

Surface* SurfaceCreateFilled(int32_t width, int32_t height, uint32_t colour, int alpha) {
    // The width is tested before rounding so that adding 3 cannot overflow; the upper limit on
    // height is left to AllocPixelBlock.
    if (width <= 0 || height <= 0 || width > kSurfaceMaxDimension) return nullptr;
    // 801 becomes 804. The limit of 16384 is itself a multiple of 4, so rounding never passes it.
    // The image width takes the rounded value as well.
    const int32_t w = (width + 3) & ~3;
    Surface* s = SurfaceNew();
    if (s == nullptr) return nullptr;
    colour &= 0xFFFFFFu;
    alpha &= 0xFF;
    // A coloured plane writes its block once: the colour over every row and the spare rows, zeroes after them.
    const bool coloured = colour != 0 || alpha != 0;
    if (!AllocPixelBlock(s, w, height, !coloured)) {
        SurfaceFree(&s);
        return nullptr;
    }
    if (coloured) {
        const uint32_t word = uint32_t(alpha) << 24 | colour;
        const size_t count = size_t(height + 2) * size_t(w);
        // The first pixels written one by one, the rest copied from those already written in doubling runs: the
        // library's copy writes wider stores than a loop built for every processor.
        size_t done = std::min<size_t>(count, 64);
        std::fill_n(s->pixels, done, word);
        while (done < count) {
            // A run is never longer than the part already written, so memcpy's ranges do not
            // overlap. For 100 x 100 there are 10200 pixels: 64 doubles up to 8192, then a last
            // run of 2008.
            const size_t run = std::min(done, count - done);
            std::memcpy(s->pixels + done, s->pixels, run * 4);
            done += run;
        }
        // The size must match the one AllocPixelBlock asked for, because the uninitialised block
        // has to be cleared up to its rounded end.
        const size_t block = ResBlockSize(count * 4 + kSurfaceSlackBytes);
        std::memset(s->pixels + count, 0, block - count * 4);
    }
    s->kind = alpha == 255 ? kSurfaceKindFilledOpaque : kSurfaceKindFilledAlpha;
    if (!SurfaceBuildRows(s)) {
        SurfaceFree(&s);
        return nullptr;
    }
    return s;
}

int SurfaceBlit(Surface* destination, const Surface* source, int32_t x, int32_t y) {
    if (destination == nullptr || source == nullptr || destination->pixels == nullptr || source->pixels == nullptr)
        return 0;
    // Only a source larger in both directions is refused; one larger in a single direction is
    // clipped.
    if (destination->bufferWidth < source->bufferWidth && destination->bufferHeight < source->bufferHeight) return 0;
    // Negative positions are refused, so clipping is needed only at the right and bottom edges. At
    // x = 700 in an 800-wide destination, a 200-wide source copies 100 columns.
    if (x < 0 || y < 0 || x >= destination->bufferWidth || y >= destination->bufferHeight) return 0;
    int32_t rows =
        source->bufferHeight < destination->bufferHeight - y ? source->bufferHeight : destination->bufferHeight - y;
    int32_t cols =
        source->bufferWidth < destination->bufferWidth - x ? source->bufferWidth : destination->bufferWidth - x;
    for (int32_t i = 0; i < rows; ++i) {
        uint32_t* d = destination->pixels + size_t(y + i) * size_t(destination->bufferWidth) + size_t(x);
        const uint32_t* s = source->pixels + size_t(i) * size_t(source->bufferWidth);
        std::memcpy(d, s, size_t(cols) * 4);
    }
    return 1;
}

int GreyTablesInit() {
    // The weights add up to 256, but each product is rounded down by itself, so white gives 76 +
    // 150 + 27 = 253 and a sum of three entries never exceeds that.
    for (int i = 0; i < 256; ++i) {
        g_greyT77[i] = uint8_t((77 * i) >> 8);
        g_greyT151[i] = uint8_t((151 * i) >> 8);
        g_greyT28[i] = uint8_t((28 * i) >> 8);
    }
    return 1;
}

Surface* SurfaceCaptureScreen(int32_t width, int32_t height) {
    // A capture is never larger than the frame, so it is only ever scaled down or copied one to
    // one.
    if (width < 1 || width > kScreenWidth || height < 1 || height > kScreenHeight) return nullptr;
    Surface* s = NewCapture(width, height);
    if (s == nullptr) return nullptr;
    if (!CaptureInto(s)) {
        SurfaceFree(&s);
        return nullptr;
    }
    return s;
}

// Reuses the existing block and row table, so pointers into them stay valid.
int SurfaceRecaptureScreen(Surface* surface) {
    if (surface == nullptr || surface->pixels == nullptr || surface->bufferWidth < 1 || surface->bufferHeight < 1 ||
        surface->bufferWidth > kScreenWidth || surface->bufferHeight > kScreenHeight)
        return 0;
    return CaptureInto(surface);
}

Surface* SurfaceFromGameCapture(int32_t width, int32_t height) {
    if (width < 1 || width > kScreenWidth || height < 1 || height > kScreenHeight) return nullptr;
    const Surface* capture = g_resourcesLinks.gameScreenCapture ? g_resourcesLinks.gameScreenCapture() : nullptr;
    if (capture == nullptr || capture->pixels == nullptr || capture->bufferWidth < 1 || capture->bufferHeight < 1)
        return nullptr;
    // The result has its own pixels and is independent of the capture it was sampled from.
    Surface* s = NewCapture(width, height);
    if (s == nullptr) return nullptr;
    SampleSurface(s, capture);
    return s;
}

Surface* SurfaceGameScreenCapture() {
    return g_resourcesLinks.gameScreenCapture ? g_resourcesLinks.gameScreenCapture() : nullptr;
}

}  // namespace hv
