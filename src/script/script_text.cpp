#include "script/script_text.h"

namespace hv {

int ScriptSkipCommentOrNewline(const char** cursor) {
    const char* p = *cursor;
    if (p[0] == '/' && p[1] == '/') {
        p += 2;
        while (*p && *p != '\r' && *p != '\n') ++p;
        if (*p) {
            ++p;
            if (*p == '\n') ++p;
        }
        *cursor = p;
        return 1;
    }
    if (p[0] == '/' && p[1] == '*') {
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
        *cursor = p;
        return 1;
    }
    if (*p == '\r' || *p == '\n') {
        ++p;
        if (*p == '\n') ++p;
        if (*p == '.') {
            while (*p && *p != '\r' && *p != '\n') ++p;
        }
        *cursor = p;
        return 1;
    }
    return 0;
}

const char* ScriptFindBlockEnd(const char* text) {
    if (!text) return nullptr;
    const char* p = text;
    bool quoted = false;
    int depth = 0;
    bool prevBackslash = false;
    while (*p) {
        if (!quoted) {
            const char* q = p;
            if (ScriptSkipCommentOrNewline(&q)) {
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

bool MatchUpperAscii(const char* p, const char* word) {
    for (; *word; ++p, ++word) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *word) return false;
    }
    return true;
}

}  // namespace hv
