// The engine's 32-bit image: every picture a sprite draws, every screen capture and thumbnail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

struct Surface;

// Destroys a surface and clears the caller's pointer; 1, or 0 for null.
using SurfaceDestroyRoutine = int (*)(Surface** surface);

// Kind words. Bit 0x100: the alpha byte is meaningful. Bit 0x10: made by the engine at run time, with no file of its own
// (node saves write such surfaces as raw images).
inline constexpr int16_t kSurfaceKindAlphaBit = 0x100;
inline constexpr int16_t kSurfaceKindGeneratedBit = 0x10;
inline constexpr int16_t kSurfaceKindJpeg = 1;
inline constexpr int16_t kSurfaceKindBmp = 2;
// One-colour opaque plane: alpha-blend draw routines fill its spans with pixel 0 without sampling.
inline constexpr int16_t kSurfaceKindFilledOpaque = 4;
// Opaque surface that started as a filled plane and then received varied content: sampled normally.
inline constexpr int16_t kSurfaceKindOpaqueSampled = 5;
inline constexpr int16_t kSurfaceKindScreenCapture = 19;
inline constexpr int16_t kSurfaceKindPng = 257;
inline constexpr int16_t kSurfaceKindFilledAlpha = 259;
// Movie frames (filled in by the movie code).
inline constexpr int16_t kSurfaceKindMovieFrame = 22;
inline constexpr int16_t kSurfaceKindMovieFrameAlpha = 278;

// Zeroed bytes that every pixel allocation made by this module has after its last spare row: 64 bytes (16 pixels),
// so a bilinear sampler that reads pixel x + 1 of the last pixel of the last spare row stays inside the allocation.
// (Allocations are rounded up to whole 64-byte blocks on top of this.)
inline constexpr int kSurfaceSlackBytes = 64;

// Pixels are 4 bytes each, blue, green, red, alpha in memory order, i.e. 0xAARRGGBB read as a little-endian word.
// The pixel block holds bufferHeight + 2 rows of bufferWidth pixels (pitch 4 * bufferWidth bytes); the two spare rows
// below the image are zero unless a routine writes them (the blur does), followed by kSurfaceSlackBytes of zeroes.
struct Surface {
    void* owner = nullptr;  // null when made here; kept for the owner that takes the surface
    int16_t kind = 0;
    int32_t bufferWidth = 0;   // pixels per row of the pixel block
    int32_t bufferHeight = 0;  // rows of image data (not counting the two spare rows)
    int32_t imageWidth = 0;    // what sprites show; equal to bufferWidth for every kind made by the loaders
    int32_t imageHeight = 0;
    int32_t blurCode = 0;  // keyword code of the blur in force, 0 none
    int32_t toneCode = 0;  // keyword code of the tone in force, 0 none
    int32_t pixelOffset =
        0;  // bytes from the start of the pixel allocation to the first pixel (0 for every maker here)
    uint32_t* pixels = nullptr;
    // 4 * bufferHeight row pointers: entry y < bufferHeight is row y, every other entry is spare row bufferHeight + 1,
    // so a reader that steps past the last row reads the spare row.
    uint32_t** rows = nullptr;
    SurfaceDestroyRoutine destroy = nullptr;  // SurfaceFree
    Surface* unfiltered = nullptr;            // copy kept while a blur or tone is in force, else null
    // The row table, pixel block and size a draw last found laid out row after row (rows[y] == pixels + y x
    // bufferWidth), so the draws after it need not look again: row tables are never rewritten once built. Kept by
    // the renderer's thread.
    struct PackedRowsSeen {
        const void* rows = nullptr;
        const void* pixels = nullptr;
        int32_t width = 0, height = 0;
    };
    mutable PackedRowsSeen packedRowsSeen{};
};

// Size limits on any image width and height read from a file or asked for: both at least 1 and at most this, so that
// (height + 2) * width * 4 plus the slack fits comfortably in 32 bits signed.
inline constexpr int32_t kSurfaceMaxDimension = 16384;
// And at most this many pixels (256 MiB of pixels), so a small damaged file cannot ask for an absurd allocation.
inline constexpr int64_t kSurfaceMaxPixels = int64_t(1) << 26;

// Empty surface: every field zero, destroy routine set; null when out of memory.
Surface* SurfaceNew();
// Builds the row table; 0 when there are no pixels or the table already exists.
int SurfaceBuildRows(Surface* surface);
// Destroys the unfiltered copy, the row table, the pixels and the record, and clears *surface. 0 for null.
int SurfaceFree(Surface** surface);
// Allocates a zeroed pixel block of (height + 2) rows of width pixels plus the slack and sets both widths and heights;
// 0 when the sizes are out of range or memory runs out. The surface must have no pixels yet.
int SurfaceAllocPixels(Surface* surface, int32_t width, int32_t height);
// Frees the pixels and the row table and zeroes the sizes, leaving an empty surface (a decoder that gives up).
void SurfaceDropPixels(Surface* surface);

// Width rounded up to a multiple of 4; colour 0xRRGGBB; kind 4 for alpha 255, else 259. Null for width/height <= 0.
Surface* SurfaceCreateFilled(int32_t width, int32_t height, uint32_t colour, int alpha);
// Loads an image by name ("SCREEN", "VIDEO", raw HVSI, then JPEG, PNG, BMP), under the image lock. Null on failure.
Surface* SurfaceLoad(const char* name);
// Raw HVSI image stored as a packed blob.
Surface* SurfaceLoadRaw(const char* fileName);
int SurfaceSaveRaw(const char* fileName, const Surface* surface);
// Raw image from bytes already unpacked (the reader behind SurfaceLoadRaw; also the fuzz entry).
Surface* SurfaceFromRawBytes(const uint8_t* data, size_t size);

// Screen captures (kind 19), scaled with nearest sampling from the 800 x 600 frame target.
Surface* SurfaceCaptureScreen(int32_t width, int32_t height);
int SurfaceRecaptureScreen(Surface* surface);
Surface* SurfaceFromGameCapture(int32_t width, int32_t height);
// The game screen capture handed out by the display's hook, or null.
Surface* SurfaceGameScreenCapture();

// Copies source into destination at (x, y), clipped; alpha included.
int SurfaceBlit(Surface* destination, const Surface* source, int32_t x, int32_t y);

// Grey weight tables of the tone filters: t77[i] = (77 * i) >> 8, t151[i] = (151 * i) >> 8, t28[i] = (28 * i) >> 8.
extern uint8_t g_greyT77[256];
extern uint8_t g_greyT151[256];
extern uint8_t g_greyT28[256];
int GreyTablesInit();

}  // namespace hv
