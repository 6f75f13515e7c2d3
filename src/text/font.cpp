// Fonts of text styles and the rendering of one glyph into a 32-bit image.
#include "text/font.h"

#include <algorithm>
#include <cstring>

#include "core/heap.h"
#include "core/settings.h"
#include "host/host.h"
#include "text/sjis_walk.h"

namespace hv {

namespace {

// Opens the host font a style describes, measures glyphs with it and draws one glyph at a time
// into a 32-bit image. A style is filled from the settings or from explicit values, then opened;
// measuring and drawing refuse a style with no open font, and drawing also needs the style's glyph
// buffer. Drawing fetches the coverage bitmap into that buffer, which callers may read afterwards,
// and lays it over the image in shifted passes for shading. The hash and the key comparison let
// the glyph cache recognise a style by its description instead of its font handle.
bool IsSpaceCode(uint32_t code) { return code == 0x20 || code == kFullWidthSpace; }

// The old handle is overwritten without being closed, so callers release it first. On failure the
// font is left null.
int OpenStyleFont(TextStyle* style) {
    host::FontSpec wanted;
    wanted.faceSjis = style->logFont.faceName;
    wanted.height = style->logFont.height;
    wanted.weight = style->logFont.weight;
    wanted.italic = style->logFont.italic != 0;
    wanted.underline = style->logFont.underline != 0;
    wanted.strikeOut = style->logFont.strikeOut != 0;
    style->font = host::FontOpen(wanted);
    return style->font != nullptr;
}

// Leaves the font handle, the glyph buffer and its ownership alone, which lets FontRecreateDefault
// keep the buffer.
void FillFromDefault(TextStyle* style) {
    style->flags = static_cast<uint32_t>(g_settings.fontFlags);
    style->mainColour = g_settings.fontColour;
    style->outlineColour = g_settings.fontOutlineColour;
    style->logFont = LogicalFont{};
    style->logFont.height = g_settings.fontSize;
    style->logFont.weight = g_settings.fontWeight;
    CopyFaceName(style->logFont.faceName, g_settings.fontFace);
}

// One pass of the glyph: every coverage byte c > 0 touches pixel (column + dx, row + dy).
void GlyphPass(const uint8_t* bits, int32_t pitch, int32_t bbw, int32_t rows, uint32_t* pixels, int32_t width,
               int32_t height, int32_t dx, int32_t dy, uint32_t colour, bool add, bool mainAlpha) {
    // Colours are 0xRRGGBB; the top byte is ignored because the alpha is derived from the
    // coverage.
    const uint32_t cb = colour & 0xFF, cg = (colour >> 8) & 0xFF, cr = (colour >> 16) & 0xFF;
    for (int32_t j = 0; j < rows; ++j) {
        int32_t y = j + dy;
        if (y < 0 || y >= height) continue;
        const uint8_t* src = bits + static_cast<ptrdiff_t>(j) * pitch;
        uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * width;
        for (int32_t i = 0; i < bbw; ++i) {
            uint32_t c = src[i];
            int32_t x = i + dx;
            if (c == 0 || x < 0 || x >= width) continue;
            uint32_t d = row[x];
            uint32_t b = cb, g = cg, r = cr;
            // Adds colour only where an earlier pass has left a pixel, and saturates: 0x80 over
            // 0x80 gives 255. On an untouched pixel the colour is stored as it is.
            if (add && (d >> 24) != 0) {
                b = std::min<uint32_t>(255, (d & 0xFF) + cb);
                g = std::min<uint32_t>(255, ((d >> 8) & 0xFF) + cg);
                r = std::min<uint32_t>(255, ((d >> 16) & 0xFF) + cr);
            }
            // Alpha replaces the old value instead of blending. The main glyph gets a raised
            // alpha: c = 1 gives 35, and c = 56 already reaches 255. A shading copy gets 3 for c =
            // 1 and 255 for c = 64.
            uint32_t a = mainAlpha ? std::min<uint32_t>(255, 4 * c + 31) : ((4 * c - 1) & 0xFF);
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

}  // namespace

// Zeroing the whole field first supplies the closing NUL and a clean tail; a null face leaves an
// empty name. If 30 bytes are taken and a double-byte character follows, the copy stops at 30
// instead of splitting it.
void CopyFaceName(char (&field)[kFaceNameSize], const char* face) {
    std::memset(field, 0, sizeof field);
    if (!face) return;
    size_t n = SjisCutLength(face, kFaceNameSize - 1);
    std::memcpy(field, face, n);
}

// Keeps the buffer and the logical font, so the style can be opened again. The nulled handle makes
// the drawing and measuring functions refuse the style until then.
int FontReleaseHandle(TextStyle* style) {
    if (!style) return 0;
    host::FontClose(style->font);
    style->font = nullptr;
    return 1;
}

int FontRelease(TextStyle* style) {
    if (!style) return 0;
    FontReleaseHandle(style);
    // A borrowed buffer is only forgotten here, since its owner still uses it.
    if (style->ownsBuffer) HeapFreeSafe(style->glyphBuffer);
    style->glyphBuffer = nullptr;
    style->ownsBuffer = 0;
    return 1;
}

// The style is reset before anything is read from it, so it must not hold an open font or an owned
// buffer on entry. On failure it ends with neither.
int FontCreateDefault(TextStyle* style) {
    if (!style) return 0;
    *style = TextStyle{};
    FillFromDefault(style);
    if (!OpenStyleFont(style)) {
        FontRelease(style);
        return 0;
    }
    style->glyphBuffer = static_cast<uint8_t*>(HeapAllocZero64(kGlyphBufferSize));
    if (!style->glyphBuffer) {
        FontRelease(style);
        return 0;
    }
    // Ownership is recorded only once the allocation has succeeded, so FontRelease has nothing to
    // free on the paths above.
    style->ownsBuffer = 1;
    return 1;
}

int FontRecreateDefault(TextStyle* style) {
    if (!style) return 0;
    FontReleaseHandle(style);
    FillFromDefault(style);
    return OpenStyleFont(style);
}

// Arguments are checked before the old font is closed: a refused call leaves the style as it was,
// while a failed open leaves the new description with a null font. No glyph buffer is allocated
// here; the caller provides it before drawing.
int FontCreate(TextStyle* style, int32_t height, int32_t weight, int italic, int underline, int strikeOut,
               const char* face) {
    if (!style || !face || !*face) return 0;
    FontReleaseHandle(style);
    char name[kFaceNameSize];
    CopyFaceName(name, face);  // the face may be the style's own field
    LogicalFont& lf = style->logFont;
    lf.height = height;
    lf.width = lf.escapement = lf.orientation = 0;
    lf.weight = weight;
    lf.italic = italic ? 1 : 0;
    lf.underline = underline ? 1 : 0;
    lf.strikeOut = strikeOut ? 1 : 0;
    lf.charSet = 128;
    lf.outPrecision = lf.clipPrecision = lf.quality = 0;
    lf.pitchAndFamily = 1;
    // The detour through the local name matters because CopyFaceName zeroes its target before
    // reading the source, which would wipe a face that points at this same field.
    std::memcpy(lf.faceName, name, sizeof name);
    return OpenStyleFont(style);
}

int RasterizeGlyph(uint32_t code, TextStyle* style, GlyphOutlineMetrics* metrics, uint32_t* pixels, int32_t width,
                   int32_t height) {
    if (!style || !style->font || !style->glyphBuffer || !pixels || width <= 0 || height <= 0) return 0;
    // The buffer still holds the previous glyph in this case; GlyphCacheAdd accordingly stores no
    // bitmap for these codes.
    if (IsSpaceCode(code)) return 1;
    host::GlyphMetrics gm;
    int size = host::GlyphGray8(style->font, code, &gm, style->glyphBuffer, kGlyphBufferSize);
    if (size < 0) return 0;  // also a bitmap larger than the buffer
    // Bitmap rows are padded to 4 bytes, and the row count follows from the byte size: a box 13
    // wide has pitch 16, so 256 bytes are 16 rows.
    int32_t pitch = (gm.blackBoxX + 3) & ~3;
    int32_t rows = pitch > 0 ? size / pitch : 0;
    if (metrics) {
        metrics->blackBoxX = gm.blackBoxX;
        metrics->rows = rows;
        metrics->originX = gm.originX;
        metrics->originY = gm.originY;
        // The casts through 16 bits keep a negative x from spilling its sign into y: x = -1, y = 0
        // packs to 0x0000FFFF.
        metrics->cellIncrements = static_cast<int32_t>(
            (static_cast<uint32_t>(static_cast<uint16_t>(gm.cellIncY)) << 16) | static_cast<uint16_t>(gm.cellIncX));
    }
    // A glyph without a bitmap is a success, with its metrics already filled.
    if (rows == 0) return 1;
    const uint8_t* bits = style->glyphBuffer;
    const int32_t bbw = gm.blackBoxX;
    const uint32_t f = style->flags;
    if ((f & kStyleShadeBits) == 0) {
        // The buffer keeps the coverage: the backlog's glyph drawer reads it as such.
        GlyphPass(bits, pitch, bbw, rows, pixels, width, height, 0, 0, style->mainColour, false, true);
        return 1;
    }
    const int b0 = (f & 0x1) ? 1 : 0, b1 = (f & 0x10) ? 1 : 0, b2 = (f & 0x100) ? 1 : 0, b3 = (f & 0x1000) ? 1 : 0;
    const bool all = (f & kStyleShadeBits) == kStyleShadeBits;
    const uint32_t oc = style->outlineColour;
    // The main glyph lands at (b1, b3) and the outline copies around it, so they must be drawn
    // first. With 0x1111 the copies go to (2,2), (0,2), (2,0) and (0,0) and the main glyph to
    // (1,1); with 0x101 there is one copy at (1,1) under a main glyph at (0,0). The largest shift
    // is 2, within the 4 pixels MakeGlyphImage adds.
    if (all || (b2 && b0)) GlyphPass(bits, pitch, bbw, rows, pixels, width, height, 1 + b1, 1 + b3, oc, false, false);
    if (all || (b2 && !b0)) GlyphPass(bits, pitch, bbw, rows, pixels, width, height, 0, 1 + b3, oc, true, false);
    if (all || (!b2 && b0)) GlyphPass(bits, pitch, bbw, rows, pixels, width, height, 1 + b1, 0, oc, true, false);
    if (all || b3 || b1) GlyphPass(bits, pitch, bbw, rows, pixels, width, height, 0, 0, oc, true, false);
    GlyphPass(bits, pitch, bbw, rows, pixels, width, height, b1, b3, style->mainColour, false, true);
    return 1;
}

int MeasureGlyph(TextStyle* style, uint32_t code, int32_t* width, int32_t* height) {
    if (!style || !style->font || !width || !height) return 0;
    host::GlyphMetrics gm;
    // With no buffer the call is used for the size and metrics alone, so the style's glyph buffer
    // keeps its contents.
    int size = host::GlyphGray8(style->font, code, &gm, nullptr, 0);
    if (size < 0) return 0;
    host::FontMetrics fm = host::GetFontMetrics(style->font);
    int32_t pitch = (gm.blackBoxX + 3) & ~3;
    // Spaces and empty boxes take the advance and the font height, which also avoids dividing by a
    // zero pitch.
    if (IsSpaceCode(code) || pitch <= 0) {
        *width = gm.cellIncX;
        *height = fm.height;
    } else {
        *width = pitch;
        *height = size / pitch;
    }
    return 1;
}

int QueryGlyphMetrics(TextStyle* style, GlyphSlot* slot) {
    if (!style || !style->font || !slot) return 0;
    host::GlyphMetrics gm;
    int size = host::GlyphGray8(style->font, static_cast<uint32_t>(slot->code), &gm, nullptr, 0);
    if (size < 0) return 0;
    host::FontMetrics fm = host::GetFontMetrics(style->font);
    int32_t pitch = (gm.blackBoxX + 3) & ~3;
    slot->originX = gm.originX;
    // Turns a height above the base line into a distance from the line's top: ascent 20 and
    // originY 16 give 4.
    slot->top = fm.ascent - gm.originY;
    slot->width = pitch;
    // The condition covers both tests, so the division is reached only with a positive pitch.
    slot->height = IsSpaceCode(static_cast<uint32_t>(slot->code)) || pitch <= 0 ? gm.blackBoxY : size / pitch;
    slot->cellIncX = gm.cellIncX;
    slot->cellIncY = gm.cellIncY;
    slot->fontHeight = fm.height;
    return 1;
}

// Must use no field that TextStyleSameKey ignores, or equal styles would land under different
// index keys. Collisions are expected: outline 2 with main 0 and outline 0 with main 1 add the
// same amount. The sums wrap as unsigned values.
uint32_t TextStyleHash(const TextStyle* style) {
    if (!style) return 0;
    const LogicalFont& lf = style->logFont;
    uint32_t sum = 1u + style->outlineColour + 2u * style->mainColour + 3u * style->flags + 4u * lf.strikeOut +
                   5u * lf.underline + 6u * lf.italic + 7u * static_cast<uint32_t>(lf.weight) +
                   8u * static_cast<uint32_t>(lf.height);
    uint32_t length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(lf.faceName); *p && length < kFaceNameSize;
         ++p, ++length) {
        sum += *p;
    }
    return sum * (length + 1u);
}

// The font handle, the buffer and the stored metrics are left out, so a cached key without a font
// matches a live style.
bool TextStyleSameKey(const TextStyle* a, const TextStyle* b) {
    if (!a || !b) return false;
    const LogicalFont& x = a->logFont;
    const LogicalFont& y = b->logFont;
    return a->flags == b->flags && a->mainColour == b->mainColour && a->outlineColour == b->outlineColour &&
           x.height == y.height && x.weight == y.weight && x.italic == y.italic && x.underline == y.underline &&
           x.strikeOut == y.strikeOut && std::strncmp(x.faceName, y.faceName, kFaceNameSize) == 0;
}

}  // namespace hv
