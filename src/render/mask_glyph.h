// Drawing that bypasses the sprite draw routines: the mask-texture buffer and glyphs straight into the frame.
#pragma once

#include <cstdint>

namespace hv {

struct ScreenBuffer;

// Style flag bits of a glyph (as in the text style): 0x1, 0x10, 0x100, 0x1000 choose the outline passes and offsets.
// Colours are 0x00RRGGBB. The coverage bitmap holds one byte (0..64) per pixel, rows padded to 4 bytes.
struct GlyphBitmap {
    uint32_t flags = 0;
    uint32_t mainColour = 0;
    uint32_t outlineColour = 0;
    int32_t ascent = 0;  // the font's tmAscent
    int32_t width = 0;   // black-box width
    int32_t rows = 0;    // black-box height
    int32_t originX = 0;
    int32_t originY = 0;
    const uint8_t* bits = nullptr;
};

// Renders the buffer's sprite into it when its dirty flag is set, through `parent` (per channel) when given; 1.
int RenderSpriteToOffscreen(ScreenBuffer* own, const ScreenBuffer* parent);
// Draws a glyph with its cell's upper-left corner at (x, y) of the frame target; 1.
int BlitGlyph(int32_t y, int32_t x, const GlyphBitmap* glyph);

}  // namespace hv
