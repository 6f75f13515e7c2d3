// Shift-JIS character codes as the text code reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

inline bool SjisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Bytes of the character at p (1 or 2; 1 at a lead byte followed by NUL).
inline int SjisCharBytes(const char* p) { return SjisLeadByte(static_cast<unsigned char>(p[0])) && p[1] != 0 ? 2 : 1; }

// The code of the character at p: lead x 256 + trail, or the byte.
inline uint32_t SjisCodeAt(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return SjisCharBytes(p) == 2 ? (uint32_t(u[0]) << 8) | u[1] : u[0];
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

}  // namespace hv
