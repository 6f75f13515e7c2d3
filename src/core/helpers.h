// Small helpers shared by every subsystem: point generators, the seeded random draw, script-text walks, string tests,
// the colour parser, fixed-point multiply, the in-place blur, the base-name copy and string-table message boxes.
//
// Texts are Shift-JIS (core/sjis.h): walks step over a lead byte and its trail byte together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

struct Point3 {
    int32_t x, y, z;
};

// Point generators write at most `capacity` points and return how many points the figure has (so a caller may ask
// with a null output first). Bezier and ellipse points set only x and y.
int Line3DPoints(Point3* out, int capacity, int x0, int y0, int z0, int x1, int y1, int z1);
int BezierPoints(Point3* out, int capacity, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int count);
int EllipsePoints(int height, int width, Point3* out, int capacity);

int RandomSeeded(int offset);  // reseeds with offset + the time in whole seconds, then draws 0..32767

// From `text`, the "}" that closes the first "{" met, with comments and double-quoted strings honoured (a quote
// after a one-byte backslash is escaped); null when the braces do not balance. The two differ only in the bytes
// they step over as one double-byte character: the strict one a Shift-JIS lead byte with its trail byte (scripts),
// the loose one any byte above 0x80 with the byte after it (see SjisIsLeadLoose).
const char* FindBlockEndStrict(const char* text);
const char* FindBlockEndLoose(const char* text);
// Skips one comment or line end at *cursor; 1 when something was skipped.
int SkipCommentOrNewline(const char** cursor);

int StrEqualNonEmpty(const char* a, const char* b);
int IsNumber(const char* text);          // non-empty and only 0-9, + and -
int StrUpperAscii(char* text);           // in place; bytes 0x61..0x80 lowered by 0x20; double-byte characters untouched
uint32_t KeywordCode(const char* text);  // sum of the bytes; 0 for null or empty

// ASCII words without regard to letter case: `word` is written in upper case, `text`'s letters a-z count as A-Z.
// MatchWordNoCase: text is exactly the word. StartsWithNoCase: text begins with the word (anything may follow).
bool MatchWordNoCase(const char* text, const char* word);
bool StartsWithNoCase(const char* text, const char* word);

// Colour texts: "#" with 3, 4, 6 or 8 hex digits, "RGB(" / "RGBA(" with two-digit hex components, one of the 17 colour
// names at the start of the text in any case, or bare hex digits. Colour is 0xRRGGBB; alpha 255 when absent.
int ParseColour(const char* text, uint32_t* colour, uint32_t* alpha);
uint32_t ColourNameOrHex(const char* text);

inline int32_t FixedMul16(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(a) * b) >> 16));
}

int BoxBlur3x3(uint32_t* pixels, int width, int height);  // in place; 0 for null or a side of 4 or less
int BaseNameCopy(size_t size, const char* path, char* destination);
// 1 when `path` is relative and none of its ".." components climbs above where it starts, so it names something
// below the folder it is taken from. Both '\\' and '/' separate; the trail byte of a Shift-JIS character (0x5C is one)
// does not. 0 for null, empty and absolute paths.
int PathStaysInside(const char* path);

// Zeroes `buffer` (size bytes) and copies string `id` of the string table into it, cut to fit; returns its length.
int LoadResString(char* buffer, size_t size, int id);
// A message box with two string-table texts (each up to 511 bytes). `owner` is unused: boxes have no owner window
// here. Returns the host's answer (1 OK, 6 Yes, 7 No).
int ResMessageBox(void* owner, int textId, int captionId, unsigned style);

// The click-wait icon pattern of the settings ("name%02d.png#3", or a plain "name.png#1"): the format may hold one
// integer conversion (%d or %i with optional 0/- flags and a width of at most two digits, no precision or length) and
// no other "%" except "%%". Returns 1 when `pattern` is such a format.
int IsIconPatternSafe(const char* pattern);
// Splits "pattern#count" at the first "#"; the count (the most icons the list holds) must pass IsNumber and be at
// least 0, and the list of count + 1 places must be countable in an int.
int ParseIconPattern(const char* value, char* pattern, size_t patternSize, int* count);
// Formats the pattern with one frame number into out (bounded); 0 when the pattern is not safe or the name is cut.
int FormatIconName(const char* pattern, int frame, char* out, size_t size);

}  // namespace hv
