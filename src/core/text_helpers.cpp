// Walks over script text and the small string tests.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/sjis.h"

namespace hv {

namespace {
using uchar = unsigned char;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
}  // namespace

// Consumes one comment or one line end per call, so callers repeat it until it returns 0. The
// cursor moves only when the result is 1.
int SkipCommentOrNewline(const char** cursor) {
    if (!cursor || !*cursor || !**cursor) return 0;
    const char* p = *cursor;
    if (p[0] == '/' && p[1] == '/') {
        p += 2;
        while (*p && !IsLineEnd(*p)) ++p;
        if (*p) {
            ++p;
            if (*p == '\n') ++p;
        }
    } else if (p[0] == '/' && p[1] == '*') {
        p += 2;
        int depth = 1;
        while (*p) {
            if (p[0] == '/' && p[1] == '*') {
                ++depth;
                p += 2;
            } else if (p[0] == '*' && p[1] == '/') {
                p += 2;
                if (--depth == 0) break;
            } else {
                ++p;
            }
        }
        if (depth == 0) {
            if (*p == '\r') ++p;
            if (*p == '\n') ++p;
        }
    } else if (IsLineEnd(*p)) {
        ++p;
        if (*p == '\n') ++p;
        // A line that starts with '.' is skipped along with the line end before it. The scan stops
        // at that line's own end, which the next call takes, so consecutive dot lines all go.
        if (*p == '.') {
            while (*p && !IsLineEnd(*p)) ++p;
        }
    } else {
        return 0;
    }
    *cursor = p;
    return 1;
}

namespace {

// Returns a pointer to the '}' that matches the first '{', or null when the text ends first. In
// "{a{b}c}" the depth runs 1, 2, 1 and the result is the brace at index 6.
template <int (*CharLength)(const char*)>
const char* FindBlockEndWith(const char* text) {
    if (!text) return nullptr;
    const char* p = text;
    bool quoted = false, afterBackslash = false;
    int depth = 0;
    while (*p) {
        if (!quoted) {
            const char* q = p;
            if (SkipCommentOrNewline(&q)) {
                p = q;
                afterBackslash = false;
                continue;
            }
        }
        if (CharLength(p) == 2) {
            // A double-byte character whose trail byte is 0x5C is no backslash.
            p += 2;
            afterBackslash = false;
            continue;
        }
        const uchar c = static_cast<uchar>(*p);
        if (c == '"') {
            // A quote at the very first character does not open a string, and one right after a
            // backslash does not toggle the state.
            if (p != text && !afterBackslash) quoted = !quoted;
        } else if (!quoted && c == '{') {
            ++depth;
        } else if (!quoted && c == '}') {
            if (depth == 1) return p;
            // A closing brace before any opening one means there is no block here.
            if (depth == 0) return nullptr;
            --depth;
        }
        afterBackslash = c == '\\';
        ++p;
    }
    return nullptr;
}

}  // namespace

const char* FindBlockEndStrict(const char* text) { return FindBlockEndWith<SjisCharLength>(text); }

const char* FindBlockEndLoose(const char* text) { return FindBlockEndWith<SjisCharLengthLoose>(text); }

// Only `text` is folded to upper case, so `word` must be given in capitals. A shorter `text` fails
// at its NUL, before anything beyond it is read.
bool StartsWithNoCase(const char* text, const char* word) {
    for (; *word; ++text, ++word) {
        char c = *text;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *word) return false;
    }
    return true;
}

bool MatchWordNoCase(const char* text, const char* word) {
    for (; *word; ++text, ++word) {
        char c = *text;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *word) return false;
    }
    return *text == '\0';
}

// Two empty strings do not count as equal.
int StrEqualNonEmpty(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

// Tests the characters, not their arrangement: "-12" passes, but so does a lone "+". A space or a
// decimal point fails.
int IsNumber(const char* text) {
    if (!text || !*text) return 0;
    for (const char* p = text; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-')) return 0;
    }
    return 1;
}

int StrUpperAscii(char* text) {
    if (!text || !*text) return 0;
    for (uchar* p = reinterpret_cast<uchar*>(text); *p; ++p) {
        if (*p >= 0x61 && *p <= 0x80) {
            *p = static_cast<uchar>(*p - 0x20);
        } else if (SjisIsLeadLoose(*p)) {
            // A lead byte with nothing after it ends the walk; stepping over its missing partner
            // would pass the NUL.
            if (!p[1]) break;
            ++p;
        }
    }
    return 1;
}

// A plain byte sum, so order does not matter: "AB" and "BA" both give 65 + 66 = 131.
uint32_t KeywordCode(const char* text) {
    uint32_t sum = 0;
    if (!text) return 0;
    for (const uchar* p = reinterpret_cast<const uchar*>(text); *p; ++p) sum += *p;
    return sum;
}

int PathStaysInside(const char* path) {
    if (path == nullptr || *path == 0) return 0;
    if (*path == '/' || *path == '\\') return 0;
    int depth = 0;
    const char* p = path;
    while (*p) {
        // One component: up to the next separator, a double-byte character taken whole.
        const char* start = p;
        while (*p && *p != '/' && *p != '\\') p = SjisNext(p);
        const size_t length = size_t(p - start);
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            // Depth is checked at each step, not just at the end: "a/../b" goes 1, 0, 1 and
            // passes, while "a/../../b" reaches -1 and is refused.
            if (--depth < 0) return 0;
        } else if (length > 0 && !(length == 1 && start[0] == '.')) {
            ++depth;
        }
        if (*p) ++p;
    }
    return 1;
}

int BaseNameCopy(size_t size, const char* path, char* destination) {
    if (!path || !*path || !destination) return 0;
    const char* base = path;
    const char* last = nullptr;  // last character of the path
    for (const char* p = path; *p;) {
        // For a double-byte character this stays on the lead byte, so a trail byte of 0x5C at the
        // end is not taken for a separator below.
        last = p;
        if (*p == '/' || *p == '\\') {
            base = p + 1;
            ++p;
        } else if (SjisIsLeadLoose(static_cast<uchar>(*p)) && p[1]) {
            p += 2;
        } else {
            ++p;
        }
    }
    if (last && (*last == '/' || *last == '\\')) return 0;
    size_t len = std::strlen(base);
    if (len >= size) return 0;
    // The whole destination is cleared, so `size` must be its true size. On failure it is left
    // untouched.
    std::memset(destination, 0, size);
    std::memcpy(destination, base, len);
    return 1;
}

int IsIconPatternSafe(const char* pattern) {
    if (!pattern) return 0;
    int conversions = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '0' || *p == '-') ++p;
        int widthDigits = 0;
        while (*p >= '0' && *p <= '9') {
            ++p;
            ++widthDigits;
        }
        // Admits forms such as "%d" and "%03d". Precision, length modifiers, other conversions and
        // a '%' at the end of the text are refused, since the frame is passed as a single int.
        if (widthDigits > 2 || (*p != 'd' && *p != 'i')) return 0;
        ++conversions;
    }
    // A plain name (no conversion) is one picture for every frame.
    return conversions <= 1 ? 1 : 0;
}

// Splits "icon%02d#8" into the pattern "icon%02d" and the count 8. A second '#' fails the number
// test.
int ParseIconPattern(const char* value, char* pattern, size_t patternSize, int* count) {
    if (!value || !pattern || patternSize == 0 || !count) return 0;
    pattern[0] = 0;
    *count = 0;
    const char* hash = std::strchr(value, '#');
    if (!hash || !IsNumber(hash + 1)) return 0;
    errno = 0;
    long n = std::strtol(hash + 1, nullptr, 10);
    // Any count whose list (count + 1 places) can be asked for; a negative one has no list.
    if (errno != 0 || n < 0 || n >= INT_MAX) return 0;
    size_t len = static_cast<size_t>(hash - value);
    if (len >= patternSize) return 0;
    std::memcpy(pattern, value, len);
    pattern[len] = 0;
    if (!IsIconPatternSafe(pattern)) return 0;
    *count = static_cast<int>(n);
    return 1;
}

int FormatIconName(const char* pattern, int frame, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!IsIconPatternSafe(pattern)) return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The pattern holds exactly one integer conversion (checked above).
    int n = std::snprintf(out, size, pattern, frame);
#pragma GCC diagnostic pop
    // snprintf returns the full length without the NUL, so a result equal to `size` was already
    // cut. "icon%02d" with frame 7 gives six characters and needs a size of 7.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

}  // namespace hv
