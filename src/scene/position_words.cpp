// Position words: the x and y strings of a creation command turned into the new node's position. A plain number is
// an offset from where the node already is, "@" forms are relative to the parent, "#" forms centre on the screen,
// and the words align the node with its parent's rectangle or the screen.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"

namespace hv {

namespace {

constexpr size_t kPositionTextSize = 512;  // both strings must be shorter

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t LeadingNumber(const char* text) { return Saturate(std::strtoll(text, nullptr, 10)); }

int32_t PercentOf(int32_t number, int32_t extent) {
    const double v = number * 0.01 * extent;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

struct Axis {
    int32_t screen;               // 800 or 600
    int32_t refStart, refExtent;  // R.x and R.width, or R.y and R.height
    int32_t parentPos;
    int32_t size;  // N or H
    // The words of this axis, in the order centre, in-near, in-far, inherit, out-near, out-far, on-near, on-far.
    const char* const* words;
};

constexpr const char* kWordsX[8] = {"CENTER",  "INLEFT",   "INRIGHT", "INHERIT",
                                    "OUTLEFT", "OUTRIGHT", "ONLEFT",  "ONRIGHT"};
constexpr const char* kWordsY[8] = {"MIDDLE", "INTOP",     "INBOTTOM", "INHERIT",
                                    "OUTTOP", "OUTBOTTOM", "ONTOP",    "ONBOTTOM"};

bool WordIs(const char* text, const char* word) {
    const size_t n = std::strlen(word);
    return std::strncmp(text, word, n) == 0 && (text[n] == 0 || text[n] == '\t' || text[n] == ' ');
}

// The first "P" or "%" after the number of an "@" or "#" form: 'P', '%' or 0 when neither comes.
char UnitOf(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == 'P' || *p == '%') return *p;
    }
    return 0;
}

// One coordinate; false when the text is not a position.
bool ParseAxis(const char* text, const Axis& a, bool hasSprite, int32_t* pos) {
    const int32_t half = a.size >> 1;
    if (IsNumber(text)) {
        *pos = Saturate(int64_t{*pos} + LeadingNumber(text));
        return true;
    }
    if (text[0] == '@') {
        const char* rest = text + 1;
        if (!rest[0]) return true;
        if (IsNumber(rest)) {
            *pos = Saturate(int64_t{a.parentPos} + LeadingNumber(rest));
            return true;
        }
        const int32_t n = LeadingNumber(rest);
        switch (UnitOf(rest)) {
            case 'P': *pos = Saturate(int64_t{*pos} + n); break;
            case '%': *pos = Saturate(int64_t{*pos} + PercentOf(n, a.screen)); break;
            default: break;
        }
        return true;
    }
    if (text[0] == '#') {
        if (!hasSprite) return false;
        const char* rest = text + 1;
        const int32_t n = rest[0] ? LeadingNumber(rest) : 0;
        const int32_t centre = a.screen / 2;
        switch (rest[0] ? UnitOf(rest) : 0) {
            case 'P': *pos = Saturate(int64_t{n} + centre - half); break;
            case '%': *pos = Saturate(int64_t{PercentOf(n, a.screen)} - half + centre); break;
            default: break;
        }
        return true;
    }
    // The far words use R's extent without its start, and "out" on the far side lies one whole node size beyond.
    const int64_t values[8] = {
        int64_t{a.screen / 2} - half,  a.refStart,
        int64_t{a.refExtent} - a.size, int64_t{a.parentPos} + (a.refExtent >> 1) - half,
        int64_t{a.refStart} - a.size,  int64_t{a.refExtent} + a.size,
        int64_t{a.refStart} - half,    int64_t{a.refExtent} - half,
    };
    for (int i = 0; i < 8; ++i) {
        if (WordIs(text, a.words[i])) {
            *pos = Saturate(values[i]);
            return true;
        }
    }
    return false;
}

bool CopyUpper(const char* text, char (&out)[kPositionTextSize]) {
    if (!text || std::strlen(text) >= sizeof out) return false;
    std::strcpy(out, text);
    StrUpperAscii(out);
    return true;
}

}  // namespace

int NodeParsePosition(const char* xText, const char* yText, SceneNode* node) {
    if (!node) return 0;
    char x[kPositionTextSize], y[kPositionTextSize];
    if (!CopyUpper(xText, x) || !CopyUpper(yText, y)) return 0;

    const SceneNode* parent = node->parent;
    AreaRect ref{0, 0, 800, 600};
    int32_t parentX = 0, parentY = 0;
    if (parent) {
        parentX = parent->posX;
        parentY = parent->posY;
        if (parent->sprite) {
            const Surface* image = parent->sprite->image;
            ref = AreaRect{parent->posX, parent->posY, image ? image->imageWidth : 0, image ? image->imageHeight : 0};
        } else if (parent->inherit && parent->area) {
            ref = parent->area->box;
        } else {
            ref = Scene().screenArea.box;
        }
    }
    int32_t w = 0, h = 0;
    if (node->sprite) {
        if (const Surface* image = node->sprite->image) w = image->imageWidth, h = image->imageHeight;
    } else if (node->area) {
        w = node->area->box.width;
        h = node->area->box.height;
    }
    const bool hasSprite = node->sprite != nullptr;
    const Axis ax{800, ref.x, ref.width, parentX, w, kWordsX};
    const Axis ay{600, ref.y, ref.height, parentY, h, kWordsY};
    if (!ParseAxis(x, ax, hasSprite, &node->posX)) return 0;
    if (!ParseAxis(y, ay, hasSprite, &node->posY)) return 0;
    const bool inherit = parent && parent->inherit;
    node->parentOffsetX = inherit ? parent->posX : 0;
    node->parentOffsetY = inherit ? parent->posY : 0;
    return 1;
}

}  // namespace hv
