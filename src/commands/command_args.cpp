/*
 * Turns the text of a script statement into argument values. CmdArgList copies the bracketed text
 * into a buffer, and CmdNextArg and CmdRawArg then take values off its front, writing NULs into
 * the copy and moving the caller's position on. A value may therefore point into that buffer, a
 * block's parameter or a variable's text field, and lasts only as long as its holder keeps it. The
 * number and word tests at the end work on such values and treat null as a missing argument.
 */
#include "commands/command_args.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/helpers.h"
#include "core/sjis.h"
#include "script/context.h"
#include "script/parser.h"
#include "script/variables.h"

namespace hv {

namespace {

bool IsArgBlank(const char* p) { return BlankCharacter(p); }

// From p, the first `a` or `b` outside double quotes, or the NUL. Double-byte characters are stepped over whole.
char* FindOutsideQuotes(const char* start, char* p, char a, char b) {
    // The scan starts unquoted, so p must stand outside any string. A quote that is not closed
    // hides all later separators, and the result is then the NUL.
    bool quoted = false;
    while (*p) {
        const char c = *p;
        if (c == '"') {
            if (!QuoteEscaped(start, p)) quoted = !quoted;
        } else if (!quoted && (c == a || c == b)) {
            return p;
        }
        p += SjisCharLength(p);
    }
    return p;
}

const char* FindOutsideQuotes(const char* start, const char* p, char a, char b) {
    return FindOutsideQuotes(start, const_cast<char*>(p), a, b);
}

void AppendTerminator(std::string* rebuild, char terminator) {
    rebuild->push_back(terminator);
    if (terminator == ')') rebuild->push_back(';');
}

// Decimal text of a number variable's value, written into the variable's own text field.
const char* NumberText(VariableSlot* slot) {
    // The number itself is untouched: 3.9 leaves "3" in the text field and stays 3.9. The next
    // call for the same variable overwrites the text.
    std::memset(slot->text, 0, sizeof slot->text);
    std::snprintf(slot->text, sizeof slot->text, "%d", SaturatingTruncate(slot->number));
    return slot->text;
}

}  // namespace

bool QuoteEscaped(const char* start, const char* q) {
    if (q <= start || q[-1] != '\\') return false;
    // Example: the bytes 83 5C before a quote are one double-byte character, so the 5C is no
    // backslash and the quote counts.
    if (q - start >= 2 && SjisIsLead(static_cast<unsigned char>(q[-2]))) return false;
    return true;
}

const char* StatementEnd(const char* p) {
    const char* semi = FindOutsideQuotes(p, p, ';', ';');
    return *semi ? semi + 1 : semi;
}

int CmdArgList(const char** position, char buffer[kArgTextSize]) {
    const char* word = *position;
    const char* open = FindOutsideQuotes(word, word, '(', ';');
    const char* start = *open ? open + 1 : open;
    const char* semi = FindOutsideQuotes(word, start, ';', ';');
    // The list ends at the last closing parenthesis before the semicolon, so inner pairs stay in:
    // Move(a, (1,2)); gives the text a, (1,2).
    const char* end = semi;
    while (end > start && *end != ')') --end;
    if (*end != ')') end = start;
    size_t length = static_cast<size_t>(end - start);
    if (length >= static_cast<size_t>(kArgTextSize)) return 0;
    std::memcpy(buffer, start, length);
    buffer[length] = 0;
    *position = *end == ')' ? end + 1 : end;
    return 1;
}

// Works in a fixed order: cut the value, replace a parameter name, replace a variable name, then
// write the rebuild. The rebuild thus holds the values and not the names they came from.
const char* CmdNextArg(char** p, ScriptBlock* block, std::string* rebuild, char terminator, ArgMode mode,
                       bool substitute) {
    const bool rebuilding = rebuild && terminator;
    char* at = *p;
    if (!*at) {
        // A missing argument still gets its terminator, so the ones after it keep their places in
        // the rebuilt statement.
        if (rebuilding) AppendTerminator(rebuild, terminator);
        return nullptr;
    }
    while (*at && IsArgBlank(at)) at += BlankLength(at);

    const char* value = nullptr;
    const bool escapedForm = at[0] == '\\' && at[1] == '"';
    if (mode == kArgQuoted && (at[0] == '"' || escapedForm)) {
        // The value starts behind the opening quote and ends at the first quote not escaped by a backslash, or, in
        // the escaped form \"...\", at the first backslash. Escaping backslashes stay in the value.
        char* open = escapedForm ? at + 1 : at;
        char* v = open + 1;
        char* close = v;
        if (escapedForm) {
            while (*close && *close != '\\') close += SjisCharLength(close);
        } else {
            // A backslash that is the trail byte of a double-byte character escapes nothing, as everywhere else.
            while (*close && !(*close == '"' && !QuoteEscaped(v, close))) close += SjisCharLength(close);
        }
        value = v;
        if (*close) {
            const bool backslash = *close == '\\';
            *close = 0;
            at = close + 1;
            // Left in place, this quote would open a string in the search below and hide the next
            // comma.
            if (backslash && *at) ++at;  // the quote behind the closing backslash
            // Anything between the closing quote and the separator is dropped: "a,b"x, 5 gives a,b
            // and leaves the position at the blank before 5.
            char* separator = FindOutsideQuotes(at, at, ',', ';');
            at = *separator ? separator + 1 : separator;
        } else {
            at = close;
        }
    } else {
        value = at;
        char* separator = FindOutsideQuotes(at, at, ',', ';');
        if (*separator) {
            *separator = 0;
            at = separator + 1;
        } else {
            at = separator;
        }
        // A name or file written without quotes is the bare name: the blanks before its comma are not part of it.
        // Plain values keep theirs.
        if (mode == kArgQuoted) {
            char* end = separator;
            while (end > value && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) *--end = 0;
        }
    }
    *p = at;
    // Two commas in a row give null here, but the position has already moved past the separator,
    // so null alone does not mean the text is used up.
    if (value && !*value) value = nullptr;

    if (value && block && block->kind == kBlockFunction) {
        for (int i = 0; i <= block->lastParamIndex && i < kParamCount; ++i) {
            if (StrEqualNonEmpty(value, block->paramNames[i])) {
                value = block->paramValues[i];
                break;
            }
        }
        if (!*value) value = nullptr;
    }
    // Coming after the parameter step, this also resolves a parameter bound to a variable name.
    // The result is not looked up again, an unknown name stays as written, and an empty string
    // variable gives an empty text, not null.
    if (value && substitute && mode != kArgName && (value[0] == '#' || value[0] == '$')) {
        if (VariableSlot* slot = VarFind(value)) value = slot->type == kVarString ? slot->text : NumberText(slot);
    }

    if (rebuilding) {
        if (mode == kArgQuoted) rebuild->push_back('"');
        if (value) rebuild->append(value);
        if (mode == kArgQuoted) rebuild->push_back('"');
        AppendTerminator(rebuild, terminator);
    }
    return value;
}

const char* CmdRawArg(char** p) {
    char* start = *p;
    char* at = start;
    bool inBrackets = false;
    while (*at) {
        char c = *at;
        // The state is a switch, not a depth: in (1,2),(3,4) the first comma lies inside, the
        // second ends the value (1,2), and (3,4) is left.
        if (c == '(' || c == ')' || c == '{' || c == '}') inBrackets = !inBrackets;
        if (c == ',' && !inBrackets) break;
        // In Shift-JIS a trail byte can equal a brace, so stepping by single bytes could flip the
        // state in mid-character.
        at += SjisCharLength(at);
    }
    if (*at) {
        *at = 0;
        *p = at + 1;
    } else {
        *p = at;
    }
    return *start ? start : nullptr;
}

int32_t SaturatingTruncate(double value) {
    if (std::isnan(value)) return 0;
    // The limits are tested before the cast, because converting a double outside the target's
    // range is undefined.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t ArgToInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits stop counting once the value is past the limit, so 64 bits cannot overflow:
        // 99999999999 stops at 9999999999 and is clamped below. The extra one lets -2147483648
        // through exactly.
        if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (*p - '0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool ArgIsNumber(const char* text) { return IsNumber(text) != 0; }

bool ArgStartsWithWord(const char* text, const char* word) {
    if (!text) return false;
    for (; *word; ++word, ++text) {
        unsigned char a = static_cast<unsigned char>(*text), b = static_cast<unsigned char>(*word);
        if (a >= 'a' && a <= 'z') a -= 0x20;
        if (b >= 'a' && b <= 'z') b -= 0x20;
        // A text shorter than the word fails here on its NUL, before anything behind it is read.
        if (a != b) return false;
    }
    return true;
}

bool ArgIsWord(const char* text, const char* word) {
    return text && std::strlen(text) == std::strlen(word) && ArgStartsWithWord(text, word);
}

}  // namespace hv
