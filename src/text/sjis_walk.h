// Shift-JIS character codes as the text code reads them (lead byte x 256 + trail byte, or the byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sjis.h"

namespace hv {

// Bytes of the character at p, at least 1 (so a walk always moves on, also over a NUL inside a bounded text).
inline int SjisCharBytes(const char* p) {
    int n = SjisCharLength(p);
    return n ? n : 1;
}

// The code of the character at p.
inline uint32_t SjisCodeAt(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return SjisCharLength(p) == 2 ? (uint32_t(u[0]) << 8) | u[1] : u[0];
}

// The longest prefix of s of at most max bytes that ends on a character boundary.
inline size_t SjisCutLength(const char* s, size_t max) {
    size_t n = 0;
    while (s[n]) {
        size_t step = static_cast<size_t>(SjisCharBytes(s + n));
        if (n + step > max) break;
        n += step;
    }
    return n;
}

// Whether [p, end) starts with `upperWord` (ASCII upper case), the text compared in any letter case.
inline bool StartsWithWordIn(const char* p, const char* end, const char* upperWord) {
    for (; *upperWord; ++upperWord, ++p) {
        if (p >= end) return false;
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != *upperWord) return false;
    }
    return true;
}

}  // namespace hv
