// The markup tags of message text, read by one parser for both layouts and their measures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "render/sprite.h"
#include "script/variables.h"
#include "text/sjis_walk.h"
#include "text/text_layout.h"

namespace hv {

namespace {

// The caller must make sure p is before end, as the first byte is read unchecked. The pair 0x81
// 0x40 is the Shift-JIS full-width space.
bool IsBlankAt(const char* p, const char* end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
    return end - p >= 2 && c == 0x81 && static_cast<unsigned char>(p[1]) == 0x40;
}

bool MatchWordAt(const char* p, const char* end, const char* word) { return StartsWithWordIn(p, end, word); }

// Steps one character within [p, end).
const char* Next(const char* p, const char* end) {
    // A lead byte at the very end would step past the range, so the result is held at end.
    const char* n = p + SjisCharBytes(p);
    return n > end ? end : n;
}

// Reads an attribute value from p (just behind the '='): blanks skipped, one double quote skipped, then up to the
// first terminator. `spacesEnd`: blanks and full-width spaces end the value. Returns where reading stopped.
const char* ReadValue(const char* p, const char* end, char* out, bool spacesEnd) {
    while (p < end && IsBlankAt(p, end)) p = Next(p, end);
    if (p < end && *p == '"') ++p;
    size_t n = 0;
    while (p < end) {
        char c = *p;
        // These end the value even inside quotes, so a quoted name with a comma in it is cut at
        // the comma.
        if (c == ',' || c == '"' || c == '>') break;
        if (spacesEnd && IsBlankAt(p, end)) break;
        int bytes = SjisCharBytes(p);
        // A double-byte character cut off by the end of the range is left out rather than half
        // copied.
        if (p + bytes > end) break;
        // Characters that do not fit are dropped while reading goes on, so the returned position
        // is still behind the whole value. The strict comparison keeps a byte for the terminator.
        if (n + static_cast<size_t>(bytes) < kTagValueSize) {
            std::memcpy(out + n, p, static_cast<size_t>(bytes));
            n += static_cast<size_t>(bytes);
        }
        p += bytes;
    }
    out[n] = 0;
    return p;
}

// The value behind the first '=' after p, or false when there is none.
bool ValueAfterEquals(const char* p, const char* end, char* out, bool spacesEnd, const char** after) {
    while (p < end && *p != '=') p = Next(p, end);
    // Here neither out nor *after has been written, so callers must not use them.
    if (p >= end) return false;
    *after = ReadValue(p + 1, end, out, spacesEnd);
    return true;
}

// Rebuilds the font from the style's own fields with another height. The style changes in place,
// so a caller that wants the old size back must remember it.
int RemakeFont(TextLayout* l, int32_t height) {
    TextStyle& s = l->style;
    return FontCreate(&s, height, s.logFont.weight, s.logFont.italic, s.logFont.underline, s.logFont.strikeOut,
                      s.logFont.faceName);
}

// Attributes take effect one after another as they are found. When a later one fails the result is
// 0, but the earlier ones stay applied.
int ApplyFont(TextLayout* l, const char* p, const char* end) {
    if (p >= end) return 0;  // no attributes
    char value[kTagValueSize];
    while (p < end) {
        const char* after = nullptr;
        if (MatchWordAt(p, end, "INCOLOR") || MatchWordAt(p, end, "OUTCOLOR")) {
            bool in = MatchWordAt(p, end, "INCOLOR");
            if (!ValueAfterEquals(p, end, value, true, &after)) return 0;
            uint32_t colour = 0;
            // A colour that cannot be parsed leaves the old one and the tag still succeeds,
            // whereas a SIZE that is no number fails the tag.
            if (ParseColour(value, &colour, nullptr)) (in ? l->style.mainColour : l->style.outlineColour) = colour;
            p = after;
        } else if (MatchWordAt(p, end, "FACE")) {
            // Blanks do not end a face name, so names of several words stay whole. An unquoted
            // name therefore runs on to the next comma, quote or tag end, over any attribute in
            // between.
            if (!ValueAfterEquals(p, end, value, false, &after)) return 0;
            TextStyle& s = l->style;
            if (!FontCreate(&s, s.logFont.height, s.logFont.weight, s.logFont.italic, s.logFont.underline,
                            s.logFont.strikeOut, value)) {
                return 0;
            }
            p = after;
        } else if (MatchWordAt(p, end, "SIZE")) {
            if (!ValueAfterEquals(p, end, value, true, &after) || !IsNumber(value)) return 0;
            if (!RemakeFont(l, std::atoi(value))) return 0;
            p = after;
        } else {
            // Anything unknown is stepped over character by character until the next known
            // attribute.
            p = Next(p, end);
        }
    }
    return 1;
}

// The number of characters from p up to the closing ruby tag or the end.
int32_t RubyBaseLength(const char* p, const char* end) {
    // Counts source characters, including markup and line breaks inside the base. TextDrawRuby
    // uses the count as an upper limit and stops at the first missing glyph.
    int32_t n = 0;
    while (p < end && *p) {
        if (MatchWordAt(p, end, "</RUBY>")) break;
        p = Next(p, end);
        ++n;
    }
    return n;
}

// Turns the reading into small glyphs appended to the pool l->ruby, and notes at the current index
// where they start, how many there are and how long the base is. The cursor must already be behind
// the tag, because the base is counted from there.
int ApplyRuby(TextLayout* l, const char* p, const char* end, int create) {
    while (p < end && *p != '=') p = Next(p, end);
    if (p >= end) return 0;
    ++p;
    if (p < end && (*p == '\'' || *p == '"')) ++p;
    char reading[kTagValueSize];
    size_t n = 0;
    bool escaped = false;
    while (p < end) {
        char c = *p;
        if (c == ',' || c == '>' || IsBlankAt(p, end)) break;
        int bytes = SjisCharBytes(p);
        if (p + bytes > end) break;
        // Quotes and backslashes are dropped unless a backslash precedes them. For \"a" the
        // backslash is dropped and sets escaped, the first quote is kept, the a is kept and the
        // last quote is dropped, which leaves "a.
        bool special = bytes == 1 && (c == '\'' || c == '"' || c == '\\');
        if ((!special || escaped) && n + static_cast<size_t>(bytes) < sizeof reading) {
            std::memcpy(reading + n, p, static_cast<size_t>(bytes));
            n += static_cast<size_t>(bytes);
        }
        escaped = special && c == '\\' && !escaped;
        p += bytes;
    }
    reading[n] = 0;
    const int32_t index = l->current;
    TextStyle& s = l->style;
    // Remembered because RemakeFont changes the style itself; the call after the loop puts the
    // text size back for the characters that follow.
    const int32_t height = s.logFont.height;
    int32_t first = l->rubyUsed, count = 0;
    if (RemakeFont(l, RubyHeight(&s))) {
        // Without create no ruby glyphs are made and count stays 0, but the base length is still
        // recorded.
        if (create) {
            // The pool is shared by all readings of the layout; once it is full, the rest of the
            // reading is left out.
            for (const char* r = reading; *r && l->rubyUsed < kLayoutGlyphs; r += SjisCharBytes(r)) {
                GlyphSlot& slot = l->ruby[l->rubyUsed];
                slot = GlyphSlot{};
                slot.code = static_cast<int32_t>(SjisCodeAt(r));
                QueryGlyphMetrics(&s, &slot);
                slot.sprite = SpriteFromGlyph(static_cast<uint32_t>(slot.code), &s);
                if (slot.sprite) {
                    delete slot.sprite->geometry;  // drawn untransformed into the text image
                    slot.sprite->geometry = nullptr;
                }
                ++l->rubyUsed;
                ++count;
            }
        }
    }
    RemakeFont(l, height);
    // The index may already be one past the last slot when the layout is full.
    if (index >= 0 && index < kLayoutGlyphs) {
        l->rubyStart[index] = first;
        l->rubyCount[index] = count;
        l->rubyBase[index] = RubyBaseLength(l->cursor, l->textEnd);
    }
    return 1;
}

// Writes the value of a variable as text into substitution. If several NAME attributes are given
// the last one counts, and with none the buffer is left untouched. A variable that does not exist
// yet is created by the lookup.
void ApplyValue(const char* p, const char* end, char* substitution) {
    char name[kTagValueSize];
    bool found = false;
    char last[kTagValueSize] = {};
    while (p < end) {
        if (MatchWordAt(p, end, "NAME")) {
            const char* after = nullptr;
            if (!ValueAfterEquals(p, end, name, true, &after)) break;
            std::memcpy(last, name, sizeof last);
            found = true;
            p = after;
        } else {
            p = Next(p, end);
        }
    }
    if (!found || !substitution) return;
    VariableSlot* slot = VarGetOrCreate(last);
    if (!slot) return;
    if (slot->type == kVarString) {
        std::snprintf(substitution, kSubstitutionSize, "%s", slot->text);
    } else {
        double v = slot->number;
        // Converting NaN or an out-of-range double to an integer is undefined in C++, so those
        // cases are settled first. Other values lose their fraction: 3.9 gives 3.
        int32_t i = std::isnan(v) ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
        std::snprintf(substitution, kSubstitutionSize, "%d", i);
    }
}

// Collects the attributes in a local cue, creates the channel, and last looks for a free index.
// Until the cue is stored in the layout, each way out has to destroy the channel it made.
void ApplyVoice(TextLayout* l, const char* p, const char* end) {
    VoiceCue cue{};
    cue.mode = 1;
    char value[kTagValueSize];
    char src[kTagValueSize] = {};
    bool hasSrc = false;
    while (p < end) {
        const char* after = nullptr;
        if (MatchWordAt(p, end, "NAME") || MatchWordAt(p, end, "CLASS") || MatchWordAt(p, end, "MODE") ||
            MatchWordAt(p, end, "SRC")) {
            // The four attributes start with different letters, so the first one, folded to upper
            // case, tells them apart.
            char which = *p & ~0x20;
            if (!ValueAfterEquals(p, end, value, false, &after)) break;
            if (which == 'N') {
                // The cut does not split a double-byte character, and the zeroed cue supplies the
                // terminator.
                std::memcpy(cue.name, value, SjisCutLength(value, sizeof cue.name - 1));
            } else if (which == 'C') {
                std::memcpy(cue.className, value, SjisCutLength(value, 32));
            } else if (which == 'M') {
                // Exactly OFF, in either case, gives mode 0, which the typewriter passes without
                // playing or logging. Other values leave mode 1.
                if ((value[0] & ~0x20) == 'O' && (value[1] & ~0x20) == 'F' && (value[2] & ~0x20) == 'F' && !value[3]) {
                    cue.mode = 0;
                }
            } else {
                std::memcpy(src, value, sizeof src);
                hasSrc = true;
            }
            p = after;
        } else {
            p = Next(p, end);
        }
    }
    // With no create hook the cue is stored without a channel. With one, a missing SRC or a failed
    // channel leaves no cue at all.
    if (g_textLinks.voiceCreate) {
        if (!hasSrc) return;
        // The voice folder and the file name must fit a path; a longer name makes no channel.
        char path[kVoicePathSize];
        int n = std::snprintf(path, sizeof path, "%s%s", g_settings.voiceFolder, src);
        // snprintf returns the length the full path would have had, so a result of the buffer size
        // or more means it was cut.
        if (n < 0 || n >= static_cast<int>(sizeof path)) return;
        cue.channel = g_textLinks.voiceCreate("VOICE", path);
        if (!cue.channel) return;
    }
    // One index holds one cue. With cues already at 5, a second tag there goes to 6 and current
    // moves to 6, so the following text continues from that index; the typewriter passes 5
    // although it has no glyph.
    int32_t index = l->current;
    while (index < kLayoutGlyphs && l->voice[index]) ++index;
    if (index >= kLayoutGlyphs) {
        if (cue.channel && g_textLinks.voiceDestroy) g_textLinks.voiceDestroy(&cue.channel);
        return;
    }
    auto* record = new (std::nothrow) VoiceCue(cue);
    if (!record) {
        if (cue.channel && g_textLinks.voiceDestroy) g_textLinks.voiceDestroy(&cue.channel);
        return;
    }
    l->voice[index] = record;
    l->current = index;
}

}  // namespace

// Handles the tag at the cursor and moves the cursor behind it, even when the tag then fails.
// Returns 0 when there is no tag or its handler fails; an unknown tag is skipped with 1. The
// output pointers may be null. Without create, ruby glyphs and voice cues are not made.
int TextParseTag(TextLayout* l, char* substitution, int32_t* centre, int32_t* middle, int create) {
    if (!l || !l->cursor || l->cursor >= l->textEnd || *l->cursor != '<') return 0;
    const char* end = l->textEnd;
    const char* start = l->cursor + 1;
    const char* close = start;
    while (close < end && *close && *close != '>') close = Next(close, end);
    // The cursor goes behind the '>' (or to the end) before the keyword acts: ruby counts its base from there.
    l->cursor = close < end && *close == '>' ? close + 1 : close;
    int result = 1;
    bool handled = false;
    // The first keyword found anywhere between the brackets decides the tag. It counts as closing
    // when a slash stands directly before it.
    for (const char* p = start; p < close && !handled; p = Next(p, close)) {
        const bool closing = p > start && p[-1] == '/';
        auto word = [&](const char* w) { return MatchWordAt(p, close, w); };
        // A one-letter tag must stand right before the '>', which keeps letters in the middle of
        // longer words from matching.
        auto letterTag = [&](char letter) {
            return (*p & ~0x20) == letter && p + 1 == close && close < end && *close == '>';
        };
        const int32_t index = l->current;
        // Once the layout is full, current has no slot, and the per-index tags are then passed
        // without effect.
        const bool inRange = index >= 0 && index < kLayoutGlyphs;
        handled = true;
        if (word("FONT")) {
            if (closing) {
                // Goes back to the default font, not to the one before the opening tag, so font
                // tags do not nest.
                result = FontRecreateDefault(&l->style);
            } else {
                result = ApplyFont(l, p + 4, close);
            }
        } else if (letterTag('I') || letterTag('U') || letterTag('S')) {
            LogicalFont& lf = l->style.logFont;
            uint8_t on = closing ? 0 : 1;
            char letter = static_cast<char>(*p & ~0x20);
            (letter == 'I' ? lf.italic : letter == 'U' ? lf.underline : lf.strikeOut) = on;
            result = RemakeFont(l, lf.height);
        } else if (letterTag('K')) {
            if (inRange) {
                // The wait belongs to the index of the next character: the typewriter stops before
                // showing it. The backlog gets its line break at the same place.
                l->clickWait[index] = 1;
                l->clickIcon[index] = g_engine.icons.line.sprites;
                l->logBreak[index] = 1;
            }
        } else if (word("CENTER")) {
            if (centre) *centre = closing ? 0 : 1;
        } else if (word("MIDDLE")) {
            if (middle) *middle = closing ? 0 : 1;
        } else if (word("PRE")) {
            l->preformatted = closing ? 0 : 1;
        } else if (word("WAIT") || word("INTERVAL")) {
            const bool isWait = *p == 'W' || *p == 'w';
            if (!isWait && closing) {
                // 0 is a change of its own, unlike -1 for no change: it clears the override, and
                // the typewriter returns to the interval from the settings.
                if (inRange) l->intervalChange[index] = 0;
            } else {
                char value[kTagValueSize];
                const char* after = nullptr;
                if (!ValueAfterEquals(p, close, value, true, &after) || !IsNumber(value)) {
                    result = 0;
                } else if (inRange) {
                    long n = std::strtol(value, nullptr, 10);
                    n = n < 0 ? 0 : n > 0x7FFFFFFF ? 0x7FFFFFFF : n;  // a negative interval would never elapse
                    if (isWait) {
                        // Several waits at one index add up: 300 and then 200 give 500. The sum is
                        // made in 64 bits so that it can be capped rather than overflow. An
                        // interval replaces the earlier one instead.
                        int64_t sum = int64_t(l->extraWait[index]) + n;
                        l->extraWait[index] = static_cast<int32_t>(sum > 0x7FFFFFFF ? 0x7FFFFFFF : sum);
                    } else {
                        l->intervalChange[index] = static_cast<int32_t>(n);
                    }
                }
            }
        } else if (word("RUBY")) {
            // A closing ruby tag needs no work, because the base length was already counted at the
            // opening one.
            if (!closing) result = ApplyRuby(l, p + 4, close, create);
        } else if (word("VALUE")) {
            ApplyValue(p + 5, close, substitution);
        } else if (word("VOICE")) {
            if (create) ApplyVoice(l, p + 5, close);
            // A line break directly after the tag goes with it.
            const char*& c = l->cursor;
            if (c < end && (*c == '\r' || *c == '\n')) {
                // A CR LF pair goes as one break, while of two equal characters only the first is
                // taken. This happens without create as well, so measuring and layout see the same
                // text.
                char first = *c++;
                if (c < end && (*c == '\r' || *c == '\n') && *c != first) ++c;
            }
        } else {
            // No keyword at this position; the search moves on by one character.
            handled = false;
        }
    }
    return result;
}

}  // namespace hv
