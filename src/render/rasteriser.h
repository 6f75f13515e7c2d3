// The span rasteriser: draws a sprite's span table into the frame target in one of four draw modes and three opacity
// variants.
#pragma once

#include <cstdint>

#include "render/sprite.h"

namespace hv {

struct ScreenBuffer;

// mul[i][j] = (i * j) >> 8, read by the rule routines.
struct RenderTables {
    uint8_t mul[256][256];
};
extern RenderTables g_renderTables;
int RenderTablesInit();

// Installs the mode word and the three draw routines for the low 12 bits of `mode`; 0 for a null sprite.
int SpriteSetDrawMode(Sprite* sprite, uint32_t mode);
// Opacity 0: 0 without drawing; 255: draw full; else draw partial.
int SpriteDraw(Sprite* sprite, const ScreenBuffer* mask);
// Before a frame's bands draw the sprite: notes what a draw finds out about its image once and for all (whether its
// rows lie one after another), which the bands' draws may read but not write.
void SpriteNoteForBands(const Sprite* sprite);
int SpriteDrawRule(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule);

int DrawSpansAdd(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansAddOpacity(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansAddRule(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule);
int DrawSpansSub(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansSubOpacity(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansSubRule(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule);
int DrawSpansAlpha(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansAlphaOpacity(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansAlphaRule(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule);
int DrawSpansAlphaSmooth(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansAlphaSmoothOpacity(Sprite* sprite, const ScreenBuffer* mask);
int DrawSpansAlphaSmoothRule(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule);

// Copies the sprite's spans of rows 0 .. rows - 1 unweighted into a buffer of `width` pixels per row.
void TextureSpanFill(int32_t rows, uint32_t* pixels, int32_t width, const Sprite* sprite);

// The columns [lo, hi) of a buffer row outside which every pixel is 0 (none when lo >= hi).
struct RowExtent {
    int32_t lo, hi;
};

// Whether every texel the samplers can read from the image is 0 (a blank picture copies only zeros).
bool SurfaceReadsZero(const Surface* image);

// TextureSpanFill into a buffer whose row r is 0 outside extents[r] (one entry per row of the buffer), leaving the
// same pixels: a copied 0 that falls where the row is already 0 is not written. `blank` says the sprite's image reads
// zero (SurfaceReadsZero). The extents grow to cover the non-zero pixels copied.
void TextureSpanFillTracked(int32_t rows, uint32_t* pixels, int32_t width, const Sprite* sprite, bool blank,
                            RowExtent* extents);

// Vector paths used by the span routines: 0 plain loops, 1 SSE2, 2 AVX2 (only where the processor has it). Every
// level writes the same bytes. Returns the level in force; the default is the best the processor offers.
int RenderSetSimdLevel(int level);
int RenderSimdLevel();

}  // namespace hv
