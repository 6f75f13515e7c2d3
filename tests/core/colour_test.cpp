/*
 * Checks how colour texts turn into a 0xRRGGBB value and an alpha from 0 to 255. One table feeds a
 * parameterised test that compares the result and, when the parse succeeds, both outputs. Its rows
 * cover the digits after a hash sign, the RGB and RGBA forms with hexadecimal parts, colour names
 * and bare hexadecimal text. Two plain tests add null output pointers and the length limit of the
 * name-or-hex reader.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/helpers.h"

namespace {

// One row of the table. When result is 0, colour and alpha are only placeholders and are not
// compared.
struct ColourCase {
    const char* text;
    int result;
    uint32_t colour;
    uint32_t alpha;
};

class ColourCases : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCases, Parses) {
    const ColourCase& c = GetParam();
    // The outputs start from a value that no row expects, so a successful parse that leaves one
    // unwritten fails. For "#12345" this shows that the zeros are really stored.
    uint32_t colour = 0xDEADBEEF, alpha = 0xDEADBEEF;
    EXPECT_EQ(hv::ParseColour(c.text, &colour, &alpha), c.result) << c.text;
    if (c.result) {
        EXPECT_EQ(colour, c.colour) << c.text;
        EXPECT_EQ(alpha, c.alpha) << c.text;
    }
}

// Short forms double each digit: "#F80" becomes FF, 88, 00, and the fourth digit of "#F808"
// becomes alpha 0x88. A name wins over hexadecimal reading even with letters after it, as in
// "REDDISH". Otherwise the hexadecimal digits are gathered and the rest skipped: "rgb(FF,00,00)"
// also gives its letter b, hence 0x0BFF0000.
INSTANTIATE_TEST_SUITE_P(
    EveryForm, ColourCases,
    ::testing::Values(ColourCase{"#F80", 1, 0xFF8800, 255}, ColourCase{"#F808", 1, 0xFF8800, 0x88},
                      ColourCase{"#FF8800", 1, 0xFF8800, 255}, ColourCase{"#FF880080", 1, 0xFF8800, 0x80},
                      ColourCase{"#ff8800", 1, 0xFF8800, 255},
                      // Other digit counts succeed with both outputs at zero.
                      ColourCase{"#12345", 1, 0, 0}, ColourCase{"#", 1, 0, 0},
                      ColourCase{"#GGG", 1, 0, 255},  // non-hex characters count as nothing
                      ColourCase{"RGB(FF,80,00)", 1, 0xFF8000, 255},
                      ColourCase{"RGB( FF , 80 , 00 )", 1, 0xFF8000, 255},
                      ColourCase{"RGB(\x81\x40"
                                 "ff,0a,1B)",
                                 1, 0xFF0A1B, 255},
                      ColourCase{"RGBA(10,20,30,40)", 1, 0x102030, 0x40},
                      ColourCase{"RGB(F", 1, 0x0F0000, 255},  // a short text is read up to its end
                      // "RGB(" is matched as written; lower case goes the name-or-hex way.
                      ColourCase{"rgb(FF,00,00)", 1, 0x0BFF0000, 255}, ColourCase{"red", 1, 0xFF0000, 255},
                      ColourCase{"REDDISH", 1, 0xFF0000, 255}, ColourCase{"\"Navy\"", 1, 0x000080, 255},
                      ColourCase{"clear", 1, 0, 255}, ColourCase{"Gray", 1, 0x808080, 255},
                      ColourCase{"silver", 1, 0xC0C0C0, 255}, ColourCase{"white", 1, 0xFFFFFF, 255},
                      ColourCase{"lime", 1, 0x00FF00, 255}, ColourCase{"blue", 1, 0x0000FF, 255},
                      ColourCase{"yellow", 1, 0xFFFF00, 255}, ColourCase{"aqua", 1, 0x00FFFF, 255},
                      ColourCase{"fuchsia", 1, 0xFF00FF, 255}, ColourCase{"maroon", 1, 0x800000, 255},
                      ColourCase{"green", 1, 0x008000, 255}, ColourCase{"olive", 1, 0x808000, 255},
                      ColourCase{"teal", 1, 0x008080, 255}, ColourCase{"purple", 1, 0x800080, 255},
                      ColourCase{"black", 1, 0, 255}, ColourCase{"abcdef", 1, 0xABCDEF, 255},
                      ColourCase{"0x1a2B3c", 1, 0x1A2B3C, 255}, ColourCase{"zz12", 1, 0x12, 255},
                      ColourCase{"", 0, 0, 0}, ColourCase{nullptr, 0, 0, 0}));

TEST(ParseColour, NullOutputsAreAllowed) {
    EXPECT_EQ(hv::ParseColour("#FFF", nullptr, nullptr), 1);
    uint32_t colour = 0;
    // A null alpha pointer must not keep the colour from being stored.
    EXPECT_EQ(hv::ParseColour("RGBA(01,02,03,04)", &colour, nullptr), 1);
    EXPECT_EQ(colour, 0x010203u);
}

TEST(ColourNameOrHex, TakesAtMost255Bytes) {
    // With 255 zeros in front, reading the final F would give 15 instead of 0.
    std::string text(255, '0');
    text += "F";  // the 256th byte is not read
    EXPECT_EQ(hv::ColourNameOrHex(text.c_str()), 0u);
    EXPECT_EQ(hv::ColourNameOrHex(nullptr), 0u);
}

}  // namespace
