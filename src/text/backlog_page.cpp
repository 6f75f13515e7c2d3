// The backlog's page: which 17 lines the scroll position shows, and drawing them straight into the frame with the
// default font, a voice icon in front of every row that carries a voice, and the replay of a pressed icon's voice.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/threads.h"
#include "host/host.h"
#include "platform/cursor.h"
#include "render/mask_glyph.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "text/backlog.h"
#include "text/backlog_internal.h"
#include "text/text_links.h"

namespace hv {

namespace {

bool IsBreakCell(uint32_t c) { return c == kCellBreak || c == kCellWrap || c == kCellRuleBreak; }

// A glyph of the page's default font, kept while that font stays the default.
struct RenderedGlyph {
    bool ok = false;
    std::vector<uint8_t> bits;
    GlyphOutlineMetrics metrics;
    TextMetrics textMetrics;
};

struct PageFont {
    TextStyle style;  // the default font of the last dirty drawing
    bool open = false;
    std::unordered_map<uint32_t, RenderedGlyph> rendered;
};

// Glyphs rendered for pages are kept up to this many codes; beyond it the next drawing starts afresh.
constexpr size_t kRenderedLimit = 16384;

PageFont& Font() {
    static PageFont* font = new PageFont;  // lives for the process; emptied by BacklogPageRelease
    return *font;
}

// The default font for a dirty drawing. The one before is released only afterwards, so an unchanged default keeps
// its open face; glyphs rendered with another font are forgotten.
bool TakeDefaultFont() {
    PageFont& f = Font();
    TextStyle fresh;
    if (!FontRecreateDefault(&fresh)) return false;
    if (!f.open || !TextStyleSameKey(&f.style, &fresh) || f.rendered.size() > kRenderedLimit) f.rendered.clear();
    if (f.open) FontRelease(&f.style);
    f.style = fresh;
    f.open = true;
    return true;
}

// The glyph of a code in the default font: the glyph cache's copy when it holds one (no rendering then), else
// rendered with its buffer sized to the glyph. The page keeps its own copy either way, so a font node that takes its
// cached glyphs away leaves the page whole. Null when the font cannot render it.
const RenderedGlyph* PageGlyph(uint32_t code) {
    PageFont& f = Font();
    auto [it, fresh] = f.rendered.try_emplace(code);
    RenderedGlyph& g = it->second;
    if (!fresh) return g.ok ? &g : nullptr;
    ScopedLock lock(TextLayoutLock);
    const uint8_t* cached = nullptr;
    if (GlyphCacheFind(&f.style, code, &cached, &g.metrics, &g.textMetrics) && cached) {
        const int32_t pitch = (g.metrics.blackBoxX + 3) & ~3;
        const size_t size = pitch > 0 && g.metrics.rows > 0 ? static_cast<size_t>(pitch) * g.metrics.rows : 0;
        g.bits.assign(cached, cached + size);
        g.bits.push_back(0);
        g.ok = true;
        return &g;
    }
    host::GlyphMetrics gm;
    const int size = host::GlyphGray8(f.style.font, code, &gm, nullptr, 0);
    if (size < 0) return nullptr;
    g.bits.assign(static_cast<size_t>(size) + 1, 0);
    if (size > 0 && host::GlyphGray8(f.style.font, code, &gm, g.bits.data(), static_cast<size_t>(size)) != size) {
        return nullptr;
    }
    const int32_t pitch = (gm.blackBoxX + 3) & ~3;
    g.metrics.blackBoxX = gm.blackBoxX;
    g.metrics.rows = pitch > 0 ? size / pitch : 0;
    g.metrics.originX = gm.originX;
    g.metrics.originY = gm.originY;
    g.metrics.cellIncrements = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(gm.cellIncY)) << 16) |
                                                    static_cast<uint16_t>(gm.cellIncX));
    const host::FontMetrics fm = host::GetFontMetrics(f.style.font);
    g.textMetrics.height = fm.height;
    g.textMetrics.ascent = fm.ascent;
    g.ok = true;
    return &g;
}

bool FetchGlyph(uint32_t code, BacklogPageGlyph* place) {
    place->bitmap = nullptr;
    const RenderedGlyph* g = PageGlyph(code);
    if (!g) return false;
    place->bitmap = g->bits.data();
    place->metrics = g->metrics;
    place->textMetrics = g->textMetrics;
    return true;
}

void DrawGlyph(const BacklogPageGlyph& place, int32_t x, int32_t y) {
    if (!place.bitmap || place.metrics.rows <= 0 || place.metrics.blackBoxX <= 0) return;
    const TextStyle& s = Font().style;
    GlyphBitmap glyph;
    glyph.flags = s.flags;
    glyph.mainColour = s.mainColour;
    glyph.outlineColour = s.outlineColour;
    glyph.ascent = place.textMetrics.ascent;
    glyph.width = place.metrics.blackBoxX;
    glyph.rows = place.metrics.rows;
    glyph.originX = place.metrics.originX;
    glyph.originY = place.metrics.originY;
    glyph.bits = place.bitmap;
    BlitGlyph(y, x, &glyph);
}

// The closing cell of the marker that opens at `p`, or -1 when the cells there are no whole marker.
int32_t MarkerClose(const uint16_t* cells, int32_t p, int32_t limit) {
    if (p + 1 >= limit || cells[p + 1] != kCellMarkerSep) return -1;
    int32_t q = p + 2;
    while (q < limit && cells[q] != kCellMarkerSep) {
        if (cells[q] == kCellMarker) return -1;
        ++q;
    }
    for (++q; q < limit; ++q) {
        if (cells[q] == kCellMarker) return q;
        if (cells[q] == kCellMarkerSep) return -1;
    }
    return -1;
}

// The opening cell of the marker that closes at `p`, or -1.
int32_t MarkerOpen(const uint16_t* cells, int32_t p) {
    for (int32_t q = p - 1; q >= 0; --q) {
        if (cells[q] == kCellMarker) return q;
    }
    return -1;
}

void PlayMarker(BacklogBlock* b, const uint16_t* cells, int32_t open, int32_t close) {
    int32_t q = open + 2;
    while (q < close && cells[q] != kCellMarkerSep) ++q;
    char file[kBacklogVoicePathSize];
    int32_t n = 0;
    for (++q; q < close; ++q) {
        // A name longer than a channel's path is not played: cut, it could name another file.
        if (n + 1 >= kBacklogVoicePathSize) return;
        file[n++] = static_cast<char>(cells[q]);
    }
    file[n] = 0;
    if (b->replay && g_textLinks.voiceDestroy) g_textLinks.voiceDestroy(&b->replay);
    b->replay = nullptr;
    if (n == 0 || !g_textLinks.voiceCreate) return;
    b->replay = g_textLinks.voiceCreate("VOICE", file);
    if (b->replay && g_textLinks.voicePlay) g_textLinks.voicePlay(b->replay);
}

void DrawIcon(BacklogBlock* b, int row, int32_t y) {
    const int state = b->rows[row].iconState;
    Sprite* s = b->iconSprites[row][state >= 0 && state < 3 ? state : 0];
    if (!s || s->opacity == 0) return;
    if (s->y != y) {
        s->y = y;
        b->iconClips[row][state].top = y;
        SpriteTransformProject(nullptr, s->geometry, 800, 600, s->x, s->y);
    }
    if (s->opacity == 255) {
        if (s->drawFull) s->drawFull(s, nullptr);
    } else if (s->drawPartial) {
        s->drawPartial(s, nullptr);
    }
}

}  // namespace

void BacklogPageRelease(BacklogBlock* b) {
    PageFont& f = Font();
    if (f.open) FontRelease(&f.style);
    f.open = false;
    f.rendered.clear();
    if (b) {
        for (auto& row : b->page) {
            for (BacklogPageGlyph& g : row) g.bitmap = nullptr;
        }
    }
}

bool BacklogSelectPage(const BacklogBlock* b, int32_t* first, int32_t* last) {
    if (!b || b->writePos <= 0) return false;
    const uint16_t* cells = b->cells;
    int32_t end = b->writePos - 1;
    if (IsBreakCell(cells[end])) --end;
    int32_t pageEnd = end;
    int32_t counter = b->scroll;
    for (int32_t p = end; p >= 0; --p) {
        const uint16_t c = cells[p];
        if (c == kCellMarker) {
            const int32_t open = MarkerOpen(cells, p);
            if (open >= 0) p = open;
            continue;
        }
        if (!IsBreakCell(c)) continue;
        ++counter;
        if (counter == 0) pageEnd = p - 1;
        if (counter == kBacklogRows) {
            *first = p + 1;
            *last = pageEnd;
            return true;
        }
    }
    // The oldest lines: the page starts at the first cell and ends before its 17th break.
    *first = 0;
    *last = end;
    int32_t breaks = 0;
    for (int32_t p = 0; p <= end; ++p) {
        const uint16_t c = cells[p];
        if (c == kCellMarker) {
            const int32_t close = MarkerClose(cells, p, b->writePos);
            if (close >= 0) p = close;
            continue;
        }
        if (IsBreakCell(c) && ++breaks == kBacklogRows) {
            *last = p - 1;
            break;
        }
    }
    return true;
}

int BacklogRenderPage() {
    BacklogBlock* b = Backlog();
    if (!b) return 0;
    if (b->cursorChangePending) {
        CursorRequestShape(b->cursorShape);
        b->cursorChangePending = 0;
    }
    int32_t first = 0, last = -1;
    if (!BacklogSelectPage(b, &first, &last)) return 0;
    const bool dirty = b->dirty != 0;
    if (dirty && !TakeDefaultFont()) return 0;
    if (!Font().open) return 0;
    const uint16_t* cells = b->cells;
    int row = 0, column = 0;
    int32_t x = kBacklogTextX, y = b->yOrigin;
    for (int32_t p = first; p <= last && row < kBacklogRows; ++p) {
        const uint16_t c = cells[p];
        if (c == kCellMarker) {
            const int32_t close = MarkerClose(cells, p, b->writePos);
            if (close < 0) continue;  // restored blocks are mended; a stray cell draws nothing
            BacklogRow& r = b->rows[row];
            r.hasVoice = 1;
            if (r.iconBits & kIconBitPressed) {
                if (!r.replayStarted) {
                    PlayMarker(b, cells, p, close);
                    r.replayStarted = 1;
                }
            } else {
                r.replayStarted = 0;
            }
            DrawIcon(b, row, y);
            p = close;
            continue;
        }
        if (IsBreakCell(c)) {
            ++row;
            column = 0;
            x = kBacklogTextX;
            y += kBacklogRowHeight;
            continue;
        }
        if (c == 0x20 || c == kFullWidthSpace || c < 0x20) {
            x += kBacklogAdvance;
            ++column;
            continue;
        }
        if (column < kBacklogRowCells) {
            BacklogPageGlyph& place = b->page[row][column];
            // A glyph the font cannot render is left out; the rest of the page is still drawn.
            if (dirty && !FetchGlyph(c, &place)) place.bitmap = nullptr;
            DrawGlyph(place, x, y);
        }
        x += kBacklogAdvance;
        ++column;
    }
    if (b->yOrigin != kBacklogRowOrigin) {
        b->yOrigin = kBacklogRowOrigin;
    } else {
        b->dirty = 0;
    }
    return 1;
}

}  // namespace hv
