/*
 * Draws in two ways that do not go through a sprite's own draw routine. One path refreshes a
 * screen buffer from its sprite when marked dirty: the buffer starts as a copy of the parent or as
 * zeros, then the sprite's rows are sampled into it. The other blends a glyph's coverage bitmap
 * into the frame, in up to four outline passes followed by one in the main colour. Both take the
 * dirty rectangle from RenderBeginFrame, and each successful begin is paired with RenderEndFrame.
 */
#include "render/mask_glyph.h"

#include <cstring>

#include "core/screen.h"
#include "render/frame_target.h"
#include "render/screen_buffer.h"
#include "render/span_kernels.h"
#include "render/span_sampling.h"
#include "render/sprite.h"

namespace hv {

int RenderSpriteToOffscreen(ScreenBuffer* own, const ScreenBuffer* parent) {
    if (!own || own->dirty <= 0) return 1;
    FrameTarget target;
    const DirtyRect* dirty = nullptr;
    const bool haveFrame = RenderBeginFrame(&target, &dirty) != 0;
    // Used when no frame can be had: the buffer is still rendered, with the whole screen as its
    // limits. Right and bottom are inclusive, hence the minus one.
    DirtyRect d{0, 0, kScreenWidth - 1, kScreenHeight - 1};
    if (haveFrame) d = *dirty;
    if (own->pixels) {
        const bool withParent = parent && parent->pixels;
        // The parent's pixels are the starting content, so whatever the sprite does not cover
        // keeps them; without a parent it stays 0.
        if (withParent) std::memcpy(own->pixels, parent->pixels, kScreenBufferBytes);
        else std::memset(own->pixels, 0, kScreenBufferBytes);

        const Sprite* sprite = own->sprite;
        TextureView tex;
        if (sprite && sprite->geometry && sprite->clip && tex.Init(sprite->image)) {
            const SpriteClip& c = *sprite->clip;
            int64_t firstColumn = c.left4 >> 2;
            // Clip columns are in bytes, four to a pixel: left4 40 and width4 100 give columns 10
            // up to, but not including, 35. The sum is 64-bit so that it cannot overflow, and a
            // negative width counts as 0.
            int64_t columnLimit = (static_cast<int64_t>(c.left4) + (c.width4 > 0 ? c.width4 : 0)) >> 2;
            int64_t rowLimit = static_cast<int64_t>(c.top) + (c.height > 0 ? c.height : 0);
            if (d.left > firstColumn) firstColumn = d.left;
            if (static_cast<int64_t>(d.right) + 1 < columnLimit) columnLimit = static_cast<int64_t>(d.right) + 1;
            if (static_cast<int64_t>(d.bottom) + 1 < rowLimit) rowLimit = static_cast<int64_t>(d.bottom) + 1;
            // The buffer is 800 x 600 whatever the clip says.
            if (columnLimit > kScreenWidth) columnLimit = kScreenWidth;
            if (rowLimit > kScreenHeight) rowLimit = kScreenHeight;
            const int64_t firstRow = c.top < 0 ? 0 : c.top;
            const SpanKernel through = ActiveSpanKernels()[KernelIndex(kBlendAlpha, false, true, false)];
            uint32_t line[1024];
            for (int64_t r = firstRow; r < rowLimit; ++r) {
                RowSpan span;
                if (!SetupRow(*sprite->geometry, static_cast<int32_t>(r), kScreenWidth,
                              static_cast<int32_t>(firstColumn), static_cast<int32_t>(columnLimit), &span)) {
                    continue;
                }
                uint32_t* dst = own->pixels + r * kScreenWidth;
                const uint32_t* mask = withParent ? parent->pixels + r * kScreenWidth : nullptr;
                int64_t u = span.u, v = span.v;
                for (int32_t x0 = span.start; x0 < span.end;) {
                    const int32_t count = span.end - x0 < 1024 ? span.end - x0 : 1024;
                    // The result may point into the image instead of `line` when the row is
                    // unscaled, so read the pixels through `src`.
                    const uint32_t* src = SampleNearest(tex, line, count, u, v, span.du, span.dv);
                    if (mask) {
                        SpanParams params;
                        through(dst + x0, src, mask + x0, count, params);
                    } else {
                        // Without a parent the texels replace the buffer's words as they are,
                        // alpha included, with no blending.
                        std::memcpy(dst + x0, src, static_cast<size_t>(count) * 4);
                    }
                    u += static_cast<int64_t>(span.du) * count;
                    v += static_cast<int64_t>(span.dv) * count;
                    x0 += count;
                }
            }
        }
    }
    if (haveFrame) RenderEndFrame();
    // Cleared even when there was nothing to draw, so the work is not tried again until the flag
    // is set anew.
    own->dirty = 0;
    return 1;
}

namespace {

// Blends the whole bitmap in one colour, shifted by (dx, dy). Each pixel is clipped against the
// target here; the dirty rectangle only decides in BlitGlyph whether the glyph is drawn at all.
void GlyphPass(const FrameTarget& target, const GlyphBitmap& glyph, int32_t X, int32_t Y, int32_t dx, int32_t dy,
               uint32_t colour) {
    // Rows are padded to 4 bytes: a width of 13 gives a pitch of 16.
    const int32_t pitch = (glyph.width + 3) & ~3;
    for (int32_t j = 0; j < glyph.rows; ++j) {
        const int64_t ty = static_cast<int64_t>(Y) + j + dy;
        if (ty < 0 || ty >= target.height) continue;
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(target.pixels) +
                                                    ty * static_cast<int64_t>(target.pitch));
        const uint8_t* bits = glyph.bits + static_cast<int64_t>(j) * pitch;
        for (int32_t i = 0; i < glyph.width; ++i) {
            const uint32_t c = bits[i];
            if (c == 0) continue;
            const int64_t tx = static_cast<int64_t>(X) + i + dx;
            if (tx < 0 || tx >= target.width) continue;
            // Coverage 1 gives weight 35, and 56 or more gives 255; zero coverage was skipped
            // above, so it never gets the added 31.
            const int a = 4 * c + 31 > 255 ? 255 : static_cast<int>(4 * c + 31);
            uint32_t d = row[tx];
            // The frame's alpha byte is kept; only the three colour bytes are blended.
            uint32_t out = d & 0xFF000000u;
            for (int ch = 0; ch < 24; ch += 8) {
                const int dc = (d >> ch) & 255, sc = (colour >> ch) & 255;
                // The shift rounds down, so at weight 255 a byte going from 0 to 255 ends at 254,
                // while one going from 255 to 0 reaches 0.
                out |= static_cast<uint32_t>(dc + (((sc - dc) * a) >> 8)) << ch;
            }
            row[tx] = out;
        }
    }
}

}  // namespace

int BlitGlyph(int32_t y, int32_t x, const GlyphBitmap* glyph) {
    FrameTarget target;
    const DirtyRect* dirty = nullptr;
    if (!RenderBeginFrame(&target, &dirty)) return 1;
    if (!glyph || !glyph->bits || glyph->width <= 0 || glyph->rows <= 0) {
        RenderEndFrame();
        return 1;
    }
    const int32_t L = dirty->left > 0 ? dirty->left : 0;
    const int32_t T = dirty->top > 0 ? dirty->top : 0;
    const int32_t R = dirty->right + 1 < kScreenWidth ? dirty->right + 1 : kScreenWidth;
    const int32_t B = dirty->bottom + 1 < kScreenHeight ? dirty->bottom + 1 : kScreenHeight;
    const int32_t X = x + glyph->originX;
    // y + ascent is the baseline and originY the bitmap's height above it: y 100, ascent 20 and
    // originY 15 put the top row at 105.
    const int32_t Y = y + glyph->ascent - glyph->originY;
    // Unsigned on purpose: a glyph with a negative X or Y is rejected as a whole.
    if (static_cast<uint32_t>(X) > static_cast<uint32_t>(R) || static_cast<uint32_t>(Y) > static_cast<uint32_t>(B) ||
        static_cast<uint32_t>(X) + static_cast<uint32_t>(glyph->width) < static_cast<uint32_t>(L) ||
        static_cast<uint32_t>(Y) + static_cast<uint32_t>(glyph->rows) < static_cast<uint32_t>(T)) {
        RenderEndFrame();
        return 1;
    }
    const uint32_t f = glyph->flags;
    const bool all = f == 0x1111;
    const int32_t b1 = (f & 0x1) ? 1 : 0, b10 = (f & 0x10) ? 1 : 0, b100 = (f & 0x100) ? 1 : 0,
                  b1000 = (f & 0x1000) ? 1 : 0;
    // Flags 0x1111 put outlines at (2,2), (0,2), (2,0) and (0,0) around a main glyph at (1,1).
    // Flags 0x101 give one outline at (1,1) and the main glyph at (0,0).
    if (all || (b100 && b1)) GlyphPass(target, *glyph, X, Y, 1 + b10, 1 + b1000, glyph->outlineColour);
    if (all || (b100 && !b1)) GlyphPass(target, *glyph, X, Y, 0, 1 + b1000, glyph->outlineColour);
    if (all || (!b100 && b1)) GlyphPass(target, *glyph, X, Y, 1 + b10, 0, glyph->outlineColour);
    if (all || b1000 || b10) GlyphPass(target, *glyph, X, Y, 0, 0, glyph->outlineColour);
    // Drawn last, so the main colour lies over the outlines. It moves by one pixel right for 0x10
    // and down for 0x1000, leaving room for the outline at (0,0).
    GlyphPass(target, *glyph, X, Y, b10, b1000, glyph->mainColour);
    RenderEndFrame();
    return 1;
}

}  // namespace hv
