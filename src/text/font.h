// Fonts, glyph rendering and the glyph cache. Character codes are Shift-JIS codes: lead byte x 256 + trail byte for a
// double-byte character, else the byte value (the full-width space is 0x8140).
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {
struct Font;
}

namespace hv {

struct Surface;

inline constexpr int kGlyphBufferSize = 4096;
inline constexpr int kFaceNameSize = 32;  // 31 bytes and a NUL
inline constexpr uint32_t kStyleShadeBits = 0x1111;
inline constexpr uint32_t kFullWidthSpace = 0x8140;

// The two metrics of the font a layout and the glyph drawer read.
struct TextMetrics {
    int32_t height = 0;  // cell height
    int32_t ascent = 0;
};

// One glyph's metrics: black-box width and rows, glyph origin x and y (up from the base line to the top row), and
// the cell increments packed as x in the low 16 bits and y in the high 16 bits.
struct GlyphOutlineMetrics {
    int32_t blackBoxX = 0, rows = 0, originX = 0, originY = 0, cellIncrements = 0;
};

// The logical description of a font; part of the style's identity.
struct LogicalFont {
    int32_t height = 0;  // pixels, the cell height
    int32_t width = 0, escapement = 0, orientation = 0;
    int32_t weight = 400;
    uint8_t italic = 0, underline = 0, strikeOut = 0;
    uint8_t charSet = 128;
    uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 1;
    char faceName[kFaceNameSize] = {};
};

struct TextStyle {
    uint32_t flags = 0;  // shading copies: 0x1, 0x10, 0x100, 0x1000
    uint32_t mainColour = 0;
    uint32_t outlineColour = 0;
    host::Font* font = nullptr;
    TextMetrics textMetrics;           // of the glyph last described for the glyph drawer
    GlyphOutlineMetrics glyphMetrics;  // likewise
    LogicalFont logFont;
    uint8_t* glyphBuffer = nullptr;  // kGlyphBufferSize bytes of coverage after each rendering
    int32_t ownsBuffer = 0;          // 0: the buffer is borrowed (the backlog points it at a page glyph)
};

// One layout glyph slot: the eight metrics (the code is the input) and the glyph's sprite.
struct Sprite;
struct GlyphSlot {
    int32_t code = 0;
    int32_t originX = 0;
    int32_t top = 0;  // from the top of the line to the top of the bitmap
    int32_t width = 0, height = 0;
    int32_t cellIncX = 0, cellIncY = 0;
    int32_t fontHeight = 0;
    Sprite* sprite = nullptr;
};

// Copies a face name into a logical font's field, cut to 31 bytes on a character boundary.
void CopyFaceName(char (&field)[kFaceNameSize], const char* face);

// Fonts; 1 on success, 0 on failure.
int FontCreateDefault(TextStyle* style);
int FontRecreateDefault(TextStyle* style);
int FontCreate(TextStyle* style, int32_t height, int32_t weight, int italic, int underline, int strikeOut,
               const char* face);
int FontReleaseHandle(TextStyle* style);
int FontRelease(TextStyle* style);

// Renders one character with the style's font into the 32-bit image at `pixels` (width x height pixels), clipped to
// it; fills `metrics` when given. The spaces draw nothing and leave the metrics alone. 1/0.
int RasterizeGlyph(uint32_t code, TextStyle* style, GlyphOutlineMetrics* metrics, uint32_t* pixels, int32_t width,
                   int32_t height);
// The size of the image a glyph needs, before the shading margin; 1/0.
int MeasureGlyph(TextStyle* style, uint32_t code, int32_t* width, int32_t* height);
// Fills a slot from its code; 1/0.
int QueryGlyphMetrics(TextStyle* style, GlyphSlot* slot);
uint32_t TextStyleHash(const TextStyle* style);
// Whether two styles render alike: the same font, style flags and colours.
bool TextStyleSameKey(const TextStyle* a, const TextStyle* b);

// Glyph cache: a list of rendered glyphs that lives for the process.
int GlyphCacheInit();
int32_t GlyphCacheAdd(TextStyle* style, uint32_t code);  // the new id, -1 on failure, 0 for a null style
int GlyphCacheFind(const TextStyle* style, uint32_t code, const uint8_t** bitmap, GlyphOutlineMetrics* metrics,
                   TextMetrics* textMetrics);
int GlyphCacheRemove(int32_t id);
// The cached image of a glyph (shared, owned by the cache), or null.
Surface* GlyphCacheImage(const TextStyle* style, uint32_t code);
int GlyphCacheCount();

// The routines through which the renderer's glyph sprites reach the cache and the rasteriser.
struct GlyphImageSource;
GlyphImageSource TextGlyphSource();

// The image a glyph sprite needs when the glyph is not cached: measured, enlarged for shading, rendered. Null on
// failure. Also the renderer's glyph source.
Surface* RenderGlyphImage(TextStyle* style, uint32_t code);

}  // namespace hv
