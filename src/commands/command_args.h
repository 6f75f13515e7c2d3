// Command arguments: the argument list of a command statement cut into a buffer, and its arguments read one after
// another in one of the reading modes, with escapes, Shift-JIS, parameter and variable substitution, and the
// rebuilt statement of the creation commands.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

struct ScriptBlock;

inline constexpr int kArgTextSize = 512;  // argument text of one statement: 511 bytes and a NUL

enum ArgMode : char {
    kArgPlain = 'p',   // numbers, words, patterns; double quotes stay in the value
    kArgQuoted = 'q',  // names, files, texts: a leading double quote starts a quoted string
    kArgName = 'n',    // variable names a command writes: plain, without variable substitution
    kArgRaw = 'r',     // a point list: the text as written up to a comma outside brackets
};

// Cuts the argument text of the statement whose command word stands at *position into buffer. 1 and the position
// behind the closing parenthesis; 0 with the position unchanged when the text is 512 bytes or longer.
int CmdArgList(const char** position, char buffer[kArgTextSize]);

// The next argument of the text at *p (cut in place), or null for none (the end of the text, or an empty value).
// Inside a function block a parameter name gives its bound value; unless `substitute` is false or the mode is name
// mode, a whole variable name gives the variable's value. With a rebuild and a terminator other than 0 the value
// (between double quotes in quoted mode), the terminator and, after ')', a ';' are appended to the rebuild.
const char* CmdNextArg(char** p, ScriptBlock* block, std::string* rebuild, char terminator, ArgMode mode,
                       bool substitute = true);

// A point list: from *p the text unchanged up to the first comma outside brackets, where each of ( ) { } switches
// the bracket state; null when empty. Without such a comma the list runs to the end of the text.
const char* CmdRawArg(char** p);

// The byte behind the first ';' outside double quotes from p, or the end of the text.
const char* StatementEnd(const char* p);

// A double quote at q is escaped when the character before it is a backslash; a backslash that is the trail byte of a
// double-byte character (the byte before it a lead byte) escapes nothing.
bool QuoteEscaped(const char* start, const char* q);

// Decimal integer: leading blanks, a sign, digits; the rest ignored; none and no digits give 0. Saturates at the
// 32-bit limits.
int32_t ArgToInt(const char* text);
// The number test of required numbers: a non-empty text of digits, '+' and '-' only.
bool ArgIsNumber(const char* text);
// The whole word, any letter case.
bool ArgIsWord(const char* text, const char* word);
// The text begins with the word, any letter case.
bool ArgStartsWithWord(const char* text, const char* word);
// A double truncated toward zero into 32 bits: NaN gives 0, values beyond the range the nearest limit.
int32_t SaturatingTruncate(double value);

}  // namespace hv
