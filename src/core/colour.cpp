// The colour parser and the seventeen colour names.
#include <cstring>

#include "core/helpers.h"
#include "core/sjis.h"

namespace hv {

namespace {

struct ColourName {
    const char* name;
    uint32_t value;
};

constexpr ColourName kColourNames[] = {
    {"CLEAR", 0x000000},   {"BLACK", 0x000000},  {"GRAY", 0x808080},  {"SILVER", 0xC0C0C0}, {"WHITE", 0xFFFFFF},
    {"RED", 0xFF0000},     {"LIME", 0x00FF00},   {"BLUE", 0x0000FF},  {"YELLOW", 0xFFFF00}, {"AQUA", 0x00FFFF},
    {"FUCHSIA", 0xFF00FF}, {"MAROON", 0x800000}, {"GREEN", 0x008000}, {"NAVY", 0x000080},   {"OLIVE", 0x808000},
    {"TEAL", 0x008080},    {"PURPLE", 0x800080},
};

// Blanks of the component lists: blank, tab, CR, LF and the full-width space.
const char* SkipBlanks(const char* p, bool separatorsToo) {
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++p;
        } else if (SjisIsFullWidthBlank(p)) {
            p += 2;
        } else if (separatorsToo && (c == ',' || c == ')')) {
            ++p;
        } else {
            return p;
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One byte from a pair of characters, read the way every colour text is read. Two hex digits are their value (no
// name has two characters, and neither is a quote, a '#' or the x of "0x"), found without the general reader.
uint32_t PairValue(char a, char b) {
    const int high = HexDigit(a), low = HexDigit(b);
    if (high >= 0 && low >= 0) return static_cast<uint32_t>(high * 16 + low);
    char pair[3] = {a, b, 0};
    return ColourNameOrHex(pair) & 0xFF;
}

// Takes the next two characters (fewer at the end of the text) as one component.
const char* TakeComponent(const char* p, uint32_t* value) {
    char a = *p ? *p++ : 0;
    char b = *p ? *p++ : 0;
    *value = PairValue(a, b);
    return p;
}

}  // namespace

uint32_t ColourNameOrHex(const char* text) {
    if (!text) return 0;
    char buf[256];
    size_t n = strnlen(text, 255);
    std::memcpy(buf, text, n);
    buf[n] = 0;
    StrUpperAscii(buf);
    const char* p = buf;
    if (*p == '"' || *p == '#') ++p;
    if (p[0] == '0' && p[1] == 'X') p += 2;
    for (const ColourName& c : kColourNames) {
        if (std::strncmp(p, c.name, std::strlen(c.name)) == 0) return c.value;
    }
    uint32_t value = 0;
    for (; *p; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 16 + static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value = value * 16 + static_cast<uint32_t>(c - 'A' + 10);
        }
    }
    return value;
}

int ParseColour(const char* text, uint32_t* colour, uint32_t* alpha) {
    if (!text || !*text) return 0;
    uint32_t c = 0, a = 0;
    if (text[0] == '#') {
        const char* d = text + 1;
        size_t len = std::strlen(d);
        if (len == 3 || len == 4) {
            for (int i = 0; i < 3; ++i) c = (c << 8) + PairValue(d[i], d[i]);
            a = len == 4 ? PairValue(d[3], d[3]) : 255;
        } else if (len == 6 || len == 8) {
            for (int i = 0; i < 3; ++i) c = (c << 8) + PairValue(d[2 * i], d[2 * i + 1]);
            a = len == 8 ? PairValue(d[6], d[7]) : 255;
        }
    } else if (std::strncmp(text, "RGB(", 4) == 0 || std::strncmp(text, "RGBA(", 5) == 0) {
        const bool withAlpha = text[3] == 'A';
        const char* p = SkipBlanks(text + (withAlpha ? 5 : 4), false);
        for (int i = 0; i < 3; ++i) {
            uint32_t v;
            p = SkipBlanks(TakeComponent(p, &v), true);
            c = (c << 8) + v;
        }
        a = 255;
        if (withAlpha) TakeComponent(p, &a);
    } else {
        c = ColourNameOrHex(text);
        a = 255;
    }
    if (colour) *colour = c;
    if (alpha) *alpha = a;
    return 1;
}

}  // namespace hv
