// The renderer's side of the screen effects: the tables several effects share, the four colour filters' read-back
// and draw, and the draw routines of effects that show their node as a set of piece sprites.
#pragma once

#include <cstdint>

#include "render/sprite.h"

namespace hv {

struct ScreenBuffer;
struct Surface;

// Period-256 sine and cosine (i x 2 pi / 256) as 32-bit floats, the rain streak ramp (196 pixels, colour 0xADADAD,
// alpha rising from 20 to 130 and falling back to 32) and the luma tables. Built once at start-up.
struct EffectTables {
    float sine[256];
    float cosine[256];
    uint32_t rainRamp[196];
    uint8_t luma77[256], luma151[256], luma28[256];  // (i x k) >> 8
};
extern EffectTables g_effectTables;
int InitEffectTables();
int InitLumaTables();

// The grey value of a pixel: blue is weighted 77, green 151 and red 28 (at most 253).
inline uint32_t PixelLuma(uint32_t pixel) {
    return g_effectTables.luma77[pixel & 255] + g_effectTables.luma151[(pixel >> 8) & 255] +
           g_effectTables.luma28[(pixel >> 16) & 255];
}

// A colour filter's state: the rectangle it recolours, from its sprite's position.
struct ColourFilterState {
    int32_t width, height;
};

enum class ColourFilter { NegaPosi, Monochrome, Sepia, PlorinBlue };

// The filtered value of one frame pixel (alpha 255).
uint32_t ColourFilterPixel(ColourFilter filter, uint32_t pixel);

// Reads back the part of the filter's rectangle inside the dirty rectangle and the screen into the sprite's image,
// filtered, then draws the sprite over it (full or partial by its opacity) with the mask; 1. Opacity 0 draws nothing.
// The draw is cut to the rectangle: the image may be wider (widths are rounded up to 4).
int DrawColourFilter(ColourFilter filter, Sprite* sprite, const ScreenBuffer* mask, ColourFilterState* state);

// Fills the whole n x n blocks of the target with the average of each byte over the same block of the source
// (truncated); the columns and rows past the last whole block keep what they held. 0 when refused (n < 1).
int MosaicFill(const Surface* source, Surface* target, int32_t n);

// The ripple's tables over an image of width x height (row-major): each pixel's distance to the centre and its
// direction from it in 256ths of a turn.
void RippleTables(int32_t width, int32_t height, int32_t centreX, int32_t centreY, float* distance, uint8_t* angle);
// Clears the working image, then takes each pixel from the saved image along its direction, moved by
// sin[(distance - phase) x frequency] x amplitude; pixels whose source lies outside stay 0. 0 when refused.
int RippleFill(const Surface* saved, Surface* working, const float* distance, const uint8_t* angle, int32_t phase,
               int32_t frequency, int32_t amplitude);

// The spiral's weights over an image of width x height (row-major): 1 at the centre, falling linearly to 0 at
// `radius` and 0 beyond it.
void SpiralWeights(int32_t width, int32_t height, int32_t centreX, int32_t centreY, int32_t radius, float* weight);
// Each pixel of the working image takes the saved image's pixel at its own place turned about the centre by
// trunc(twist x 0.256 x weight) 256ths of a turn (0 where that lies outside); a pixel of weight 0 keeps its own. 0
// when refused.
int SpiralFill(const Surface* saved, Surface* working, const float* weight, int32_t centreX, int32_t centreY,
               int32_t twist);

// Effects that break their node's picture into pieces keep the piece sprites at the head of their state; each draw
// gives every present piece the node sprite's opacity and draws it (not at opacity 0). The node sprite itself is not
// drawn. 1.
inline constexpr int kContainerPieces300 = 300;
inline constexpr int kContainerPieces2048 = 2048;
struct PieceSet300 {
    Sprite* pieces[kContainerPieces300];
};
struct PieceSet2048 {
    Sprite* pieces[kContainerPieces2048];
};
int ContainerDraw300(Sprite* sprite, const ScreenBuffer* mask, PieceSet300* state);
int ContainerDraw2048(Sprite* sprite, const ScreenBuffer* mask, PieceSet2048* state);

}  // namespace hv
