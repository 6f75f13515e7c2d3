// The Shift-JIS walker, the word matchers and the two block-end finders.
#include <gtest/gtest.h>

#include "core/helpers.h"
#include "core/sjis.h"

namespace {

TEST(Sjis, LeadAndTrailBytes) {
    struct Case {
        unsigned char c;
        bool strict, loose, trail;
    } cases[] = {
        {0x40, false, false, true}, {0x7E, false, false, true},  {0x7F, false, false, false},
        {0x80, false, false, true}, {0x81, true, true, true},    {0x9F, true, true, true},
        {0xA0, false, true, true},  {0xB1, false, true, true},   {0xDF, false, true, true},
        {0xE0, true, true, true},   {0xFC, true, true, true},    {0xFD, false, true, false},
        {0xFF, false, true, false}, {0x3F, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hv::SjisIsLead(c.c), c.strict) << int(c.c);
        EXPECT_EQ(hv::SjisIsLeadLoose(c.c), c.loose) << int(c.c);
        EXPECT_EQ(hv::SjisIsTrail(c.c), c.trail) << int(c.c);
    }
}

TEST(Sjis, CharacterLengths) {
    struct Case {
        const char* text;
        int strict, loose;
    } cases[] = {
        {"", 0, 0},         {"a", 1, 1}, {"\x82\xA0", 2, 2},  // あ
        {"\x82", 1, 1},                                       // a lead byte at the end of the text
        {"\x82\x7F", 1, 2},                                   // no trail byte after it
        {"\xB1\x41", 1, 2},                                   // a half-width katakana
        {"\x81\x40", 2, 2},                                   // the full-width blank
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hv::SjisCharLength(c.text), c.strict) << c.text;
        EXPECT_EQ(hv::SjisCharLengthLoose(c.text), c.loose) << c.text;
    }
    const char* text = "\x82\xA0z";
    EXPECT_EQ(hv::SjisNext(text), text + 2);
    EXPECT_EQ(hv::SjisNext(text + 3), text + 3);  // stays at the NUL
    EXPECT_TRUE(hv::SjisIsFullWidthBlank("\x81\x40"));
    EXPECT_FALSE(hv::SjisIsFullWidthBlank("\x81\x41"));
    EXPECT_FALSE(hv::SjisIsFullWidthBlank(" "));
}

TEST(WordMatchers, WholeWordAndPrefix) {
    EXPECT_TRUE(hv::MatchWordNoCase("true", "TRUE"));
    EXPECT_TRUE(hv::MatchWordNoCase("TrUe", "TRUE"));
    EXPECT_FALSE(hv::MatchWordNoCase("TRUEx", "TRUE"));
    EXPECT_FALSE(hv::MatchWordNoCase("TRU", "TRUE"));
    EXPECT_TRUE(hv::StartsWithNoCase("upward", "UP"));
    EXPECT_TRUE(hv::StartsWithNoCase("UP", "UP"));
    EXPECT_FALSE(hv::StartsWithNoCase("U", "UP"));
    EXPECT_FALSE(hv::StartsWithNoCase("\x82\x75P", "UP"));  // only a-z fold
}

TEST(BlockEnd, TheFindersDifferOnlyInWhatIsOneCharacter) {
    // A half-width katakana before a quote: the loose finder takes the quote with it, the strict one opens a string.
    const char* text = "{\xB1\"}\"}";
    EXPECT_EQ(hv::FindBlockEndLoose(text), text + 3);
    EXPECT_EQ(hv::FindBlockEndStrict(text), text + 5);
    // A double-byte character ending in 0x5C escapes no quote for either.
    const char* escaped = "{\"\x95\\\"}";
    EXPECT_EQ(hv::FindBlockEndStrict(escaped), escaped + 5);
    EXPECT_EQ(hv::FindBlockEndLoose(escaped), escaped + 5);
}

}  // namespace
