// Glyph rendering through fontconfig and FreeType, with the bitmap contract of the engine's text code: coverage 0..64,
// rows padded to 4 bytes, the font height being the cell height.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig loses a few bytes while it parses its configuration files, once per process; the leak checker is told
// so, and still checks everything else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace host {

namespace {

// The Japanese gothic face installed with the engine's dependencies, tried when a name resolves to nothing usable.
constexpr const char* kFallbackFamilies[] = {"IPAPGothic", "IPAGothic"};
constexpr const char* kFallbackFiles[] = {"/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
                                          "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                                          "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"};

struct SizeAnswer {
    GlyphMetrics metrics;
    int size = 0;
    std::vector<uint8_t> bits;  // the coverage bitmap
};

// Rendered glyphs kept per face before the memo starts again (a few hundred kilobytes at text sizes).
constexpr size_t kMaxAnswers = 4096;
constexpr size_t kMaxKeptBitmap = 65536;

struct FaceRecord {
    FT_Face face = nullptr;
    std::string file;
    // Rendered glyphs by (em size, synthesis, code): a layout asks for each glyph's metrics and then its bitmap, and
    // a page repeats its characters.
    std::unordered_map<uint64_t, SizeAnswer> sizeAnswers;
};

struct Resolved {
    std::string file;
    int index = 0;
};

// One FreeType library for the process; FreeType objects are not thread-safe, so every use is under this mutex (no
// glyph call ever waits on anything else while it holds it).
struct GlyphHost {
    std::mutex mutex;
    FT_Library library = nullptr;
    bool fcReady = false;
    std::map<std::string, FaceRecord> faces;  // by "file#index"
    std::map<std::string, Resolved> names;    // by "weight/italic/face"
    std::map<std::string, Font*> fonts;       // open fonts by their description, shared
};

constexpr int kMaxIdleFonts = 32;

GlyphHost& Glyphs() {
    static GlyphHost* host = new GlyphHost;  // lives for the process: fonts may be closed after static destruction
    return *host;
}

bool HasJapanese(FcPattern* pattern) {
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) != FcResultMatch || !langs) return false;
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

bool MatchFamily(const std::string& familyUtf8, int weight, bool italic, bool requireJapanese, Resolved* out) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    if (!familyUtf8.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    FcLangSet* ja = FcLangSetCreate();
    FcLangSetAdd(ja, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, ja);
    FcLangSetDestroy(ja);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight <= 0 ? 400 : weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    bool ok = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
        (!requireJapanese || HasJapanese(match))) {
        out->file = reinterpret_cast<const char*>(file);
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out->index = index;
        ok = true;
    }
    FcPatternDestroy(match);
    return ok;
}

// Resolves under the mutex; "" file when nothing usable exists.
Resolved Resolve(GlyphHost& g, const char* faceSjis, int weight, bool italic) {
    std::string key = std::to_string(weight) + (italic ? "/i/" : "/r/") + (faceSjis ? faceSjis : "");
    auto it = g.names.find(key);
    if (it != g.names.end()) return it->second;
    Resolved r;
    if (!g.fcReady) g.fcReady = FcInit();
    if (g.fcReady) {
        std::string family = SjisToUtf8(faceSjis ? faceSjis : "");
        if (family.find('?') != std::string::npos) family.clear();  // a damaged name asks for no family at all
        if (!MatchFamily(family, weight, italic, true, &r)) {
            for (const char* fallback : kFallbackFamilies) {
                if (MatchFamily(fallback, weight, italic, true, &r)) break;
            }
        }
    }
    if (r.file.empty()) {
        for (const char* file : kFallbackFiles) {
            if (std::FILE* f = std::fopen(file, "rb")) {
                std::fclose(f);
                r.file = file;
                break;
            }
        }
    }
    g.names[key] = r;
    return r;
}

FaceRecord* OpenFace(GlyphHost& g, const Resolved& r) {
    std::string key = r.file + "#" + std::to_string(r.index);
    auto it = g.faces.find(key);
    if (it != g.faces.end()) return &it->second;
    if (!g.library && FT_Init_FreeType(&g.library) != 0) {
        g.library = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(g.library, r.file.c_str(), r.index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FaceRecord& record = g.faces[key];
    record.face = face;
    record.file = r.file;
    return &record;
}

}  // namespace

struct Font {
    int refs = 0;
    std::string specKey;
    FaceRecord* record = nullptr;
    uint64_t answerKey = 0;  // em size and synthesis, shifted above the 16-bit code
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    std::string file;
    FontMetrics metrics;
    bool emboldened = false;
    bool oblique = false;
};

Font* FontOpen(const FontSpec& requested) {
    FontSpec wanted = requested;
    if (wanted.height == 0) wanted.height = 16;  // no height asks for the default one
    if (wanted.height < -4096 || wanted.height > 4096) return nullptr;
    GlyphHost& g = Glyphs();
    std::lock_guard<std::mutex> lock(g.mutex);
    const std::string specKey = std::to_string(wanted.height) + "/" + std::to_string(wanted.weight) +
                                (wanted.italic ? "/i/" : "/r/") + (wanted.faceSjis ? wanted.faceSjis : "");
    if (auto open = g.fonts.find(specKey); open != g.fonts.end()) {
        ++open->second->refs;
        return open->second;
    }
    Resolved r = Resolve(g, wanted.faceSjis, wanted.weight, wanted.italic);
    if (r.file.empty()) return nullptr;
    FaceRecord* record = OpenFace(g, r);
    if (!record) return nullptr;
    FT_Face face = record->face;

    // The cell (ascent + descent) of the face's own metrics: the Windows metrics of the OS/2 table where present.
    double ascentUnits = face->ascender, descentUnits = -face->descender;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    double cellUnits = ascentUnits + descentUnits;
    if (cellUnits <= 0) cellUnits = face->units_per_EM;
    double scale = wanted.height > 0 ? wanted.height / cellUnits : -wanted.height / double(face->units_per_EM);

    auto font = std::make_unique<Font>();
    if (FT_New_Size(face, &font->size) != 0) return nullptr;
    FT_Activate_Size(font->size);
    FT_F26Dot6 em = static_cast<FT_F26Dot6>(std::lround(scale * face->units_per_EM * 64.0));
    if (em < 64 || FT_Set_Char_Size(face, 0, em, 72, 72) != 0) {
        FT_Done_Size(font->size);
        return nullptr;
    }
    font->face = face;
    font->record = record;
    font->file = r.file;
    int32_t height = wanted.height > 0 ? wanted.height : static_cast<int32_t>(std::lround(cellUnits * scale));
    font->metrics.ascent = static_cast<int32_t>(std::lround(ascentUnits * scale));
    if (font->metrics.ascent > height) font->metrics.ascent = height;
    font->metrics.height = height;
    font->metrics.descent = height - font->metrics.ascent;
    // The face's own style decides (fontconfig reports a synthesised weight or slant as the face's).
    font->emboldened = wanted.weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    font->oblique = wanted.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    font->answerKey =
        (uint64_t(uint32_t(em)) << 18) | (font->emboldened ? 0x20000u : 0) | (font->oblique ? 0x10000u : 0);
    font->refs = 1;
    font->specKey = specKey;
    g.fonts[specKey] = font.get();
    return font.release();
}

void FontClose(Font* font) {
    if (!font) return;
    GlyphHost& g = Glyphs();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (--font->refs > 0) return;
    // Closed fonts stay open for the next layout that asks for them, a few at a time.
    int idle = 0;
    for (auto& entry : g.fonts) idle += entry.second->refs == 0 ? 1 : 0;
    if (idle <= kMaxIdleFonts) return;
    for (auto it = g.fonts.begin(); it != g.fonts.end();) {
        Font* f = it->second;
        if (f->refs == 0) {
            if (f->size) FT_Done_Size(f->size);
            delete f;
            it = g.fonts.erase(it);
        } else {
            ++it;
        }
    }
}

FontMetrics GetFontMetrics(const Font* font) { return font ? font->metrics : FontMetrics{}; }

std::string FontFilePath(const Font* font) { return font ? font->file : std::string(); }

uint32_t SjisCodeToUnicode(uint32_t code) {
    if (code < 0x80) return code;
    if (code > 0xFFFF) return 0;
    // Converted on first use and remembered; 0xFFFFFFFF marks a code not converted yet.
    static std::atomic<uint32_t>* table = [] {
        auto* t = new std::atomic<uint32_t>[0x10000];
        for (int i = 0; i < 0x10000; ++i) t[i].store(0xFFFFFFFFu, std::memory_order_relaxed);
        return t;
    }();
    uint32_t cached = table[code].load(std::memory_order_relaxed);
    if (cached != 0xFFFFFFFFu) return cached;
    char bytes[2];
    size_t n = 0;
    if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code & 0xFF);
    std::string utf8 = SjisToUtf8(std::string_view(bytes, n));
    uint32_t cp = 0;
    const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 2 && (u[0] & 0xE0) == 0xC0) {
        cp = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
    } else if (utf8.size() == 3 && (u[0] & 0xF0) == 0xE0) {
        cp = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
    } else if (utf8.size() == 4 && (u[0] & 0xF8) == 0xF0) {
        cp = ((u[0] & 0x07u) << 18) | ((u[1] & 0x3Fu) << 12) | ((u[2] & 0x3Fu) << 6) | (u[3] & 0x3Fu);
    }
    table[code].store(cp, std::memory_order_relaxed);
    return cp;
}

int GlyphGray8(Font* font, uint32_t code, GlyphMetrics* metrics, uint8_t* buffer, size_t capacity) {
    if (!font) return -1;
    GlyphMetrics gm;
    gm.blackBoxX = gm.blackBoxY = 1;
    // Control characters have neither pixels nor an advance.
    if (code < 0x20) {
        if (metrics) *metrics = gm;
        return 0;
    }
    uint32_t cp = SjisCodeToUnicode(code);
    GlyphHost& g = Glyphs();
    std::lock_guard<std::mutex> lock(g.mutex);
    const uint64_t answerKey = font->answerKey | (code & 0xFFFF);
    FaceRecord* record = font->record;
    auto known = record->sizeAnswers.find(answerKey);
    if (known != record->sizeAnswers.end() &&
        (!buffer || known->second.bits.size() == static_cast<size_t>(known->second.size))) {
        if (metrics) *metrics = known->second.metrics;
        const int size = known->second.size;
        if (!buffer || size == 0) return size;
        if (static_cast<size_t>(size) > capacity) return -1;
        std::memcpy(buffer, known->second.bits.data(), static_cast<size_t>(size));
        return size;
    }
    if (record->sizeAnswers.size() >= kMaxAnswers) record->sizeAnswers.clear();
    FT_Face face = font->face;
    FT_Activate_Size(font->size);
    FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};  // about 12 degrees
    FT_Set_Transform(face, font->oblique ? &shear : nullptr, nullptr);
    FT_UInt index = cp ? FT_Get_Char_Index(face, cp) : 0;  // no character: the face's missing-glyph shape
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return -1;
    FT_GlyphSlot slot = face->glyph;
    if (font->emboldened) FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return -1;
    const FT_Bitmap& bitmap = slot->bitmap;
    gm.cellIncX = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    gm.cellIncY = 0;
    if (bitmap.width == 0 || bitmap.rows == 0) {
        gm.originX = 0;
        gm.originY = 0;
        if (metrics) *metrics = gm;
        record->sizeAnswers[answerKey] = SizeAnswer{gm, 0, {}};
        return 0;
    }
    gm.blackBoxX = static_cast<int32_t>(bitmap.width);
    gm.blackBoxY = static_cast<int32_t>(bitmap.rows);
    gm.originX = slot->bitmap_left;
    gm.originY = slot->bitmap_top;
    if (metrics) *metrics = gm;
    size_t pitch = (bitmap.width + 3u) & ~3u;
    size_t size = pitch * bitmap.rows;
    if (size > 0x7FFFFFFF) return -1;
    SizeAnswer& answer = record->sizeAnswers[answerKey];
    answer.metrics = gm;
    answer.size = static_cast<int>(size);
    // Huge glyphs (which never fit a glyph buffer) are remembered by their size alone.
    answer.bits.clear();
    if (size > kMaxKeptBitmap) return buffer ? -1 : static_cast<int>(size);
    answer.bits.resize(size);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        uint8_t* dst = answer.bits.data() + row * pitch;
        for (unsigned col = 0; col < bitmap.width; ++col)
            dst[col] = static_cast<uint8_t>((src[col] * 64u + 127u) / 255u);
        for (size_t col = bitmap.width; col < pitch; ++col) dst[col] = 0;
    }
    if (!buffer) return static_cast<int>(size);
    if (size > capacity) return -1;
    std::memcpy(buffer, answer.bits.data(), size);
    return static_cast<int>(size);
}

}  // namespace host
