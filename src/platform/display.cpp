// The display state, the frame target and its dirty rectangle, the present back-ends and frame pacing.
#include "platform/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/engine_state.h"
#include "core/screen.h"
#include "core/threads.h"
#include "host/video.h"
#include "platform/control_bar.h"
#include "platform/cursor.h"
#include "platform/platform_links.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "render/sprite_geometry.h"
#include "resources/surface.h"

namespace hv {

// Owns the 32-bit frame that drawing code writes into, remembers which part of it changed, and
// hands that part to the host at the end of a frame. Drawing starts with FrameBeginDraw or
// DisplayRenderBegin, which mark the frame as touched and expose its pixels and live dirty
// rectangle. FramePresent then calls the presenter held in g_display.backEnd, draws the control
// bar, empties the rectangle and waits out the frame time. SetPresentMode chooses the presenter,
// and the mode it stores also decides whether changed areas are recorded one pixel wider.
// DisplayInit has to succeed first, and it needs the windows to be ready.
DisplayState g_display;

namespace {

// The two tables share one index, but neither is computed from the other: entry 4 pairs 16 ms with
// 60 frames a second, although 1000 / 60 is 16.67. A rate added to one needs its partner in the
// other.
constexpr int32_t kFrameMsTable[kFrameRates] = {1, 2, 4, 8, 16, 20, 25, 33, 50, 100, 200, 250, 500};
constexpr double kFpsTable[kFrameRates] = {960, 480, 240, 120, 60, 50, 40, 30, 20, 10, 5, 4, 2};

// Empty is four times -1, not four zeros; DirtyRectMerge reads -1 as an edge not yet set.
void EmptyDirty(DirtyRect* r) { *r = DirtyRect{-1, -1, -1, -1}; }

// Writes the clamped values back, as every presenter does first.
void ClampDirty(DirtyRect* r) {
    // The stored area may reach past the screen, because merging does not clamp its edges to it.
    // An area wholly beyond the right edge comes out with left greater than right.
    r->left = std::max(r->left, 0);
    r->top = std::max(r->top, 0);
    r->right = std::min(r->right, kScreenWidth);
    r->bottom = std::min(r->bottom, kScreenHeight);
}

// The area a presenter copies: the span routines also draw the column `right` and the row `bottom`.
host::HostRect InclusiveArea(const DirtyRect& r) {
    // The host's rectangle ends before its right and bottom, so an area of 10 to 20 becomes 10 to
    // 21, while one that already ends at the screen edge stays there.
    return host::HostRect{r.left, r.top, std::min(r.right + 1, kScreenWidth), std::min(r.bottom + 1, kScreenHeight)};
}

// Describes the frame without copying it. The frame surface must exist, which the presenters check
// before they call this.
host::FrameHandOff BaseHandOff(const DirtyRect& r, host::PresentKind kind) {
    host::FrameHandOff f;
    DibSurface* dib = g_display.frameDib;
    f.pixels = reinterpret_cast<const uint32_t*>(dib->pixels);
    f.pitch = dib->width * 4;
    f.width = dib->width;
    f.height = dib->height;
    f.dirty = InclusiveArea(r);
    f.kind = kind;
    return f;
}

// With no surface this gives a size of 0 x 0 and null pixels, which DisplayRenderBegin turns into
// a refusal to draw.
void GetFrameTarget(int32_t* width, int32_t* height, uint32_t** pixels) {
    DibSurface* dib = g_display.frameDib;
    *width = dib ? dib->width : 0;
    *height = dib ? dib->height : 0;
    *pixels = dib ? reinterpret_cast<uint32_t*>(dib->pixels) : nullptr;
}

// The frame is ordinary memory, so there is nothing to unlock; the function just fills the slot
// that FrameEndDraw calls.
void ReleaseNothing() {}

void StripGetTarget(int32_t* width, int32_t* height, uint8_t** pixels) {
    DibSurface* dib = g_display.stripDib;
    *width = dib ? dib->width : 0;
    *height = dib ? dib->height : 0;
    *pixels = dib ? dib->pixels : nullptr;
}

// The strip goes to the host as it stands, at its place along the bottom of the picture, then is cleared for the
// next drawing.
void StripPresent() {
    DibSurface* dib = g_display.stripDib;
    if (!dib) return;
    // Rows are packed with no padding, so the pitch is 460 * 3 = 1380 bytes.
    host::HandOffStrip(dib->pixels, dib->width * 3, dib->width, dib->height, kStripOriginX, kStripOriginY);
    std::memset(dib->pixels, 0, static_cast<size_t>(dib->imageBytes));
}

void ClearTarget() {
    DibSurface* dib = g_display.currentTarget;
    if (dib) std::memset(dib->pixels, 0, static_cast<size_t>(dib->imageBytes));
}

// The clamped edges stay in g_display.dirty until FramePresentNoPace empties it, after the
// presenter has returned.
void PresentPlain() {
    DirtyRect& r = g_display.dirty;
    if (DirtyRectIsEmpty(r) || !g_display.frameDib) return;
    ClampDirty(&r);
    host::HandOffFrame(BaseHandOff(r, host::PresentKind::PlainCopy));
}

void PresentQuad() {
    DirtyRect& r = g_display.dirty;
    if (DirtyRectIsEmpty(r) || !g_display.frameDib) return;
    ClampDirty(&r);
    // Has to follow the clamp, which can leave an off-screen area with its edges crossed.
    if (r.left >= r.right || r.top >= r.bottom) return;
    host::HandOffFrame(BaseHandOff(r, host::PresentKind::TexturedQuad));
}

// Scales just the changed part of the frame into the fit surface, then hands over both pictures,
// each with its own changed area. Nothing is sent when that area maps to no output pixel.
void PresentScaled(bool bilinear) {
    DirtyRect& r = g_display.dirty;
    DibSurface* fit = g_display.fitDib;
    if (DirtyRectIsEmpty(r) || !g_display.frameDib || !fit) return;
    ClampDirty(&r);
    DirtyRect mapped;
    if (bilinear) {
        // The bilinear output next to a changed pixel reads it as a neighbour, so the one-pixel widening is kept for
        // the mapping instead of being undone (undoing it would leave stale pixels along the area's edges).
        if (r.left >= r.right || r.top >= r.bottom) return;
        // Cancels the shrinking in MapDirtyToFit. A change from 100 to 200 is stored as 99 to 201,
        // becomes 98 to 202 here and is mapped as 99 to 201; the nearest presenter maps 100 to
        // 200.
        DirtyRect widened = r;
        if (widened.left > 0) --widened.left;
        if (widened.top > 0) --widened.top;
        if (widened.right < kScreenWidth) ++widened.right;
        if (widened.bottom < kScreenHeight) ++widened.bottom;
        if (!MapDirtyToFit(widened, fit->width, fit->height, &mapped)) return;
    } else if (!MapDirtyToFit(r, fit->width, fit->height, &mapped)) {
        return;
    }
    auto scale = bilinear ? ScaleBilinear : ScaleNearest;
    scale(g_display.frameDib->rows, reinterpret_cast<uint32_t*>(fit->pixels), fit->width * 4, mapped.left, mapped.top,
          mapped.right, mapped.bottom, g_display.xScale, g_display.yScale);
    // The plain dirty area stays in frame coordinates, while scaledDirty below is in pixels of the
    // fit surface.
    host::FrameHandOff f = BaseHandOff(r, host::PresentKind::Prescaled);
    f.scaled = reinterpret_cast<const uint32_t*>(fit->pixels);
    f.scaledPitch = fit->width * 4;
    f.scaledWidth = fit->width;
    f.scaledHeight = fit->height;
    f.scaledDirty = host::HostRect{mapped.left, mapped.top, mapped.right, mapped.bottom};
    host::HandOffFrame(f);
}

void PresentNearest() { PresentScaled(false); }
void PresentBilinear() { PresentScaled(true); }

// Fills every slot, so SetPresentMode need only replace the presenter and the mode afterwards.
void SetPlainSlots() {
    g_display.backEnd.present = PresentPlain;
    g_display.backEnd.getTarget = GetFrameTarget;
    g_display.backEnd.releaseTarget = ReleaseNothing;
    g_display.backEnd.stripGetTarget = StripGetTarget;
    g_display.backEnd.stripPresent = StripPresent;
    g_display.backEnd.clear = ClearTarget;
    g_display.mode = kPresentPlain;
}

}  // namespace

// Returns 0 when there is nothing to draw into. The rectangle handed out is the live one, not a
// copy, so areas added later show through it.
int DisplayRenderBegin(FrameTarget* target, const DirtyRect** dirty) {
    if (!g_display.valid) return 0;  // before DisplayInit and after DisplayShutdown nothing is drawn
    int32_t w = 0, h = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* live = nullptr;
    FrameBeginDraw(&w, &h, &pixels, &live);
    if (!pixels) return 0;
    target->pixels = pixels;
    target->pitch = w * 4;
    target->width = w;
    target->height = h;
    if (dirty) *dirty = live;
    return 1;
}

DibSurface* DibSurfaceCreate(int kind, int window, int width, int height) {
    // The size limit also keeps the byte counts within 32 bits: 16384 x 16384 x 4 is 2^30, and the
    // two extra rows add just 131072.
    if ((kind != kDib24 && kind != kDib32) || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    auto* s = new (std::nothrow) DibSurface{};
    if (!s) return nullptr;
    const int bpp = kind == kDib32 ? 4 : 3;
    // A 32-bit surface gets two more zeroed rows below the picture, with row pointers of their
    // own, so reading rows[height] or rows[height + 1] stays inside the allocation. imageBytes
    // leaves them out, so the clears do not cover them.
    const int rowCount = kind == kDib32 ? height + 2 : height;
    const size_t rowBytes = static_cast<size_t>(width) * bpp;
    s->width = width;
    s->height = height;
    s->kind = static_cast<uint8_t>(kind);
    s->window = window;
    s->imageBytes = static_cast<int32_t>(rowBytes * height);
    s->allocatedBytes = static_cast<int32_t>(rowBytes * rowCount);
    // Tests the size of the whole image, not of one row: 460 x 30 at 3 bytes is 41400, which
    // divides by 4.
    s->rowsAligned = s->imageBytes % 4 == 0 ? 1 : 0;
    s->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(s->allocatedBytes), 1));
    s->rows = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(rowCount), sizeof(uint8_t*)));
    // Either allocation may have failed; freeing a null pointer does nothing, so one path serves
    // both.
    if (!s->pixels || !s->rows) {
        std::free(s->pixels);
        std::free(s->rows);
        delete s;
        return nullptr;
    }
    for (int y = 0; y < rowCount; ++y) s->rows[y] = s->pixels + rowBytes * y;
    s->valid = 1;
    return s;
}

// Null is accepted and gives 0, which lets DisplayInit clean up without knowing which surface
// failed. The caller's pointer is left as it was and must not be used again.
int DibSurfaceDestroy(DibSurface* s) {
    if (!s || !s->valid) return 0;
    std::free(s->pixels);
    std::free(s->rows);
    delete s;
    return 1;
}

bool DirtyRectIsEmpty(const DirtyRect& r) { return r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1; }

// Grows the rectangle to the union of both areas, storing right and bottom as x + width and y +
// height. Merging x 10, y 20, 30 x 40 into an empty rectangle with widening gives 9, 19, 41, 61.
// Widening stops at the screen edges.
void DirtyRectMerge(DirtyRect* r, int32_t x, int32_t y, int32_t width, int32_t height, int widen) {
    int32_t left = x, top = y, right = x + width, bottom = y + height;
    if (widen) {
        if (left > 0) --left;
        if (top > 0) --top;
        if (right < kScreenWidth) ++right;
        if (bottom < kScreenHeight) ++bottom;
    }
    if (r->left == -1 || left < r->left) r->left = left;
    if (r->top == -1 || top < r->top) r->top = top;
    if (r->right == -1 || right > r->right) r->right = right;
    if (r->bottom == -1 || bottom > r->bottom) r->bottom = bottom;
}

void DirtyRectAdd(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The render thread reads the rectangle while it draws under the scene lock; the main thread's handlers take the
    // same lock before they touch it (script threads already hold it).
    const bool lock = host::IsMainThread();
    if (lock) LockAcquire(SceneLock);
    // Outside plain mode the area is stored a pixel larger on each side; MapDirtyToFit takes that
    // pixel off again for the scaled presenters.
    DirtyRectMerge(&g_display.dirty, x, y, width, height, g_display.mode != kPresentPlain);
    if (lock) LockRelease(SceneLock);
}

void DirtyRectAddScreen() { DirtyRectAdd(0, 0, kScreenWidth, kScreenHeight); }

// Adds the bounding box of the sprite's screen corners, cut to its clip or, without one, to the
// screen. A rotated sprite therefore marks more than it covers.
void DirtyRectAddSprite(const Sprite* sprite) {
    if (!sprite || !sprite->geometry) return;
    const SpriteGeometry* g = sprite->geometry;
    int32_t clipL = 0, clipT = 0, clipR = kScreenWidth, clipB = kScreenHeight;
    if (sprite->clip) {
        // The clip's horizontal values count bytes of a 32-bit row: left4 = 400 and width4 = 800
        // mean columns 100 to 300.
        clipL = sprite->clip->left4 / 4;
        clipT = sprite->clip->top;
        clipR = clipL + sprite->clip->width4 / 4;
        clipB = clipT + sprite->clip->height;
    }
    // A triangle fills just three corners; any other count is read as four.
    const int n = g->vertexCount == 3 ? 3 : 4;
    int32_t minX = g->screenX[0], maxX = g->screenX[0], minY = g->screenY[0], maxY = g->screenY[0];
    for (int i = 1; i < n; ++i) {
        minX = std::min<int32_t>(minX, g->screenX[i]);
        maxX = std::max<int32_t>(maxX, g->screenX[i]);
        minY = std::min<int32_t>(minY, g->screenY[i]);
        maxY = std::max<int32_t>(maxY, g->screenY[i]);
    }
    const int32_t left = std::max(minX, clipL), top = std::max(minY, clipT);
    const int32_t right = std::min(maxX, clipR), bottom = std::min(maxY, clipB);
    // A sprite wholly outside its clip adds nothing (its bounds would be an inverted rectangle).
    if (right < left || bottom < top) return;
    // Equal edges get this far and give a width or height of 0. That still matters, since the
    // presenters also copy the column at right and the row at bottom.
    DirtyRectAdd(left, top, right - left, bottom - top);
}

// Converts a frame area to fit-surface pixels: removes the one-pixel widening, scales, rounds to
// nearest and clamps. With a fit width of 1600 for a screen of 800, 99 to 201 becomes 100 to 200
// and then 200 to 400. On false, out is left unwritten.
bool MapDirtyToFit(const DirtyRect& in, int32_t fitWidth, int32_t fitHeight, DirtyRect* out) {
    DirtyRect r = in;
    if (r.left >= r.right || r.top >= r.bottom) return false;
    // Edges lying on the screen border are not moved, because DirtyRectMerge did not widen them
    // either.
    if (r.top > 0) ++r.top;
    if (r.left > 0) ++r.left;
    if (r.bottom < kScreenHeight) --r.bottom;
    if (r.right < kScreenWidth) --r.right;
    // An area two pixels wide vanishes here: 10 to 12 becomes 11 to 11.
    if (r.left >= r.right || r.top >= r.bottom) return false;
    int32_t right = static_cast<int32_t>(static_cast<double>(fitWidth) * r.right / kScreenWidth + 0.5);
    int32_t bottom = static_cast<int32_t>(static_cast<double>(fitHeight) * r.bottom / kScreenHeight + 0.5);
    const int32_t top = std::max(0, static_cast<int32_t>(static_cast<double>(fitHeight) * r.top / kScreenHeight + 0.5));
    const int32_t left = std::max(0, static_cast<int32_t>(static_cast<double>(fitWidth) * r.left / kScreenWidth + 0.5));
    right = std::min(right, fitWidth);
    bottom = std::min(bottom, fitHeight);
    // Scaling down can round a thin area away: at half size, 101 to 102 maps to 51 and 51.
    if (left >= right || top >= bottom) return false;
    *out = DirtyRect{left, top, right, bottom};
    return true;
}

// Builds the surfaces, timing and scale factors, then presents one black frame. A failed
// allocation frees what was made and resets the state, so valid stays unset. Calling it again
// while valid shuts the old display down first.
int DisplayInit() {
    if (!g_windows.windowsReady) return 0;
    if (g_display.valid) DisplayShutdown();
    g_display = DisplayState{};
    EmptyDirty(&g_display.dirty);
    g_display.frameDepth = 32;
    SetPlainSlots();

    // An empty fit rectangle makes the fit surface fail below, which also keeps the scale
    // divisions further down from dividing by zero.
    const int32_t fitW = g_windows.fitRect.right - g_windows.fitRect.left;
    const int32_t fitH = g_windows.fitRect.bottom - g_windows.fitRect.top;
    g_display.frameDib = DibSurfaceCreate(kDib32, kMainWindow, kScreenWidth, kScreenHeight);
    g_display.fitDib = DibSurfaceCreate(kDib32, kMainWindow, fitW, fitH);
    if (!g_display.frameDib || !g_display.fitDib) {
        DibSurfaceDestroy(g_display.frameDib);
        DibSurfaceDestroy(g_display.fitDib);
        g_display = DisplayState{};
        return 0;
    }
    // The strip is optional: without its window stripDib stays null, and the strip functions and
    // FramePresentNoPace check for that.
    if (g_windows.stripWindow != kNoWindow) {
        g_display.stripDib = DibSurfaceCreate(kDib24, kStripWindow, 460, 30);
        if (!g_display.stripDib) {
            DibSurfaceDestroy(g_display.frameDib);
            DibSurfaceDestroy(g_display.fitDib);
            g_display = DisplayState{};
            return 0;
        }
    }

    std::memcpy(g_display.rates.frameMs, kFrameMsTable, sizeof kFrameMsTable);
    std::memcpy(g_display.rates.framesPerSecond, kFpsTable, sizeof kFpsTable);
    g_display.rateIndex = kFrameRateIndexDefault;
    // Starts the clock now, so the first FramePace measures from here.
    g_display.lastPresentTime = host::NowMs();

    // Linear filtering is what the host's renderer offers for the textured quad; it is always there.
    g_display.textureWidth = kScreenWidth;
    g_display.textureHeight = kScreenHeight;
    g_display.textureBytes = kScreenWidth * kScreenHeight * 4;
    // Lets SetPresentMode accept aspect mode 1, which it otherwise refuses.
    g_engine.direct3DUsable = 1;

    g_display.currentTarget = g_display.frameDib;
    // Source pixels per output pixel in 16.16: a screen of 800 on a fit width of 1600 gives 32768,
    // half a source pixel a step.
    g_display.xScale = static_cast<int32_t>(static_cast<int64_t>(kScreenWidth) * 65536 / fitW);
    g_display.yScale = static_cast<int32_t>(static_cast<int64_t>(kScreenHeight) * 65536 / fitH);

    g_display.backEnd.clear();
    DirtyRectMerge(&g_display.dirty, 0, 0, kScreenWidth, kScreenHeight, 0);
    // Set by hand because nothing has called FrameBeginDraw yet, and FramePresent skips an
    // untouched frame. valid comes last, so DisplayRenderBegin refuses until this first frame is
    // out.
    g_display.touched = 1;
    FramePresent();
    g_display.valid = 1;
    return 1;
}

// Frees the surfaces and the screen capture, so pointers from DisplayGameScreenCapture or
// FrameBeginDraw are dead afterwards. A second call does nothing and returns 1.
int DisplayShutdown() {
    if (!g_display.valid) return 1;
    DibSurfaceDestroy(g_display.frameDib);
    if (g_display.stripDib) host::WithdrawStrip();  // the bar goes with its target
    DibSurfaceDestroy(g_display.stripDib);
    DibSurfaceDestroy(g_display.fitDib);
    SurfaceFree(&g_display.GameScreenCapture);
    g_display = DisplayState{};
    EmptyDirty(&g_display.dirty);
    return 1;
}

// Marks the frame as touched, without which the next present hands over nothing. Drawing alone is
// not enough: the changed area must also be added to the rectangle.
void FrameBeginDraw(int32_t* width, int32_t* height, uint32_t** pixels, DirtyRect** dirty) {
    g_display.touched = 1;
    if (g_display.backEnd.getTarget) {
        g_display.backEnd.getTarget(width, height, pixels);
    } else {
        *width = *height = 0;
        *pixels = nullptr;
    }
    if (dirty) *dirty = &g_display.dirty;
}

void FrameEndDraw() {
    if (g_display.backEnd.releaseTarget) g_display.backEnd.releaseTarget();
}

void FramePresentNoPace() {
    if (g_display.touched && g_display.backEnd.present) g_display.backEnd.present();
    // The control bar is drawn once after every presented frame.
    if (g_display.touched && g_controlBar.enabled && g_display.stripDib) ControlBarDraw();
    // Emptied even when the frame was not touched, so an area added without FrameBeginDraw is
    // dropped here.
    EmptyDirty(&g_display.dirty);
    g_display.touched = 0;
}

void FramePresent() {
    FramePresentNoPace();
    FramePace();
}

// Waits for what is left of the frame time since the last call ended. At 16 ms and a speed factor
// of 2 a frame lasts 8 ms; if 3 have passed, it waits 5.
void FramePace() {
    const double factor = GetSpeedFactor();
    // An index past the table falls back to entry 4, which is 16 ms.
    const double frameMs = g_display.rates.frameMs[g_display.rateIndex < kFrameRates ? g_display.rateIndex : 4];
    // Unsigned subtraction stays right when the millisecond counter wraps round.
    const uint32_t elapsed = host::NowMs() - g_display.lastPresentTime;
    const double rest = (factor > 0 ? frameMs / factor : frameMs) - static_cast<double>(elapsed);
    const int32_t wait = static_cast<int32_t>(rest);
    // The quit event is never reset: the engine wait ends at once while the quit flag is set.
    if (wait > 0) WaitEngineEvents(kWaitQuit | kWaitRunState, nullptr, static_cast<uint32_t>(wait));
    // Read after the wait, so a late frame is not made up for by shortening the next ones.
    g_display.lastPresentTime = host::NowMs();
}

// Before DisplayInit the copied rates are not filled in, so the default comes from the constant
// table. GetFrameMs does the same.
double GetFrameRate() {
    const int i = g_display.rateIndex < kFrameRates ? g_display.rateIndex : kFrameRateIndexDefault;
    return g_display.valid ? g_display.rates.framesPerSecond[i] : kFpsTable[kFrameRateIndexDefault];
}

int32_t GetFrameMs() {
    const int i = g_display.rateIndex < kFrameRates ? g_display.rateIndex : kFrameRateIndexDefault;
    return g_display.valid ? g_display.rates.frameMs[i] : kFrameMsTable[kFrameRateIndexDefault];
}

// Selects the presenter from the aspect mode. Windowed display, aspect mode 0 and unknown modes
// all end in the plain copy. It marks nothing dirty, so a caller that needs a full redraw has to
// add the screen itself.
int SetPresentMode(int full) {
    const int32_t kind = g_engine.aspectMode;
    // Hardware interpolation that cannot be had leaves the back-end as it was.
    if (full && kind == 1 && !g_engine.direct3DUsable) return 0;
    SetPlainSlots();
    if (full && kind != 0) {
        switch (kind) {
            case 1:
                g_display.backEnd.present = PresentQuad;
                g_display.mode = kPresentQuad;
                break;
            case 2:
                g_display.backEnd.present = PresentNearest;
                g_display.mode = kPresentNearest;
                break;
            case 3:
                g_display.backEnd.present = PresentBilinear;
                g_display.mode = kPresentBilinear;
                break;
            default: break;
        }
    }
    g_display.currentTarget = g_display.frameDib;
    return 1;
}

// Fills *capture with the last presented frame, making the surface when it is null. A surface
// passed in is reused without a size check, so it must hold a full screen. On failure *capture
// stays null.
int DisplaySnapshotFromPresented(Surface** capture) {
    if (capture == nullptr) return 0;
    Surface* s = *capture;
    if (s == nullptr) {
        s = SurfaceNew();
        if (s == nullptr) return 0;
        if (!SurfaceAllocPixels(s, kScreenWidth, kScreenHeight) || !SurfaceBuildRows(s)) {
            SurfaceFree(&s);
            return 0;
        }
        s->kind = kSurfaceKindScreenCapture;
        *capture = s;
    }
    // The frame as the player saw it; before the first present the screen was black.
    std::basic_string<uint32_t> frame;
    int w = 0, h = 0;
    // A frame of any other size counts as none, and the capture is filled with opaque black.
    const bool presented = host::LastPresentedFrame(&frame, &w, &h) && w == kScreenWidth && h == kScreenHeight &&
                           frame.size() >= size_t(kScreenWidth) * kScreenHeight;
    for (int y = 0; y < kScreenHeight; ++y) {
        uint32_t* row = s->pixels + size_t(y) * kScreenWidth;
        for (int x = 0; x < kScreenWidth; ++x)
            row[x] = 0xFF000000u | (presented ? frame[size_t(y) * kScreenWidth + x] : 0u);
    }
    return 1;
}

// Lends the pointer; the display keeps ownership and frees it at shutdown.
Surface* DisplayGameScreenCapture() { return g_display.GameScreenCapture; }

// Clears the target's memory without adding a dirty area or presenting. With no snapshot function
// linked, the clear alone counts as success.
int DisplayClearAndSnapshot() {
    if (g_display.backEnd.clear) g_display.backEnd.clear();
    if (!g_platformLinks.snapshotGameScreen) return 1;
    return g_platformLinks.snapshotGameScreen(&g_display.GameScreenCapture);
}

}  // namespace hv
