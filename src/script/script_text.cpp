/*
 * The brace search steps through script text by whole characters, so a trail byte that equals a
 * brace, quote or backslash is not taken for syntax; the word match folds ASCII case in place and
 * copies nothing.
 */
#include "script/script_text.h"

#include "core/helpers.h"

namespace hv {

const char* ScriptFindBlockEnd(const char* text) {
    if (!text) return nullptr;
    const char* p = text;
    bool quoted = false;
    int depth = 0;
    bool prevBackslash = false;
    while (*p) {
        if (!quoted) {
            const char* q = p;
            if (SkipCommentOrNewline(&q)) {
                p = q;
                prevBackslash = false;
                continue;
            }
        }
        int len = SjisCharLength(p);
        if (len == 1) {
            char c = *p;
            // A quote after a one-byte backslash is escaped; a double-byte character ending in 0x5C is no backslash.
            if (c == '"' && p != text && !prevBackslash) {
                quoted = !quoted;
            } else if (!quoted && c == '{') {
                ++depth;
            } else if (!quoted && c == '}') {
                // In {a{b}} the first closing brace lowers the depth from 2 to 1 and the second is
                // returned; one met before any opening brace gives null.
                if (depth == 1) return p;
                if (depth == 0) return nullptr;
                --depth;
            }
            prevBackslash = (c == '\\');
        } else {
            prevBackslash = false;
        }
        p += len;
    }
    return nullptr;
}

// Only p is folded, so a lower-case letter in word never matches. The NUL of p differs from every
// byte of word, which ends the walk there.
bool MatchUpperAscii(const char* p, const char* word) {
    for (; *word; ++p, ++word) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *word) return false;
    }
    return true;
}

}  // namespace hv
