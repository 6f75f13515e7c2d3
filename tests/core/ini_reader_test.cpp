/*
 * Pins how IniGetValue finds a key in a section of INI text and stores it as a string or an
 * integer, including the oddities that existing files may depend on. A table of string cases runs
 * through one parameterised test, which compares both the return value and the buffer. Separate
 * tests cover destination size, empty input and integer widths. The text is passed in memory, so
 * no files are needed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"

namespace {

struct IniCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    int expectResult;
    std::string expectValue;  // string look-ups of 1024 bytes
};

const std::string kFace = hv::kDefaultFontFace;  // a blank between two double-byte words

class IniStringCases : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniStringCases, FindsWhatTheFileFormatSays) {
    const IniCase& c = GetParam();
    char out[1024];
    // The fill leaves no NUL in the buffer, so the string built from it below ends in the right
    // place only if the call itself wrote the terminator.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(hv::IniGetValue(c.text.c_str(), c.section, c.key, out, sizeof out, hv::kIniString), c.expectResult);
    EXPECT_EQ(std::string(out), c.expectValue);  // a failed look-up leaves the destination zeroed
}

// A section ends only at CR LF [, so in LF-only text the key of [B] is found while looking in [A].
// Keys match as plain substrings: name first hits all_name=abc and yields abc. A hit with no
// equals sign on its line ends the search, so keyword hides the real key below it. The tests are
// named Case0, Case1 and so on by position, because GoogleTest allows no blanks or punctuation in
// names; inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Quirks, IniStringCases,
    ::testing::Values(
        IniCase{"crlf", "[S]\r\nkey=value\r\nother=x\r\n", "S", "key", 1, "value"},
        IniCase{"blanks around the equals sign and after the value", "[S]\r\nenable = true  \r\n", "S", "enable", 1,
                "true"},
        IniCase{"lf only: the value runs on into the next line", "[S]\nkey=value\nnext=1", "S", "key", 1,
                "value\nnext=1"},
        IniCase{"lf only: a section never ends", "[A]\nx=1\n\n[B]\nkey=2", "A", "key", 1, "2"},
        IniCase{"crlf: the section ends at CR LF [", "[A]\r\nx=1\r\n[B]\r\nkey=2\r\n", "A", "key", 0, ""},
        IniCase{"a comment as the last line runs into the next section", "[A]\r\nx=1\r\n;c\r\n[B]\r\nkey=2\r\n", "A",
                "key", 1, "2"},
        IniCase{"comment lines are skipped", "[S]\r\n;key=bad\r\nkey=good\r\n", "S", "key", 1, "good"},
        IniCase{"a header inside a comment is not one", ";[S]\r\nkey=bad\r\n", "S", "key", 0, ""},
        IniCase{"the section header is found anywhere", "x=[S]\r\nkey=v\r\n", "S", "key", 1, "v"},
        IniCase{"a key inside a longer key", "[V]\r\nall_name=abc\r\nname=xyz\r\n", "V", "name", 1, "abc"},
        IniCase{"a key inside a value, with no = after it on the line", "[S]\r\nother=keyword\r\nkey=v\r\n", "S", "key",
                0, ""},
        IniCase{"an empty value takes the next line", "[S]\r\nkey=\r\nnext=7\r\n", "S", "key", 1, "next=7"},
        IniCase{"a single blank stays, a blank before ; ends", "[F]\r\nface=" + kFace + " ;comment\r\n", "F", "face", 1,
                kFace},
        IniCase{"two blanks end the value", "[S]\r\nkey=a  b\r\n", "S", "key", 1, "a"},
        IniCase{"a full-width space and a blank end the value", "[S]\r\nkey=a\x81\x40 b\r\n", "S", "key", 1, "a"},
        IniCase{"; inside a value is kept", "[S]\r\nkey=a;b\r\n", "S", "key", 1, "a;b"},
        IniCase{"a trail byte [ is no header", "\x81[S]\r\nkey=v\r\n", "S", "key", 0, ""},
        IniCase{"missing key", "[S]\r\nother=1\r\n", "S", "key", 0, ""},
        IniCase{"missing section", "[T]\r\nkey=1\r\n", "S", "key", 0, ""},
        IniCase{"equals sign on a later line", "[S]\r\nkey\r\n=v\r\n", "S", "key", 0, ""},
        IniCase{"value at the end of the text", "[S]\r\nkey=last", "S", "key", 1, "last"},
        IniCase{"value of blanks only", "[S]\r\nkey=   ", "S", "key", 0, ""},
        IniCase{"at most 511 bytes are taken", "[S]\r\nkey=" + std::string(600, 'x') + "\r\n", "S", "key", 1,
                std::string(511, 'x')}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return "Case" + std::to_string(info.index); });

// 259 characters and the NUL just fill 260 bytes. One more is refused rather than cut, and the
// whole buffer is zeroed, not only its first byte.
TEST(IniGetValue, StringMustBeShorterThanItsDestination) {
    char dest[260];
    std::string v259 = "[S]\r\nkey=" + std::string(259, 'a') + "\r\n";
    std::string v260 = "[S]\r\nkey=" + std::string(260, 'a') + "\r\n";
    EXPECT_EQ(hv::IniGetValue(v259.c_str(), "S", "key", dest, sizeof dest, hv::kIniString), 1);
    EXPECT_EQ(std::strlen(dest), 259u);
    EXPECT_EQ(hv::IniGetValue(v260.c_str(), "S", "key", dest, sizeof dest, hv::kIniString), 0);
    for (char c : dest) ASSERT_EQ(c, 0);
}

// Unlike a look-up that fails in real text, empty or null text returns before the destination is
// cleared, so a default put there beforehand survives.
TEST(IniGetValue, EmptyTextLeavesTheDestinationUntouched) {
    char dest[8] = "keep";
    EXPECT_EQ(hv::IniGetValue("", "S", "key", dest, sizeof dest, hv::kIniString), 0);
    EXPECT_EQ(hv::IniGetValue(nullptr, "S", "key", dest, sizeof dest, hv::kIniString), 0);
    EXPECT_STREQ(dest, "keep");
}

// The size argument selects the width stored: 4 bytes or 1. Conversion stops at the first
// character that is not part of a number, so -5x gives -5. 4294967297 is 2^32 + 1, which leaves 1
// in the low 32 bits.
TEST(IniGetValue, Integers) {
    int32_t word = -1;
    EXPECT_EQ(hv::IniGetValue("[F]\r\nsize=24\r\n", "F", "size", &word, 4, hv::kIniInteger), 1);
    EXPECT_EQ(word, 24);
    // An empty value converts the next line, which starts with a letter: 0.
    EXPECT_EQ(hv::IniGetValue("[F]\r\nsize=\r\nweight=700\r\n", "F", "size", &word, 4, hv::kIniInteger), 1);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(hv::IniGetValue("[F]\r\nsize=\r\nweight=700\r\n", "F", "weight", &word, 4, hv::kIniInteger), 1);
    EXPECT_EQ(word, 700);
    EXPECT_EQ(hv::IniGetValue("[F]\r\nn=-5x\r\n", "F", "n", &word, 4, hv::kIniInteger), 1);
    EXPECT_EQ(word, -5);
    // Out of range: the low 32 bits, never undefined behaviour.
    EXPECT_EQ(hv::IniGetValue("[F]\r\nn=4294967297\r\n", "F", "n", &word, 4, hv::kIniInteger), 1);
    EXPECT_EQ(word, 1);

    // 258 is 0x102, so a one-byte destination receives 2. The 9s around it show that neither the
    // store nor the clearing goes past the given size.
    unsigned char bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(hv::IniGetValue("[F]\r\nn=258\r\n", "F", "n", bytes, 1, hv::kIniInteger), 1);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 9);
    // Other sizes store nothing (the destination is still zeroed) but succeed.
    EXPECT_EQ(hv::IniGetValue("[F]\r\nn=7\r\n", "F", "n", bytes, 2, hv::kIniInteger), 1);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 9);
    // Unknown type.
    EXPECT_EQ(hv::IniGetValue("[F]\r\nn=7\r\n", "F", "n", &word, 4, 3), 0);
}

}  // namespace
