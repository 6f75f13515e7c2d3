// Set commands of the node setters, CreateScrollbar and ClearScore, run from scripts: what reaches the frame, what
// is refused.
#include <gtest/gtest.h>

#include <string>

#include "commands_fixture.h"
#include "resources/surface.h"

namespace {

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

TEST(SetCommands, ChipImageAndCompositeChangeWhatIsDrawn) {
    hv::test::RunChapter(
        "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\n"
        "LoadColor(\"blue\", 20, 20, #0000FF);\n"
        "CreateColor(\"t\", 1, 100, 100, 20, 20, #FF0000);\n"
        "SetChip(\"t\", 0, 0, 10px, 20);\n"  // not a number: nothing
        "SetChip(\"t\", 0, 0, 30, 20);\n"    // beyond the image: nothing
        "SetChip(\"x\", 0, 0, 10, 20);\n"    // no such node
        "CreateColor(\"u\", 1, 200, 100, 20, 20, #FF0000);\n"
        "SetImage(\"u\", \"blue\");\n"  // the Load node's image, drawn through a copy
        "SetImage(\"u\", \"missing\");\n"
        "CreateColor(\"v\", 1, 300, 100, 20, 20, #FF0000);\n"
        "SetComposite(\"v\", 10px, 0, \"blue\");\n"
        "SetComposite(\"v\", 10, 0, \"blue\");\n"  // cut to the 10 columns left of the edge
        "Delete(\"blue\");\n"                      // u keeps its copy
        "$blue = ImageHorizon(\"blue\");\n"
        "Wait(50);\n"
        "SetChip(\"t\", 0, 0, 10, 20);\n"  // the cut-off half is redrawn at once
        "Wait(50);\n");
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(105, 105)), 0xFF0000u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(115, 105)), 0u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(205, 105)), 0x0000FFu);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(219, 119)), 0x0000FFu);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(305, 105)), 0xFF0000u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(315, 105)), 0x0000FFu);
    EXPECT_EQ(hv::test::Number("$blue"), 0);
}

TEST(SetCommands, ToneOfOneNodeLeavesTheImageItSharesAlone) {
    hv::GreyTablesInit();  // as the start-up chain does
    struct Case {
        const char* tail;
        uint32_t a, b;
    } cases[] = {
        {"SetTone(\"a\", MONOCHROME);", 0xFDFDFD, 0xFFFFFF},  // grey: 76 + 150 + 27
        {"SetTone(\"a\", monochrome);", 0xFDFDFD, 0xFFFFFF},  // the word's code does not see the case
        {"SetTone(\"a\", MONOCHROME);\nWait(50);\nSetTone(\"a\", POSI);", 0xFFFFFF, 0xFFFFFF},  // restored
        {"SetTone(\"a\", SOMETHING);", 0xFFFFFF, 0xFFFFFF},
        {"SetTone(\"w\", MONOCHROME);", 0xFDFDFD, 0xFDFDFD},  // the held image itself: both show it
    };
    for (const Case& c : cases) {
        hv::test::RunChapter(
            "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\n"
            "LoadColor(\"w\", 20, 20, #FFFFFF);\n"
            "CreateTexture(\"a\", 1, 0, 0, \"w\");\n"
            "CreateTexture(\"b\", 1, 50, 0, \"w\");\n"
            "Wait(50);\n" +
            std::string(c.tail) + "\nWait(50);\n");
        EXPECT_EQ(Rgb(hv::test::PresentedPixel(5, 5)), c.a) << c.tail;
        EXPECT_EQ(Rgb(hv::test::PresentedPixel(55, 5)), c.b) << c.tail;
    }
}

TEST(SetCommands, VertexZoomsAboutTheNewPivot) {
    // Twice the size about the upper-left corner: 100 .. 139; about the centre it would be 90 .. 129.
    hv::test::RunChapter(
        "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\n"
        "CreateColor(\"t\", 1, 100, 100, 20, 20, #FF0000);\n"
        "SetVertex(\"t\", left, top);\n"
        "Zoom(\"t\", 100, 2000, 2000, NULL, TRUE);\n"
        "Wait(50);\n");
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(95, 105)), 0u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(101, 101)), 0xFF0000u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(135, 135)), 0xFF0000u);
}

TEST(SetCommands, AliasNamesTheNodeForPatterns) {
    hv::test::RunChapter(
        "CreateColor(\"t\", 1, 0, 0, 4, 4, #FF0000);\n"
        "CreateColor(\"u\", 1, 0, 0, 4, 4, #FF0000);\n"
        "SetAlias(\"t\", \"first\");\n"
        "SetAlias(\"u\", \"first\");\n"  // an alias names one node: t lets it go
        "Delete(\"@first\");\n"
        "$t = ImageHorizon(\"t\");\n"
        "$u = ImageHorizon(\"u\");\n");
    EXPECT_EQ(hv::test::Number("$t"), 4);
    EXPECT_EQ(hv::test::Number("$u"), 0);
}

TEST(SetCommands, ClearScoreClearsTheTablesItsWordNames) {
    struct Case {
        const char* word;
        bool globals, locals;  // still there afterwards
    } cases[] = {
        {"ALL", false, false},   {"all", false, false}, {"LOCAL", true, false},
        {"Global", false, true}, {"ALLX", true, true},  {"", true, true},
    };
    for (const Case& c : cases) {
        hv::test::RunChapter("#g = 1;\n$l = 2;\nClearScore(" + std::string(c.word) + ");\n");
        EXPECT_EQ(hv::test::Number("#g"), c.globals ? 1 : -12345) << c.word;
        EXPECT_EQ(hv::test::Number("$l"), c.locals ? 2 : -12345) << c.word;
    }
}

TEST(SetCommands, ScrollbarStepsByRequestAndRedrawsWhereItsThumbWas) {
    hv::test::RunChapter(
        "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\n"
        "LoadColor(\"thumb\", 12, 10, #FFFFFF);\n"
        "CreateScrollbar(\"sb\", 1, 100, 300, 301, 300, 0, HORIZONTAL, \"thumb\");\n"  // points 100 .. 300, last 200
        "CreateScrollbar(\"no\", 1, 100, 400, 301, 400, 0, HORIZONTAL, \"missing\");\n"
        "Wait(50);\n"
        "Request(\"sb\", Increment);\n"
        "Request(\"sb\", Increment);\n"
        "Request(\"sb\", Increment);\n"
        "Request(\"sb\", Next);\n"  // 3 + 200 x 0.05
        "$v = ScrollbarValue(\"sb\");\n"
        "$none = ScrollbarValue(\"bg\");\n"
        "$sb = ImageHorizon(\"sb\");\n"
        "$no = ImageHorizon(\"no\");\n"
        "Wait(50);\n");
    EXPECT_DOUBLE_EQ(hv::test::Number("$v"), 13.0 / 200.0);
    EXPECT_DOUBLE_EQ(hv::test::Number("$none"), 0.0);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(100, 305)), 0u);  // no ghost of the thumb's first place
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(112, 305)), 0u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(113, 305)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(124, 309)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(125, 305)), 0u);
    EXPECT_EQ(hv::test::Number("$sb"), 12);
    EXPECT_EQ(hv::test::Number("$no"), 0);
}

}  // namespace
