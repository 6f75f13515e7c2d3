// The renderer's drawable: one image mapped onto a transformed quad or triangle.
#pragma once

#include <cstdint>

#include "render/sprite_geometry.h"

namespace hv {

struct Surface;
struct ScreenBuffer;
struct Sprite;
struct TextStyle;

// The rule argument of the transition draw routines: the rule map (one byte per pixel of the node's area, `width`
// bytes per row, `height` rows, top row first) and the 256-byte ramp from a rule byte to a weight.
struct TransitionRule {
    const uint8_t* map = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* ramp = nullptr;
};

// A sprite's clip rectangle. Horizontal values are bytes of 32-bit pixels (pixels x 4).
struct SpriteClip {
    int32_t left4 = 0, top = 0, width4 = 0, height = 0;
};

using SpriteDrawRoutine = int (*)(Sprite* sprite, const ScreenBuffer* mask);
using SpriteDrawRuleRoutine = int (*)(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule);
using SpriteDestroyRoutine = int (*)(Sprite** sprite);

// Draw mode words; bit 0x1000 is the smoothing request.
inline constexpr uint32_t kDrawModeAdd = 2;
inline constexpr uint32_t kDrawModeSub = 3;
inline constexpr uint32_t kDrawModeAlpha = 0x101;
inline constexpr uint32_t kDrawModeAlphaSmooth = 0x1101;
inline constexpr uint32_t kDrawModeSmoothBit = 0x1000;

struct Sprite {
    void* owner = nullptr;  // the scene node holding the sprite; never read here
    int32_t ownsImage = 1;  // 1: destroying the sprite destroys the image
    uint32_t drawMode = kDrawModeAlpha;
    int32_t x = 0, y = 0;  // screen position of the unrotated upper-left corner
    uint8_t opacity = 255;
    void* bounds = nullptr;      // the holder's bounding box; carried, not read here
    SpriteClip* clip = nullptr;  // set by the owner before the sprite is drawn
    SpriteGeometry* geometry = nullptr;
    Surface* image = nullptr;
    SpriteDrawRoutine drawFull = nullptr;     // opacity 255
    SpriteDrawRoutine drawPartial = nullptr;  // opacity 1..254
    SpriteDrawRuleRoutine drawRule = nullptr;
    SpriteDestroyRoutine destroy = nullptr;  // SpriteDestroy
};

Sprite* SpriteAlloc();
int SpriteDestroy(Sprite** sprite);
Sprite* SpriteFromFile(const char* name);
Sprite* SpriteNewSurface(int32_t width, int32_t height, uint32_t colour, int alpha);
Sprite* SpriteFromSurface(Surface* image);
// Corners (u, v, ignored) in the order upper left, upper right, lower right, lower left.
Sprite* SpriteFromSurfaceRect(Surface* image, const int32_t corners[4][3], int32_t width, int32_t height);
Sprite* SpriteFromSurfaceTriangle(Surface* image, int32_t height, int32_t width, const int32_t points[3][3]);
// A glyph sprite: the cached image of the glyph when there is one (shared), else an image of its own. The geometry
// stays empty: glyph images are copied untransformed into a text image.
Sprite* SpriteFromGlyph(uint32_t code, const TextStyle* style);

// Where glyph sprites get their images; filled by the text code at start-up. Without routines no glyph sprite is made.
struct GlyphImageSource {
    Surface* (*cached)(const TextStyle* style, uint32_t code) = nullptr;  // shared with the cache, or null
    Surface* (*render)(const TextStyle* style, uint32_t code) = nullptr;  // a new image, or null
};
void SetGlyphImageSource(const GlyphImageSource& source);
// Copies every source pixel whose alpha byte is not 0 into destination (x + i, y + j); 0 when refused.
int BlitGlyphAlpha(Surface* destination, const Surface* source, int32_t x, int32_t y);

// A hint for a walk over many sprites, given a few sprites ahead of the one at hand, so that their memory arrives
// while the earlier ones are worked on: what a draw reads (the span rows and, for a small image, its pixels). It
// changes nothing; a null pointer is allowed.
void SpritePrefetchDraw(const Sprite* sprite);

}  // namespace hv
