// The glyph cache: glyphs rendered ahead of time (by the font-loading command) and shared by glyph sprites and layouts.
// Entries are found by the whole style (font, style flags, colours) and the code; the style hash only narrows the
// search, so two styles whose hashes collide never serve each other's glyphs.
#include <bitset>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include "core/threads.h"
#include "host/host.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "text/font.h"

namespace hv {

namespace {

constexpr int kIdCount = 32768;

struct GlyphCacheEntry {
    uint32_t styleHash = 0;
    uint32_t code = 0;
    int32_t id = 0;
    TextStyle key;  // flags, colours and logical font of the style it was rendered with (no font, no buffer)
    std::vector<uint8_t> bitmap;  // the coverage bitmap, rows padded to 4 bytes
    Surface* image = nullptr;
    GlyphOutlineMetrics metrics;
    TextMetrics textMetrics;
};

struct GlyphCache {
    std::list<GlyphCacheEntry> entries;  // in the order added
    std::unordered_map<uint64_t, std::vector<GlyphCacheEntry*>> index;
    std::bitset<kIdCount> usedIds;
};

GlyphCache& Cache() {
    static GlyphCache* cache = new GlyphCache;  // lives for the process
    return *cache;
}

uint64_t IndexKey(uint32_t hash, uint32_t code) { return (uint64_t(hash) << 32) | code; }

const GlyphCacheEntry* FindEntry(const TextStyle* style, uint32_t code) {
    GlyphCache& c = Cache();
    auto it = c.index.find(IndexKey(TextStyleHash(style), code));
    if (it == c.index.end()) return nullptr;
    for (const GlyphCacheEntry* e : it->second) {
        if (TextStyleSameKey(&e->key, style)) return e;
    }
    return nullptr;
}

// A random id as the engine always drew them, but a taken id moves on to the next free one, so the search ends; -1
// when all ids are taken.
int32_t DrawId(uint32_t hash, const void* address) {
    GlyphCache& c = Cache();
    if (c.usedIds.all()) return -1;
    host::RandSeed(host::NowMs() + hash + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) +
                   static_cast<uint32_t>(host::UnixSeconds()));
    int32_t id = host::Rand() & (kIdCount - 1);
    while (c.usedIds.test(static_cast<size_t>(id))) id = (id + 1) & (kIdCount - 1);
    return id;
}

}  // namespace

namespace {

// Measured, enlarged by the shading margin, rendered; null on failure.
Surface* MakeGlyphImage(TextStyle* style, uint32_t code, GlyphOutlineMetrics* metrics) {
    int32_t width = 0, height = 0;
    if (!MeasureGlyph(style, code, &width, &height)) return nullptr;
    if (style->flags & kStyleShadeBits) {
        width += 4;
        height += 4;
    }
    // Control characters and empty glyphs still get an image, so every glyph has a sprite.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    Surface* image = SurfaceCreateFilled(width, height, 0, 0);
    if (!image) return nullptr;
    if (!RasterizeGlyph(code, style, metrics, image->pixels, image->bufferWidth, image->bufferHeight)) {
        image->destroy(&image);
        return nullptr;
    }
    return image;
}

}  // namespace

Surface* RenderGlyphImage(TextStyle* style, uint32_t code) {
    ScopedLock lock(TextLayoutLock);
    return MakeGlyphImage(style, code, nullptr);
}

GlyphImageSource TextGlyphSource() {
    GlyphImageSource source;
    source.cached = GlyphCacheImage;
    // The style's glyph buffer is scratch space of the rendering, not part of the style's identity.
    source.render = [](const TextStyle* style, uint32_t code) {
        return RenderGlyphImage(const_cast<TextStyle*>(style), code);
    };
    return source;
}

int GlyphCacheInit() {
    ScopedLock lock(TextLayoutLock);
    GlyphCache& c = Cache();
    for (GlyphCacheEntry& e : c.entries) {
        if (e.image) e.image->destroy(&e.image);
    }
    c.entries.clear();
    c.index.clear();
    c.usedIds.reset();
    return 1;
}

int32_t GlyphCacheAdd(TextStyle* style, uint32_t code) {
    if (!style) return 0;
    ScopedLock lock(TextLayoutLock);
    GlyphCacheEntry entry;
    Surface* image = MakeGlyphImage(style, code, &entry.metrics);
    if (!image) return -1;
    uint32_t hash = TextStyleHash(style);
    int32_t id = DrawId(hash, image);
    if (id < 0) {
        image->destroy(&image);
        return -1;
    }
    host::FontMetrics fm = host::GetFontMetrics(style->font);
    entry.textMetrics.height = fm.height;
    entry.textMetrics.ascent = fm.ascent;
    if (code != 0x20 && code != kFullWidthSpace && style->glyphBuffer) {
        int32_t pitch = (entry.metrics.blackBoxX + 3) & ~3;
        size_t size = static_cast<size_t>(pitch) * static_cast<size_t>(entry.metrics.rows);
        if (size > kGlyphBufferSize) size = kGlyphBufferSize;
        entry.bitmap.assign(style->glyphBuffer, style->glyphBuffer + size);
    }
    entry.styleHash = hash;
    entry.code = code;
    entry.id = id;
    entry.key.flags = style->flags;
    entry.key.mainColour = style->mainColour;
    entry.key.outlineColour = style->outlineColour;
    entry.key.logFont = style->logFont;
    entry.image = image;
    GlyphCache& c = Cache();
    c.entries.push_back(std::move(entry));
    GlyphCacheEntry* added = &c.entries.back();
    c.index[IndexKey(hash, code)].push_back(added);
    c.usedIds.set(static_cast<size_t>(id));
    return id;
}

int GlyphCacheFind(const TextStyle* style, uint32_t code, const uint8_t** bitmap, GlyphOutlineMetrics* metrics,
                   TextMetrics* textMetrics) {
    if (!style) return 0;
    ScopedLock lock(TextLayoutLock);
    const GlyphCacheEntry* e = FindEntry(style, code);
    if (!e) return 0;
    if (bitmap) *bitmap = e->bitmap.data();
    if (metrics) *metrics = e->metrics;
    if (textMetrics) *textMetrics = e->textMetrics;
    return 1;
}

Surface* GlyphCacheImage(const TextStyle* style, uint32_t code) {
    if (!style) return nullptr;
    ScopedLock lock(TextLayoutLock);
    const GlyphCacheEntry* e = FindEntry(style, code);
    return e ? e->image : nullptr;
}

int GlyphCacheRemove(int32_t id) {
    if (id < 0 || id >= kIdCount) return 0;
    ScopedLock lock(TextLayoutLock);
    GlyphCache& c = Cache();
    if (!c.usedIds.test(static_cast<size_t>(id))) return 0;
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        if (it->id != id) continue;
        auto bucket = c.index.find(IndexKey(it->styleHash, it->code));
        if (bucket != c.index.end()) {
            std::erase(bucket->second, &*it);
            if (bucket->second.empty()) c.index.erase(bucket);
        }
        if (it->image) it->image->destroy(&it->image);
        c.entries.erase(it);
        c.usedIds.reset(static_cast<size_t>(id));
        return 1;
    }
    return 0;
}

int GlyphCacheCount() {
    ScopedLock lock(TextLayoutLock);
    return static_cast<int>(Cache().entries.size());
}

}  // namespace hv
