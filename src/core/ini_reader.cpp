// The engine's INI reader. It scans the whole text on every call, and its rules are the settings format that games
// are written against, odd ones included:
//  - "[section]" is found anywhere, not only at the start of a line; ";" skips the rest of a line.
//  - The key's bytes are found anywhere after the section header (inside a longer key or a value too): the first
//    occurrence wins. A section ends only at CR LF "[": LF-only files never end a section, and a comment line
//    right before the next header lets the search run on into that section.
//  - After "=", blanks and line ends are skipped, so an empty value takes the next line.
//  - A blank, tab, full-width space, CR or LF ends the value only when another of them or ";" follows.
//  - At most 511 bytes are taken; a string value must be shorter than its destination, or it is not found.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "core/settings.h"
#include "core/sjis.h"

namespace hv {

namespace {

using uchar = unsigned char;

constexpr size_t kMaxValueBytes = 511;

// Length of the character at p: 2 for a lead byte with its trail byte, else 1 (0 at the end).
size_t CharLen(const char* p) { return static_cast<size_t>(SjisCharLengthLoose(p)); }

// Blank, tab, full-width space, CR or LF: the length of it at p, or 0.
size_t SeparatorLen(const char* p) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
    if (SjisIsFullWidthBlank(p)) return 2;
    return 0;
}

bool StartsWith(const char* p, const char* prefix, size_t n) { return std::strncmp(p, prefix, n) == 0; }

const char* SkipToLineEnd(const char* p) {
    while (*p && *p != '\r' && *p != '\n') p += CharLen(p);
    return p;
}

// The key's position, searched from the section header on; null when the section ends first or the text does.
const char* FindKey(const char* from, const char* key, size_t keyLen) {
    const char* q = from;
    while (*q) {
        if (StartsWith(q, key, keyLen)) return q;
        if (q[0] == '\r' && q[1] == '\n' && q[2] == '[') return nullptr;
        if (*q == ';') {
            q = SkipToLineEnd(q);
            if (!*q) break;
            // The skip stops on the line end and the end-of-section test is not made there.
            q += CharLen(q);
            continue;
        }
        q += CharLen(q);
    }
    return nullptr;
}

}  // namespace

int IniGetValue(const char* text, const char* section, const char* key, void* destination, size_t size, int type) {
    if (!text || !*text) return 0;
    if (destination && size) std::memset(destination, 0, size);
    if (!section || !key || !*key) return 0;
    const std::string pattern = std::string("[") + section + "]";
    const size_t keyLen = std::strlen(key);

    const char* at = nullptr;  // the key
    for (const char* p = text; *p;) {
        if (StartsWith(p, pattern.c_str(), pattern.size())) {
            at = FindKey(p, key, keyLen);
            break;  // the end of the text in the key search ends the section walk too
        }
        if (*p == ';') {
            p = SkipToLineEnd(p);
            continue;
        }
        p += CharLen(p);
    }
    if (!at) return 0;

    const char* p = at + keyLen;
    while (*p && *p != '=') {
        if (*p == '\r' || *p == '\n') return 0;
        p += CharLen(p);
    }
    if (*p != '=') return 0;
    ++p;
    while (size_t n = SeparatorLen(p)) p += n;

    char value[kMaxValueBytes + 1];
    size_t len = 0;
    while (*p) {
        size_t sep = SeparatorLen(p);
        if (sep) {
            const char* next = p + sep;
            if (SeparatorLen(next) || *next == ';') break;
        }
        size_t n = sep ? sep : CharLen(p);
        if (len + n > kMaxValueBytes) break;
        std::memcpy(value + len, p, n);
        len += n;
        p += n;
    }
    while (len && value[len - 1] == ' ') --len;
    value[len] = 0;
    if (len == 0) return 0;

    if (type == kIniString) {
        if (len >= size || !destination) return 0;
        std::memcpy(destination, value, len);
        return 1;
    }
    if (type == kIniInteger) {
        // The decimal conversion of the C runtime, without its undefined overflow: the low 32 bits are kept.
        long long v = std::strtoll(value, nullptr, 10);
        int32_t word = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
        if (destination && size == 4) std::memcpy(destination, &word, 4);
        if (destination && size == 1) *static_cast<uchar*>(destination) = static_cast<uchar>(word);
        return 1;
    }
    return 0;
}

}  // namespace hv
