// The two layouts of message text and their measures. Each measure walks its text with the layout's own walker, so
// an image sized by the measure holds everything the layout places.
#include "text/text_layout.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "text/sjis_walk.h"

namespace hv {

namespace {

// Only the starting height of a message line: PlaceGlyph raises it to the font height of the
// tallest glyph on the line and never lowers it.
constexpr int32_t kMessageLineHeight = 16;
constexpr int32_t kMessageShift = 16;  // every message glyph moves this far down at the end
// TextMeasure adds this to the pen extents and then compares with the image extents. With maxX 200
// and a rightmost image edge of 205 the width is max(200 + 32, 205 + 1) = 232.
constexpr int32_t kMessageMargin = 32;

// The working state of one pass over a text, shared by all four entry points, which differ only in
// the flags and box they set before WalkText. The arrays have no initialisers, so a Walk must be
// made with `new Walk()`: the parentheses zero placed[] and substitution[], which the walk reads
// before writing. It takes over 30 KB, so it is kept off the stack.
struct Walk {
    TextLayout* l = nullptr;
    bool create = false;  // make sprites, ruby glyphs and voice cues
    bool window = false;  // the text-window rules
    bool measure = false;
    int32_t boxW = 0, boxH = 0;  // boxW 0: no wrapping
    // x and y are the pen: the left edge of the next cell and the top of the current line. lineH
    // grows with the glyphs, and NewLine sets it back to minLineH.
    int32_t x = 0, y = 0, lineH = 0, minLineH = 0, spacing = 0;
    int32_t rubyH = 0;
    // One glyph that may not start a line can hang past the box edge on each line; NewLine allows
    // it again.
    bool overhangUsed = false;
    int32_t lineFirst = 0;  // first glyph index of the current line
    // centre is the state the tags set. centreBefore remembers that centring was on earlier in the
    // line, so a line whose closing tag comes before its break is still centred.
    int32_t centre = 0, centreBefore = 0, middle = 0;
    // What the last line break or marker did. PlaceGlyph clears all three, so they hold only while
    // no glyph has followed.
    bool lineEnded = false, join = false, endReport = false;
    bool afterEscape = false;
    bool stopped = false, failed = false;
    int32_t maxX = 0, maxBottom = 0;
    // Positions and image sizes of every placed glyph; sprites take the positions at the end.
    int32_t px[kLayoutGlyphs], py[kLayoutGlyphs], iw[kLayoutGlyphs], ih[kLayoutGlyphs];
    bool placed[kLayoutGlyphs];
    // TextParseTag writes replacement text here; StartSubstitution reads it from scratch, with the
    // place in the real text kept in savedCursor and savedEnd.
    char substitution[kSubstitutionSize];
    char scratch[kSubstitutionSize];
    bool substituting = false;
    const char* savedCursor = nullptr;
    const char* savedEnd = nullptr;
};

bool AtLineBreak(const char* p, const char* end) { return p < end && (*p == '\r' || *p == '\n'); }

// p must not lie beyond end: the distance is cast to size_t, and a negative one would pass the
// length test.
bool Starts(const char* p, const char* end, const char* word) {
    size_t n = std::strlen(word);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

void Page(Walk& w, int32_t index) {
    TextLayout* l = w.l;
    // The index can equal kLayoutGlyphs, because a braced script may take the last slot and leave
    // current just past it.
    if (index < 0 || index >= kLayoutGlyphs) return;
    // An overflowing page waits for a click before it is cleared, like a page of its own.
    l->newPage[index] = 1;
    l->clickWait[index] = 1;
    l->clickIcon[index] = g_engine.icons.page.sprites;
}

// Shifts the line's glyphs by half the free space, less the letter spacing. In a box of 400 with
// the last image ending at 300 and a spacing of 2, the offset is (100 >> 1) - 2 = 48. A line whose
// last slot holds a script instead of a glyph is left as it is.
void CentreLine(Walk& w) {
    int32_t last = w.l->current - 1;
    if (last < w.lineFirst || last < 0 || !w.placed[last]) return;
    int32_t right = w.px[last] + w.iw[last];
    int32_t offset = ((w.boxW - right) >> 1) - w.spacing;
    for (int32_t i = w.lineFirst; i <= last; ++i) {
        if (w.placed[i]) w.px[i] += offset;
    }
}

// Centring must come before this call, because lineFirst moves on to the next glyph here and the
// finished line can no longer be found.
void NewLine(Walk& w) {
    w.maxBottom = std::max(w.maxBottom, w.y + w.lineH);
    w.y += w.lineH;
    w.x = 0;
    w.lineH = w.minLineH;
    w.overhangUsed = false;
    w.lineFirst = w.l->current;
}

// A new page from an overflow of the box height (text windows).
void OverflowPage(Walk& w) {
    // Called after NewLine, so current is the first glyph of the line that did not fit, and that
    // glyph opens the new page. y returns to the ruby height, as at the start of a walk.
    if (w.y < w.boxH) return;
    w.y = w.rubyH;
    Page(w, w.l->current);
}

void MarkExtra(Walk& w, int32_t ms) {
    int32_t i = w.l->current;
    if (i < 0 || i >= kLayoutGlyphs) return;
    // Waits add up on the glyph that follows them, so ".," puts 100 + 500 = 600 on it. The sum is
    // made in 64 bits and capped, so a long run cannot overflow the field.
    int64_t sum = int64_t(w.l->extraWait[i]) + ms;
    w.l->extraWait[i] = static_cast<int32_t>(std::min<int64_t>(sum, 0x7FFFFFFF));
}

// Windows try the glyph cache first. Blanks, cache misses and the whole message layout go to
// QueryGlyphMetrics. Returns false when neither source has the glyph, and PlaceGlyph then fails
// the walk.
bool SlotMetrics(Walk& w, GlyphSlot* slot) {
    TextStyle* style = &w.l->style;
    const uint32_t code = static_cast<uint32_t>(slot->code);
    GlyphOutlineMetrics gm;
    TextMetrics tm;
    if (w.window && code != 0x20 && code != kFullWidthSpace && GlyphCacheFind(style, code, nullptr, &gm, &tm)) {
        slot->originX = gm.originX;
        // Turns a height above the baseline into a distance down from the line's top: an ascent of
        // 20 and an origin of 15 give 5.
        slot->top = tm.ascent - gm.originY;
        slot->width = gm.blackBoxX;
        slot->height = gm.rows;
        // One value packs both advances, X in the low 16 bits and Y in the high 16: 0x0002000C
        // gives 12 and 2. The casts keep negative advances negative.
        slot->cellIncX = static_cast<int16_t>(gm.cellIncrements & 0xFFFF);
        slot->cellIncY = static_cast<int16_t>((static_cast<uint32_t>(gm.cellIncrements) >> 16) & 0xFFFF);
        slot->fontHeight = tm.height;
        return true;
    }
    return QueryGlyphMetrics(style, slot) != 0;
}

// Measures one glyph, wraps if its cell does not fit, makes its sprite when creating, and only
// then records it and moves the pen. Setting stopped ends the walk with what has been placed so
// far, while failed makes WalkText return false and the caller give up the layout.
void PlaceGlyph(Walk& w, uint32_t code) {
    TextLayout* l = w.l;
    const int32_t index = l->current;
    // Glyphs never take the last slot, so after a glyph current is still a valid index for the
    // events that follow the text.
    if (index + 1 >= kLayoutGlyphs) {
        w.stopped = true;
        return;
    }
    GlyphSlot slot{};
    slot.code = static_cast<int32_t>(code);
    if (!SlotMetrics(w, &slot)) {
        w.failed = true;
        return;
    }
    // A cell that exactly reaches the edge wraps too: in a box of 100 with the pen at 84, a cell
    // of 16 goes to the next line.
    if (w.boxW > 0 && w.x + slot.cellIncX >= w.boxW) {
        // A character that may not begin a line stays on this one past the edge, once per line. A
        // second one in a row wraps like any other glyph.
        if (IsLineStartForbidden(code) && !IsLineEndForbidden(code) && !w.overhangUsed) {
            w.overhangUsed = true;
        } else {
            if (w.window && (w.centre || w.centreBefore)) CentreLine(w);
            NewLine(w);
            // Too many lines open a new page in a window, but end a message measure that was given
            // a height limit.
            if (w.window) {
                OverflowPage(w);
            } else if (w.measure && w.boxH > 0 && w.y >= w.boxH) {
                w.stopped = true;
                return;
            }
        }
    }
    // The message layout has no pages, so it ends at the first glyph whose font height reaches the
    // box bottom. In a box of 64 with a font height of 16, a line at y 48 is already refused,
    // since 48 + 16 >= 64.
    if (!w.window && !w.measure && w.y + slot.fontHeight >= w.boxH) {
        w.stopped = true;
        return;
    }
    int32_t imageW = slot.width, imageH = slot.height;
    // Blanks count with their whole cell, so they too widen the measured extents.
    if (code == 0x20 || code == kFullWidthSpace) {
        imageW = slot.cellIncX;
        imageH = slot.fontHeight;
    }
    // Shaded glyphs are reckoned 4 larger each way. When a sprite is made, the size of its real
    // image replaces this estimate.
    if (l->style.flags & kStyleShadeBits) {
        imageW += 4;
        imageH += 4;
    }
    if (w.create) {
        slot.sprite = SpriteFromGlyph(code, &l->style);
        if (!slot.sprite) {
            w.failed = true;
            return;
        }
        delete slot.sprite->geometry;  // glyphs are copied untransformed into the text image
        slot.sprite->geometry = nullptr;
        if (slot.sprite->image) {
            imageW = slot.sprite->image->imageWidth;
            imageH = slot.sprite->image->imageHeight;
        }
    }
    // The slot is stored only after every step that can fail, so a failed glyph leaves an empty
    // slot for TextLayoutDestroy.
    l->glyphs[index] = slot;
    w.px[index] = w.x + slot.originX;
    w.py[index] = w.y + slot.top;
    w.iw[index] = imageW;
    w.ih[index] = imageH;
    w.placed[index] = true;
    // The advance uses the cell, not the image. Letter spacing is for windows only and takes no
    // part in the wrap test above.
    w.x += slot.cellIncX + (w.window ? w.spacing : 0);
    w.lineH = std::max(w.lineH, slot.fontHeight);
    w.maxX = std::max(w.maxX, w.x);
    w.maxBottom = std::max(w.maxBottom, w.y + w.lineH);
    w.centreBefore = w.centre;
    w.lineEnded = w.join = w.endReport = false;
    l->current = index + 1;
}

// Points the layout's cursor at the replacement text; RunWalk puts the saved cursor and end back
// when it runs out. There is one set of saved pointers, so substitutions go one level deep:
// RunWalk passes TextParseTag no buffer while one is being read.
void StartSubstitution(Walk& w) {
    TextLayout* l = w.l;
    w.savedCursor = l->cursor;
    w.savedEnd = l->textEnd;
    std::memcpy(w.scratch, w.substitution, sizeof w.scratch);  // read from a copy, so a nested tag cannot change it
    // Emptied so that the next tag does not start the same substitution again.
    w.substitution[0] = 0;
    l->cursor = w.scratch;
    l->textEnd = w.scratch + std::strlen(w.scratch);
    w.substituting = true;
}

void SkipLineBreaks(TextLayout* l) {
    while (AtLineBreak(l->cursor, l->textEnd)) ++l->cursor;
}

// Comments of text windows: "//" to the end of the line and nested "/* */"; then the line breaks after them.
bool SkipComment(Walk& w) {
    TextLayout* l = w.l;
    const char* p = l->cursor;
    const char* end = l->textEnd;
    if (!Starts(p, end, "//") && !Starts(p, end, "/*")) return false;
    if (p[1] == '/') {
        while (p < end && *p && *p != '\r' && *p != '\n') p += SjisCharBytes(p);
    } else {
        int depth = 0;
        while (p < end && *p) {
            if (Starts(p, end, "/*")) {
                ++depth;
                p += 2;
            } else if (Starts(p, end, "*/")) {
                p += 2;
                if (--depth == 0) break;
            } else {
                p += SjisCharBytes(p);
            }
        }
    }
    // A two-byte step over a cut-off last character can pass the end; the cursor must not.
    l->cursor = std::min(p, end);
    SkipLineBreaks(l);
    return true;
}

// The end of a braced script from its '{' within [p, end), honouring quotes and comments; null when unclosed.
const char* BraceEnd(const char* p, const char* end) {
    // Returns the brace itself, not the place behind it: for "{a{b}c}" that is the last character.
    int depth = 0;
    while (p < end && *p) {
        char c = *p;
        if (c == '"' || c == '\'') {
            char quote = c;
            for (++p; p < end && *p && *p != quote; p += SjisCharBytes(p)) {
                // Skips the backslash, and the loop step then skips the character after it, so an
                // escaped quote does not close the string.
                if (*p == '\\' && p + 1 < end) ++p;
            }
            if (p < end && *p) ++p;
            continue;
        }
        if (Starts(p, end, "//")) {
            while (p < end && *p && *p != '\n') p += SjisCharBytes(p);
            continue;
        }
        if (Starts(p, end, "/*")) {
            const char* q = p + 2;
            while (q < end && *q && !Starts(q, end, "*/")) q += SjisCharBytes(q);
            p = q < end && *q ? q + 2 : q;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) return p;
        // Stepping by whole characters matters here: the second byte of a Shift-JIS character can
        // have the value of a brace or a backslash.
        p += SjisCharBytes(p);
    }
    return nullptr;
}

// Text-window line breaks, joins, reports, scripts and comments; true when the character at the cursor was one.
bool WindowSpecial(Walk& w) {
    TextLayout* l = w.l;
    const char* p = l->cursor;
    const char* end = l->textEnd;
    if (AtLineBreak(p, end)) {
        // A second break with no glyph since the first, that is a blank line, ends the page. The
        // pen goes back to the top, and the click wait lands on whatever comes next.
        if (w.lineEnded) {
            if (w.centre || w.centreBefore) CentreLine(w);
            w.x = 0;
            w.y = w.rubyH;
            w.lineH = w.minLineH;
            w.overhangUsed = false;
            SkipLineBreaks(l);
            int32_t i = l->current;
            if (i < kLayoutGlyphs) {
                l->clickWait[i] = 1;
                l->clickIcon[i] = g_engine.icons.page.sprites;
            }
            w.lineFirst = i;
            // A page end at the end of the text keeps its click wait but opens no new page. Inside
            // a substitution only the replacement text has ended, so the walk goes on and RunWalk
            // returns to the real text.
            if (l->cursor >= end || !*l->cursor) {
                if (!w.substituting) w.stopped = true;
                return true;
            }
            // After "<?" the wait stays, but the glyph that follows does not clear the page.
            if (!w.endReport && i < kLayoutGlyphs) l->newPage[i] = 1;
            return true;
        }
        // When "<!" came before and no glyph has followed, the break is consumed without starting
        // a line.
        if (!w.join) {
            if (w.centre || w.centreBefore) CentreLine(w);
            NewLine(w);
            w.lineEnded = true;
            OverflowPage(w);
            if (l->current < kLayoutGlyphs) l->logBreak[l->current] = 1;
        }
        char first = *l->cursor++;
        // CR LF counts as one break; taken as two it would look like a blank line and end the
        // page.
        if (first == '\r' && l->cursor < end && *l->cursor == '\n') ++l->cursor;
        return true;
    }
    // Must be tested before RunWalk looks for tags, since both begin with '<'. The '>' is
    // optional, and a marker not directly followed by a line break is dropped without effect.
    if (Starts(p, end, "<!") || Starts(p, end, "<?")) {
        bool isJoin = p[1] == '!';
        l->cursor += 2;
        if (l->cursor < end && *l->cursor == '>') ++l->cursor;
        if (AtLineBreak(l->cursor, end)) {
            (isJoin ? w.join : w.endReport) = true;
            SkipLineBreaks(l);
        }
        return true;
    }
    if (*p == '{') {
        // A script without its closing brace fails the whole layout instead of being shown as
        // text.
        const char* close = BraceEnd(p, end);
        if (!close) {
            w.failed = true;
            return true;
        }
        // When laying out, the script takes a slot of its own with no glyph in it, so placed[]
        // stays false there. The pointer goes into the text itself, so the text must live as long
        // as the layout. A measure needs no slot, as a script takes no room.
        if (!w.measure) {
            int32_t i = l->current;
            if (i < kLayoutGlyphs) {
                l->linkedScript[i] = p + 1;
                l->current = i + 1;
            }
        }
        l->cursor = close + 1;
        SkipLineBreaks(l);
        return true;
    }
    return SkipComment(w);
}

// Walks the layout's text from its cursor to its end.
void RunWalk(Walk& w) {
    TextLayout* l = w.l;
    while (!w.stopped && !w.failed) {
        if (l->cursor >= l->textEnd || !*l->cursor) {
            if (!w.substituting) break;
            l->cursor = w.savedCursor;
            l->textEnd = w.savedEnd;
            w.substituting = false;
            continue;
        }
        const char* p = l->cursor;
        const char* end = l->textEnd;
        if (w.window && WindowSpecial(w)) continue;
        const bool pre = l->preformatted != 0;
        // Matched by its exact bytes, in capitals, ahead of TextParseTag. In preformatted text it
        // is not a break.
        if (!pre && Starts(p, end, "<BR>")) {
            l->cursor += 4;
            if (w.window) {
                if (w.centre || w.centreBefore) CentreLine(w);
                NewLine(w);
                OverflowPage(w);
                if (l->current < kLayoutGlyphs) l->logBreak[l->current] = 1;
            } else {
                NewLine(w);
                // A line that starts below the box ends a message layout; a measure goes on, and
                // PlaceGlyph applies its limit.
                if (w.y >= w.boxH && !w.measure) w.stopped = true;
            }
            continue;
        }
        // In preformatted text only the tag that closes it is read; any other '<' is shown as a
        // glyph.
        if (*p == '<' && (!pre || StartsWithWordIn(p, end, "</PRE"))) {
            // Taken before the tag can change it: if the tag switches centring off, centreBefore
            // still has the line centred at its break.
            int32_t centreNow = w.centre;
            TextParseTag(l, w.substituting ? nullptr : w.substitution, w.window ? &w.centre : nullptr, &w.middle,
                         w.create ? 1 : 0);
            w.centreBefore |= centreNow;
            if (!w.substituting && w.substitution[0]) StartSubstitution(w);
            continue;
        }
        uint32_t code = SjisCodeAt(p);
        int bytes = SjisCharBytes(p);
        if (p + bytes > end) bytes = static_cast<int>(end - p);
        bool escaped = false;
        if (!pre) {
            // Outside preformatted text a plain '.' or ',' is a wait and is not shown. "&." and
            // "&," show the character itself.
            if (*p == '.' || *p == ',') {
                MarkExtra(w, *p == '.' ? 100 : 500);
                l->cursor += 1;
                w.afterEscape = false;
                continue;
            }
            if (*p == '&' && p + 1 < end && (p[1] == '.' || p[1] == ',')) {
                code = static_cast<uint8_t>(p[1]);
                bytes = 2;
            } else if (*p == '\\' && !w.afterEscape && p + 1 < end && p[1]) {
                code = SjisCodeAt(p + 1);
                bytes = 1 + SjisCharBytes(p + 1);
                if (p + bytes > end) bytes = static_cast<int>(end - p);
                escaped = true;
            }
        }
        l->cursor += bytes;
        w.afterEscape = escaped;
        PlaceGlyph(w, code);
    }
}

TextLayout* NewLayout() {
    // The braces zero every field, so only values where 0 means something are set here. In the
    // per-glyph arrays 0 is a valid interval and a valid ruby index, hence -1 for none.
    auto* l = new (std::nothrow) TextLayout{};
    if (!l) return nullptr;
    // Both are on until the NoLog and NoIcon requests of the text node clear them.
    l->logFlag = 1;
    l->iconFlag = 1;
    l->clearPending = -1;
    l->linkedIndex = -1;
    l->linkedThread = nullptr;
    l->savedLinkedThread = -1;
    for (int i = 0; i < kLayoutGlyphs; ++i) {
        l->intervalChange[i] = -1;
        l->rubyStart[i] = -1;
    }
    l->copy = TextBlitClipped;
    l->destroy = TextLayoutDestroy;
    return l;
}

// Takes the text-layout lock (unless quitting) and the default font; false when the font cannot be made.
bool BeginWalk(Walk& w, TextLayout* l, bool* locked) {
    *locked = !EngineQuitting();
    if (*locked) LockAcquire(TextLayoutLock);
    w.l = l;
    if (!FontCreateDefault(&l->style)) return false;
    w.rubyH = RubyHeight(&l->style);
    return true;
}

// Undoes BeginWalk in reverse order, and runs even when the font could not be made. The locked
// flag from BeginWalk decides the release, because the quitting state may have changed since.
void EndWalk(TextLayout* l, bool locked) {
    FontRelease(&l->style);
    if (locked) LockRelease(TextLayoutLock);
}

// The glyphs' sprites take their places; extents of the images (right, bottom) for the measures.
void Finish(Walk& w, int32_t shiftY, int32_t* right, int32_t* bottom) {
    int32_t r = 0, b = 0;
    // Goes through every slot and relies on placed[], because script slots lie between the glyphs.
    // Measures have no sprites and take only the extents.
    for (int32_t i = 0; i < kLayoutGlyphs; ++i) {
        if (!w.placed[i]) continue;
        if (Sprite* s = w.l->glyphs[i].sprite) {
            s->x = w.px[i];
            s->y = w.py[i] + shiftY;
        }
        r = std::max(r, w.px[i] + w.iw[i]);
        b = std::max(b, w.py[i] + shiftY + w.ih[i]);
    }
    if (right) *right = r;
    if (bottom) *bottom = b;
}

// Walks the layout's text under the text-layout lock with the default font, from the ruby height down; the sprites
// take their places (moved down by shiftY) and the measures get the images' extents. False when the font cannot be
// made or the walk failed.
bool WalkText(Walk& w, TextLayout* l, int32_t shiftY, int32_t* right, int32_t* bottom) {
    bool locked = false;
    const bool begun = BeginWalk(w, l, &locked);
    if (begun) {
        w.y = w.rubyH;
        RunWalk(w);
        // The last line usually has no break after it, so NewLine has not counted its height yet.
        w.maxBottom = std::max(w.maxBottom, w.y + w.lineH);
        Finish(w, shiftY, right, bottom);
    }
    EndWalk(l, locked);
    return begun && !w.failed;
}

}  // namespace

// Overwrites whole rows without blending. A glyph 16 wide at x = -5 skips 5 source columns and
// copies 11 to column 0, if the destination is wide enough. Returns 0 when a surface or its pixels
// are missing or nothing is visible.
int TextBlitClipped(Surface* destination, const Surface* source, int32_t x, int32_t y) {
    if (!destination || !source || !destination->pixels || !source->pixels) return 0;
    const int32_t dw = destination->bufferWidth, dh = destination->bufferHeight;
    int32_t sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
    int32_t w = std::min(source->bufferWidth - sx, dw - (x + sx));
    int32_t h = std::min(source->bufferHeight - sy, dh - (y + sy));
    if (w <= 0 || h <= 0) return 0;
    for (int32_t j = 0; j < h; ++j) {
        const uint32_t* src = source->pixels + static_cast<ptrdiff_t>(sy + j) * source->bufferWidth + sx;
        uint32_t* dst = destination->pixels + static_cast<ptrdiff_t>(y + sy + j) * dw + x + sx;
        std::memcpy(dst, src, static_cast<size_t>(w) * 4);
    }
    return 1;
}

// Keeps its own copy of the text, which TextLayoutDestroy frees because of ownsText. The target
// image is only borrowed from the sprite and must outlive the layout's use of it. Returns null on
// missing input, lack of memory or a failed walk.
TextLayout* TextLayoutCreate(const char* text, Sprite* sprite) {
    if (!text || !sprite || !sprite->image) return nullptr;
    TextLayout* l = NewLayout();
    if (!l) return nullptr;
    size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    auto walk = std::unique_ptr<Walk>(new (std::nothrow) Walk());
    if (!copy || !walk) {
        delete[] copy;
        delete l;
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    l->text = l->cursor = copy;
    l->textEnd = copy + length;
    l->ownsText = 1;
    l->target = sprite->image;
    l->targetPixels = sprite->image->pixels;
    l->boxWidth = sprite->image->imageWidth;
    l->boxHeight = sprite->image->imageHeight;
    Walk& w = *walk;
    w.create = true;
    w.boxW = l->boxWidth;
    w.boxH = l->boxHeight;
    w.lineH = w.minLineH = kMessageLineHeight;
    // By now glyph sprites may exist, so the full destroy is needed; it frees the text copy as
    // well.
    if (!WalkText(w, l, kMessageShift, nullptr, nullptr)) {
        TextLayoutDestroy(&l);
        return nullptr;
    }
    // From here current means the next glyph to show, so it goes back to the first along with the
    // cursor.
    l->current = 0;
    l->cursor = l->text;
    l->stepTime = host::NowMs();
    return l;
}

int TextMeasure(const char* text, int32_t* width, int32_t* height, int32_t maxWidth, int32_t maxHeight) {
    if (!text || !*text || !width || !height) return 0;
    size_t length = std::strlen(text);
    // Counts bytes, so a text of double-byte characters is refused at about half as many
    // characters.
    if (length >= kLayoutGlyphs) return 0;
    // Plain deletion is enough here: with create off the walk makes no sprites, and the text is
    // the caller's.
    std::unique_ptr<TextLayout> l(NewLayout());
    auto walk = std::unique_ptr<Walk>(new (std::nothrow) Walk());
    if (!l || !walk) return 0;
    l->text = l->cursor = text;
    l->textEnd = text + length;
    Walk& w = *walk;
    w.measure = true;
    w.boxW = maxWidth > 0 ? maxWidth : 0;
    w.boxH = maxHeight > 0 ? maxHeight : 0;
    // The first line is as high as its own glyphs; the minimum applies only from the first NewLine
    // on.
    w.lineH = 0;
    w.minLineH = kMessageLineHeight;
    int32_t right = 0, bottom = 0;
    if (!WalkText(w, l.get(), kMessageShift, &right, &bottom)) return 0;
    *width = std::max(w.maxX + kMessageMargin, right + 1);
    *height = std::max(w.maxBottom + kMessageMargin, bottom + 1);
    return 1;
}

// The text is not copied: the layout and its linkedScript entries point into the caller's buffer,
// which must outlive the layout. The wrapping box comes from the arguments, not from the size of
// the sprite's image. The sprite stays with the caller, also on failure.
TextLayout* TextWindowLayoutCreate(Sprite* sprite, const char* start, const char* end, int32_t* endX, int32_t* endY,
                                   int32_t letterSpacing, int32_t minLineHeight, int32_t boxWidth, int32_t boxHeight) {
    if (!sprite || !sprite->image || !start || !end || end < start) return nullptr;
    TextLayout* l = NewLayout();
    auto walk = std::unique_ptr<Walk>(new (std::nothrow) Walk());
    if (!l || !walk) {
        delete l;
        return nullptr;
    }
    l->text = l->cursor = start;
    l->textEnd = end + 1;
    l->target = sprite->image;
    l->targetPixels = sprite->image->pixels;
    l->boxWidth = boxWidth;
    l->boxHeight = boxHeight;
    Walk& w = *walk;
    w.create = true;
    w.window = true;
    w.boxW = boxWidth;
    w.boxH = boxHeight;
    w.spacing = letterSpacing;
    w.lineH = w.minLineH = minLineHeight;
    if (!WalkText(w, l, 0, nullptr, nullptr)) {
        TextLayoutDestroy(&l);
        return nullptr;
    }
    // The end position is given only when "<?" and a line break closed the text with no glyph
    // after; otherwise both are 0. y is given without the ruby height that each walk starts from.
    if (endX) *endX = w.endReport ? w.x : 0;
    if (endY) *endY = w.endReport ? w.y - w.rubyH : 0;
    l->current = 0;
    l->cursor = l->text;
    l->stepTime = host::NowMs();
    return l;
}

// Width and height are read as well as written, so the caller must set them first. They only grow:
// with 300 passed in and 250 needed, 300 stays, so several sections can be measured into one size.
// On failure they are unchanged.
int TextWindowMeasure(const char* start, const char* end, int32_t* width, int32_t* height, int32_t letterSpacing,
                      int32_t lineHeight, int32_t boxWidth, int32_t boxHeight) {
    if (!start || !*start || !end || !*end || end < start || !width || !height) return 0;
    std::unique_ptr<TextLayout> l(NewLayout());
    auto walk = std::unique_ptr<Walk>(new (std::nothrow) Walk());
    if (!l || !walk) return 0;
    l->text = l->cursor = start;
    l->textEnd = end + 1;
    Walk& w = *walk;
    w.window = true;
    w.measure = true;
    w.boxW = boxWidth;
    w.boxH = boxHeight;
    w.spacing = letterSpacing;
    w.lineH = w.minLineH = lineHeight;
    int32_t right = 0, bottom = 0;
    if (!WalkText(w, l.get(), 0, &right, &bottom)) return 0;
    *width = std::max({*width, w.maxX + 1, right + 1});
    *height = std::max({*height, w.maxBottom + 1, bottom + 1});
    return 1;
}

// Frees the glyph and ruby sprites, the voice cues, the font and an owned text, then clears the
// caller's pointer, so a second call through the same pointer returns 0. The target image is left
// alone.
int TextLayoutDestroy(TextLayout** slot) {
    if (!slot || !*slot) return 0;
    TextLayout* l = *slot;
    for (int i = 0; i < kLayoutGlyphs; ++i) {
        if (l->glyphs[i].sprite) SpriteDestroy(&l->glyphs[i].sprite);
        if (l->ruby[i].sprite) SpriteDestroy(&l->ruby[i].sprite);
        if (VoiceCue* cue = l->voice[i]) {
            // The channel goes before the cue that holds its pointer, and only through the linked
            // routine, which is null without a sound subsystem.
            if (cue->channel && g_textLinks.voiceDestroy) g_textLinks.voiceDestroy(&cue->channel);
            delete cue;
            l->voice[i] = nullptr;
        }
    }
    FontRelease(&l->style);
    // Set only by TextLayoutCreate; the text of a window layout belongs to its caller.
    if (l->ownsText) delete[] const_cast<char*>(l->text);
    delete l;
    *slot = nullptr;
    return 1;
}

}  // namespace hv
