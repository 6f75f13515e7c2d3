#pragma once
// Walks over script text: comments, line breaks, brace groups, Shift-JIS characters. Every walk stops at the NUL
// that ends a loaded text, also in the middle of a double-byte character.

#include "core/helpers.h"  // SkipCommentOrNewline

namespace hv {

// A lead byte of a double-byte Shift-JIS character.
inline bool SjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Length of the character at p: 2 for a lead byte followed by a trail byte, else 1 (0 at the NUL).
inline int SjisCharLength(const char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return 0;
    if (SjisLead(c)) {
        unsigned char t = static_cast<unsigned char>(p[1]);
        if (t >= 0x40 && t <= 0xFC && t != 0x7F) return 2;
    }
    return 1;
}

// From `text`, the '}' that closes the first '{' met (comments and double-quoted strings honoured); null when the
// braces do not balance.
const char* ScriptFindBlockEnd(const char* text);
// Case-insensitive ASCII comparison of the first n bytes of p with `word` (upper case).
bool MatchUpperAscii(const char* p, const char* word);

}  // namespace hv
