#pragma once
// Walking Shift-JIS text. Every text of the engine (scripts, settings, names, messages) is Shift-JIS: a double-byte
// character is a lead byte followed by a trail byte, and walks step over the two together.

namespace hv {

// The lead bytes of the double-byte characters: 0x81-0x9F and 0xE0-0xFC.
inline bool SjisIsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The loose rule: any byte above 0x80 leads a double-byte character, the half-width katakana 0xA1-0xDF and the bytes
// 0xA0 and 0xFD-0xFF included, so such a byte takes the next byte with it. The settings reader, the settings'
// field copies, the string-table and system-information cuts, the base-name copy and the ASCII upper-casing have
// always stepped this way, and what they cut, split and compare in the games' settings files depends on it; they
// keep it (core/ini_reader.cpp, core/settings.cpp, core/messages.cpp, core/engine_start.cpp, core/text_helpers.cpp),
// as does the path lowering of the file and archive look-ups (resources/file_record.cpp), which names are compared in.
// New walks use SjisIsLead.
inline bool SjisIsLeadLoose(unsigned char c) { return c > 0x80; }

// The trail bytes: 0x40-0xFC without 0x7F.
inline bool SjisIsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Length of the character at p: 2 for a lead byte followed by a trail byte, else 1 (0 at the NUL).
inline int SjisCharLength(const char* p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return 0;
    return SjisIsLead(c) && SjisIsTrail(static_cast<unsigned char>(p[1])) ? 2 : 1;
}

// Length of the character at p by the loose rule: 2 for a byte above 0x80 that is not the last, else 1 (0 at the
// NUL).
inline int SjisCharLengthLoose(const char* p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return 0;
    return SjisIsLeadLoose(c) && p[1] ? 2 : 1;
}

// The character after the one at p (p itself at the NUL).
inline const char* SjisNext(const char* p) { return p + SjisCharLength(p); }

// The full-width blank 0x81 0x40; `p` must point into a NUL-terminated text.
constexpr unsigned char kSjisBlankLead = 0x81;
constexpr unsigned char kSjisBlankTrail = 0x40;
inline bool SjisIsFullWidthBlank(const char* p) {
    return static_cast<unsigned char>(p[0]) == kSjisBlankLead && static_cast<unsigned char>(p[1]) == kSjisBlankTrail;
}

}  // namespace hv
