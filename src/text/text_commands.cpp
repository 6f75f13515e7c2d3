// The text command words behind the dispatcher: message windows, fonts loaded ahead, text-window sections, the
// interval and the default font.
#include "text/text_commands.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "render/sprite.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"
#include "text/font.h"
#include "text/sjis_walk.h"
#include "text/text_layout.h"

namespace hv {

namespace {

// Turns the word arguments of text commands into numbers, flags and colours, and builds the
// objects they ask for. Window routines measure the text where needed, create a sprite of that
// size and then a layout on it, handing both over only when both exist. Font loading builds a
// temporary style, renders each character into the glyph cache and returns the ids, which a scene
// node can then take over. Arguments are checked before anything is allocated, and later failures
// release what the routine itself created.
bool IsAuto(const char* word) { return word && StartsWithNoCase(word, "AUTO"); }

bool ColourOf(const char* text, uint32_t* colour) { return ParseColour(text, colour, nullptr) != 0; }

// Runs as the callback SceneLoadFont gives to SceneCreateNode; the context is the id list, which
// the node holds from here on. A node without a parent gets z-order 0.
int AttachFont(SceneNode* node, void* context) {
    node->zOrder = node->parent ? node->parent->zOrder : 0;
    node->glyphIds = static_cast<uint32_t*>(context);
    node->shown = 1;
    return 1;
}

}  // namespace

int32_t TextWeightWord(const char* word) {
    struct Weight {
        const char* word;
        int32_t value;
    };
    // Words are compared by their beginning and the first hit wins. No entry here begins another,
    // so the order is free; a new word that begins a longer one would have to come after it.
    static const Weight kWeights[] = {{"DONTCARE", 0},    {"THIN", 100},   {"EXTRALIGHT", 200}, {"LIGHT", 300},
                                      {"NORMAL", 400},    {"MEDIUM", 500}, {"SEMIBOLD", 600},   {"BOLD", 700},
                                      {"EXTRABOLD", 800}, {"HEAVY", 900}};
    if (!word || !*word) return 400;
    for (const Weight& w : kWeights) {
        if (StartsWithNoCase(word, w.word)) return w.value;
    }
    return IsNumber(word) ? std::atoi(word) : 400;
}

uint32_t TextDirectionWord(const char* word) {
    struct Direction {
        const char* word;
        uint32_t flags;
    };
    // Combined directions are the sum of their single bits, as LEFTDOWN 0x101 is LEFT 0x1 with
    // DOWN 0x100. Whole words are compared because LEFT also begins LEFTDOWN and LEFTUP. The bits
    // are those RasterizeGlyph tests, and 0 draws the glyph unshaded.
    static const Direction kDirections[] = {{"LEFT", 0x1},        {"RIGHT", 0x10},     {"DOWN", 0x100},
                                            {"UP", 0x1000},       {"LEFTDOWN", 0x101}, {"LEFTUP", 0x1001},
                                            {"RIGHTDOWN", 0x110}, {"RIGHTUP", 0x1010}, {"AROUND", 0x1111}};
    if (!word) return 0;
    for (const Direction& d : kDirections) {
        if (MatchWordNoCase(word, d.word)) return d.flags;
    }
    return 0;
}

int TextMakeMessageWindow(const char* text, const char* width, const char* height, Sprite** sprite,
                          TextLayout** layout) {
    if (!text || !sprite || !layout) return 0;
    *sprite = nullptr;
    *layout = nullptr;
    const bool autoW = IsAuto(width), autoH = IsAuto(height);
    // Each side must be AUTO or a number; a missing side refuses the command.
    if ((!autoW && !(width && IsNumber(width))) || (!autoH && !(height && IsNumber(height)))) return 0;
    int32_t w = autoW ? 0 : std::atoi(width), h = autoH ? 0 : std::atoi(height);
    // An AUTO side enters the measure as 0 and only that side is replaced afterwards: width 400
    // with height AUTO measures with (400, 0) and keeps 400. Two numbers skip the measure.
    if (autoW || autoH) {
        int32_t mw = 0, mh = 0;
        if (!TextMeasure(text, &mw, &mh, w, h)) return 0;
        if (autoW) w = mw;
        if (autoH) h = mh;
    }
    Sprite* s = SpriteNewSurface(w, h, 0, 0);
    if (!s) return 0;
    TextLayout* l = TextLayoutCreate(text, s);
    if (!l) {
        // The layout is created on the sprite, so the sprite exists first and has to be destroyed
        // here when the layout fails. The outputs are still null at this point.
        SpriteDestroy(&s);
        return 0;
    }
    *sprite = s;
    *layout = l;
    return 1;
}

uint32_t* TextLoadFontGlyphs(const char* face, const char* size, const char* colour, const char* shadowColour,
                             const char* weight, const char* direction, const char* characters) {
    if (!characters) return nullptr;
    size_t count = 0;
    // Steps exactly as the rendering loop below does, so the ids written there cannot outrun the
    // block allocated for them.
    for (const char* p = characters; *p; p += SjisCharBytes(p)) ++count;
    uint32_t main = 0, outline = 0;
    if (!ColourOf(colour, &main) || !ColourOf(shadowColour, &outline) || !size || !IsNumber(size)) return nullptr;
    auto* ids = static_cast<uint32_t*>(HeapAllocZero64((count + 1) * sizeof(uint32_t)));
    if (!ids) return nullptr;
    TextStyle style;
    style.flags = TextDirectionWord(direction);
    style.mainColour = main;
    style.outlineColour = outline;
    style.glyphBuffer = static_cast<uint8_t*>(HeapAllocZero64(kGlyphBufferSize));
    // FontCreate provides no buffer, and without one RasterizeGlyph fails and so does each
    // GlyphCacheAdd. Marking it as owned lets the FontRelease calls below free it with the font.
    style.ownsBuffer = 1;
    if (!style.glyphBuffer || !FontCreate(&style, std::atoi(size), TextWeightWord(weight), 0, 0, 0, face)) {
        FontRelease(&style);
        HeapFreeSafe(ids);
        return nullptr;
    }
    size_t n = 0;
    // Quitting ends the loop early without counting as a failure: the ids gathered so far are
    // returned and the remaining entries stay 0.
    for (const char* p = characters; *p && !EngineQuitting(); p += SjisCharBytes(p)) {
        int32_t id = GlyphCacheAdd(&style, SjisCodeAt(p));
        if (id < 0) {
            FontRelease(&style);
            HeapFreeSafe(ids);
            return nullptr;
        }
        ids[n++] = static_cast<uint32_t>(id);
    }
    // The font can be closed now because cache entries hold their own image, coverage copy and
    // style key.
    FontRelease(&style);
    return ids;
}

int SceneLoadFont(const char* statement, int32_t layerId, const char* scope, const char* path, uint32_t* glyphIds) {
    if (!glyphIds) return 0;
    // The id list travels as an untyped context, so its type must stay the one AttachFont casts
    // back to.
    return SceneCreateNode(statement, layerId, scope, path, AttachFont, glyphIds, false);
}

// The settings' margins are read at the time of the call, so later changes do not reach arguments
// already returned. An explicit "0" for spacing or line height is kept and does not fall back to
// the margin.
TextWindowArgs TextWindowArguments(const char* width, const char* height, const char* spacing, const char* lineHeight) {
    TextWindowArgs a;
    auto missing = [](const char* s) { return !s || !*s || StartsWithNoCase(s, "NULL"); };
    a.letterSpacing = missing(spacing) ? g_textSettings.marginLine : std::atoi(spacing);
    a.lineHeight = missing(lineHeight) ? g_textSettings.marginRow : std::atoi(lineHeight);
    a.boxWidth = width && *width ? std::atoi(width) : 800;
    a.boxHeight = height && *height ? std::atoi(height) : 600;
    return a;
}

int TextMakeSectionWindow(const char* start, const char* end, const TextWindowArgs& args, int32_t* measuredWidth,
                          int32_t* measuredHeight, int32_t* endX, int32_t* endY, Sprite** sprite, TextLayout** layout) {
    if (!sprite || !layout || !measuredWidth || !measuredHeight) return 0;
    *sprite = nullptr;
    *layout = nullptr;
    // The layout call below must receive the same spacing, line height and box as this measure,
    // since the image is created from the measured size.
    if (!TextWindowMeasure(start, end, measuredWidth, measuredHeight, args.letterSpacing, args.lineHeight,
                           args.boxWidth, args.boxHeight)) {
        return 0;
    }
    // The image takes the running size, so a short section after a larger one gets an image as
    // large as the earlier one.
    Sprite* s = SpriteNewSurface(*measuredWidth, *measuredHeight, 0, 0);
    if (!s) return 0;
    TextLayout* l = TextWindowLayoutCreate(s, start, end, endX, endY, args.letterSpacing, args.lineHeight,
                                           args.boxWidth, args.boxHeight);
    if (!l) {
        SpriteDestroy(&s);
        return 0;
    }
    *sprite = s;
    *layout = l;
    return 1;
}

int TextSetBaseInterval(const char* argument) {
    if (!argument || !*argument) return 0;
    // A copy is needed because the argument cannot be trimmed in place. Trimming stops at one
    // character, so a text of blanks alone still reaches the number test with one blank; "20"
    // followed by blanks becomes "20".
    std::string value(argument);
    while (value.size() > 1 && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (!IsNumber(value.c_str())) return 0;
    return SetTextInterval(std::atoi(value.c_str()));
}

int TextSetDefaultFont(const char* face, const char* size, const char* colour, const char* shadowColour,
                       const char* weight, const char* direction) {
    uint32_t main = 0, outline = 0;
    // Everything that can be refused is tested before the settings are touched, so a refused
    // command leaves the default font unchanged. An unknown weight or direction is not refused and
    // becomes 400 or 0.
    if (!ColourOf(colour, &main) || !ColourOf(shadowColour, &outline) || !size || !IsNumber(size)) return 0;
    SetDefaultFont(face ? face : "", std::atoi(size), main, outline, TextWeightWord(weight),
                   static_cast<int32_t>(TextDirectionWord(direction)));
    return 1;
}

}  // namespace hv
