// The display: the 800 x 600 frame target with its dirty rectangle, the present back-ends, the frame-rate table and
// frame pacing. The render thread draws between FrameBeginDraw and FrameEndDraw and presents with FramePresent, all
// under the scene lock; presenting hands the frame to the host's mailbox, and the main thread shows it.
#pragma once

#include <cstdint>

#include "render/frame_target.h"

namespace hv {

struct Sprite;
struct Surface;

// An off-screen pixel buffer with a row table. Kind 6: 32 bits, height + 2 rows (the two spare rows let a reader one
// row or one pixel past the end stay inside); kind 5: 24 bits, exactly height rows.
struct DibSurface {
    int32_t valid;
    int32_t width, height;
    int32_t imageBytes;      // width x height x bytes per pixel
    int32_t allocatedBytes;  // spare rows included
    int32_t rowsAligned;     // 1 when the image size is a multiple of 4
    uint8_t** rows;          // one pointer per row, spare rows included
    uint8_t kind;            // 5 or 6
    uint8_t* pixels;
    int32_t window;  // the window it is shown in (WindowId)
};

enum DibKind : uint8_t { kDib24 = 5, kDib32 = 6 };

DibSurface* DibSurfaceCreate(int kind, int window, int width, int height);  // zero-filled; null on failure
int DibSurfaceDestroy(DibSurface* surface);                                 // 1, or 0 for an invalid record

// The six routines of the present back-end in use.
struct PresentBackEnd {
    void (*present)();
    void (*getTarget)(int32_t* width, int32_t* height, uint32_t** pixels);
    void (*releaseTarget)();
    void (*stripGetTarget)(int32_t* width, int32_t* height, uint8_t** pixels);
    void (*stripPresent)();
    void (*clear)();
};

constexpr int kFrameRates = 13;
constexpr int kFrameRateIndexDefault = 4;  // 60 frames per second, 16 ms

struct FrameRateTable {
    int32_t frameMs[kFrameRates];         // 1, 2, 4, 8, 16, 20, 25, 33, 50, 100, 200, 250, 500
    double framesPerSecond[kFrameRates];  // 960, 480, 240, 120, 60, 50, 40, 30, 20, 10, 5, 4, 2
};

// Which present routine is in use (the slots hold the routine; this names it for tests and the dirty arithmetic).
enum PresentMode : int32_t {
    kPresentPlain = 0,     // plain copy (windowed and display-mode full screen)
    kPresentQuad = 1,      // textured quad with linear filtering
    kPresentNearest = 2,   // nearest-neighbour software scaler
    kPresentBilinear = 3,  // bilinear software scaler
};

struct DisplayState {
    int32_t valid;
    int32_t touched;           // a frame was drawn since the last present
    uint32_t lastPresentTime;  // host ms after the last pacing
    int32_t frameDepth;        // 32
    uint8_t rateIndex;         // kFrameRateIndexDefault
    DirtyRect dirty;           // right and bottom exclusive for presenting; all -1: empty
    int32_t xScale, yScale;    // 16.16 source step per fit pixel: 800 x 65536 / fit width, 600 x 65536 / fit height
    FrameRateTable rates;
    Surface* GameScreenCapture;                         // null until the first capture
    int32_t textureWidth, textureHeight, textureBytes;  // 800, 600, 1,920,000
    DibSurface* currentTarget;                          // always the frame DIB
    DibSurface* frameDib;
    DibSurface* stripDib;  // only with the control bar
    DibSurface* fitDib;    // the software scalers' output, fit width x fit height
    PresentMode mode;
    PresentBackEnd backEnd;
};

extern DisplayState g_display;

int DisplayInit();      // 1/0; needs the windows (WindowsInit)
int DisplayShutdown();  // 1

// Marks the frame touched and hands out the target (rows of width x 4 bytes) and, when `dirty` is given, the live
// dirty rectangle.
void FrameBeginDraw(int32_t* width, int32_t* height, uint32_t** pixels, DirtyRect** dirty);
void FrameEndDraw();
// The renderer's frame from the display (its link record's `begin`, with FrameEndDraw as `end`): 0 while the display
// is not initialised or has no target.
int DisplayRenderBegin(FrameTarget* target, const DirtyRect** dirty);

// Grows the dirty rectangle by an area. Outside the plain copy the area is first widened by one pixel on each side
// that is not at the screen's edge (the scalers read neighbours); the rectangle itself is never widened again, so
// adding an area twice leaves it as it was. On the main thread it takes the scene lock; other threads hold it.
void DirtyRectAdd(int32_t x, int32_t y, int32_t width, int32_t height);
// The whole screen.
void DirtyRectAddScreen();
// A sprite's projected bounds within its clip rectangle.
void DirtyRectAddSprite(const Sprite* sprite);
// The same arithmetic on any rectangle (for tests and the off-screen code).
void DirtyRectMerge(DirtyRect* rect, int32_t x, int32_t y, int32_t width, int32_t height, int widen);
bool DirtyRectIsEmpty(const DirtyRect& rect);

void FramePresent();  // presents if touched, empties the dirty rectangle, clears touched, paces
// FramePresent without the pacing, for a render thread that paces after it has released the scene lock.
void FramePresentNoPace();
void FramePace();  // waits out the rest of the frame time on the quit and run-state events
double GetFrameRate();
int32_t GetFrameMs();
int SetPresentMode(int full);  // picks the back-end from the full-screen flag and the aspect settings
int DisplayClearAndSnapshot();

// The snapshot the program uses: the last presented 800 x 600 frame (black before the first), copied into *capture
// (made on first use, kind 19, then filled again in place). 0 only when the first capture cannot be made.
int DisplaySnapshotFromPresented(Surface** capture);
// The capture of the last snapshot, or null before the first.
Surface* DisplayGameScreenCapture();

// The software scalers, exactly as presented: they fill the rectangle [left, right) x [top, bottom) of `out` (rows
// of outPitch bytes) from the 800 x 600 frame `rows` (a row table with at least one spare row below the last),
// stepping 16.16 positions by xScale and yScale.
void ScaleNearest(uint8_t* const* rows, uint32_t* out, int32_t outPitch, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t xScale, int32_t yScale);
void ScaleBilinear(uint8_t* const* rows, uint32_t* out, int32_t outPitch, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t xScale, int32_t yScale);

// Maps a logical dirty rectangle (as stored, possibly widened) to the fit target's pixels: undoes the widening, then
// scales by fitWidth / 800 and fitHeight / 600 with rounding and clamps. False when nothing is left.
bool MapDirtyToFit(const DirtyRect& dirty, int32_t fitWidth, int32_t fitHeight, DirtyRect* out);

}  // namespace hv
