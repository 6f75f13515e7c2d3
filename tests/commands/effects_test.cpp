// The effect words from script fixtures: SetBlur's trail and the wait of a move that has one, and the spiral, the
// particles and a rule wipe run from a script on their pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "host/host.h"
#include "host/video.h"

namespace {

using hv::test::Bmp;
using hv::test::PresentedPixel;
using hv::test::RunChapter;

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// The last presented frame, read once for the many pixels a test looks at.
struct Frame {
    std::basic_string<uint32_t> pixels;
    int w = 0, h = 0;
    Frame() {
        host::PresentPendingFrame();
        host::LastPresentedFrame(&pixels, &w, &h);
    }
    uint32_t operator()(int x, int y) const {
        return x < w && y < h ? pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF : 0xDEADBEEF;
    }
};

// A move of 300 ms waited for: with a trail of three copies a second apart the wait lasts until the last copy has
// glided onto the target, about a second longer; a refused or switched-off trail does not lengthen it. (The script's
// end is seen to within 100 ms.)
TEST(EffectCommands, SetBlurGivesAMoveATrailThatItsWaitAwaits) {
    const struct {
        const char* blur;
        bool trail;
    } cases[] = {
        {"SetBlur(\"box\", true, 3, 500, 1000);", true},
        {"SetBlur(\"box\", TRUE, 4, 500, 1000);", false},
        {"SetBlur(\"box\", TRUE, 3, 0, 100);", false},
        {"SetBlur(\"box\", TRUE, 3, 500, 1000); SetBlur(\"box\", FALSE, 3, 500, 1000);", false},
        {"SetBlur(\"box\", TRUEX, 3, 500, 1000);", false},
    };
    uint32_t plain = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blur);
        const hv::test::ScriptResult r = RunChapter(
            "CreateColor(\"back\", 1, 0, 0, 800, 600, #000000);\n"
            "CreateColor(\"box\", 2, 0, 100, 10, 10, #FFFFFF);\n" +
            std::string(c.blur) + "\nMove(\"box\", 300, 300, 100, \"\", TRUE);\n");
        if (!c.trail) {
            if (!plain) plain = r.elapsedMs;
            EXPECT_EQ(r.elapsedMs, plain);
            EXPECT_GE(r.elapsedMs, 300u);
            EXPECT_LE(r.elapsedMs, 500u);
        } else {
            EXPECT_GE(r.elapsedMs, 1300u);
            EXPECT_LE(r.elapsedMs, 1500u);
        }
    }
}

uint32_t Checker(int x, int y) { return ((x / 4 + y / 4) & 1) ? 0xFFFFFF : 0x2040C0; }
// A left-to-right wipe: the rule's green byte grows with the column.
uint32_t Wipe(int x, int) { return static_cast<uint32_t>(x * 255 / 63) << 8; }

TEST(EffectCommands, TheNewEffectsRunFromAScriptOnTheirPictures) {
    std::map<std::string, std::string> files = {{"pic.bmp", Bmp(32, 32, Checker)}, {"rule.bmp", Bmp(64, 1, Wipe)}};
    const hv::test::ScriptResult r = RunChapter(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #000000);\n"
        "CreateTexture(\"pic\", 2, 100, 100, \"pic.bmp\");\n"
        "CreateTexture(\"held\", 2, 200, 100, \"pic.bmp\");\n"
        "CreateEffect(\"rain\", 5, 400, 0, 200, 300, \"Rain\");\n"
        "CreateEffect(\"drop\", 5, 0, 300, 200, 200, \"Drop\");\n"
        "CreateEffect(\"bubble\", 5, 0, 0, 8, 8, \"FloatBubble\");\n"  // no particle picture: nothing is made
        "DrawEffect(\"pic\", 200, \"Spiral\", 0, 1000, \"\");\n"
        "DrawEffect(\"held\", 200, \"Spiral\", 1000, 0, \"\");\n"
        "CreateColor(\"wipe\", 3, 600, 400, 64, 64, #00FF00);\n"
        "DrawTransition(\"wipe\", 300, 0, 1000, 0, \"\", \"rule.bmp\", TRUE);\n"
        "Wait(100);\n",
        "", files);
    EXPECT_EQ(r.started, 1);
    const Frame frame;
    // The twisted checker: the centre block turned, the corners (past the radius) as they were.
    EXPECT_EQ(frame(100, 100), Checker(0, 0));
    EXPECT_EQ(frame(131, 131), Checker(31, 31));
    int differs = 0;
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) differs += frame(100 + x, 100 + y) != Checker(x, y);
    EXPECT_GT(differs, 20);
    // From 1000 to 0 the picture comes back unchanged.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(frame(200 + x, 100 + y), Checker(x, y)) << x << "," << y;
    // Grey streaks fall in the rain's rectangle and nowhere beside it.
    int grey = 0;
    for (int y = 0; y < 300; y += 3)
        for (int x = 400; x < 600; ++x) grey += frame(x, y) != 0;
    EXPECT_GT(grey, 0);
    for (int y = 0; y < 300; y += 3) ASSERT_EQ(frame(399, y), 0u);
    // The wipe has ended fully drawn.
    EXPECT_EQ(frame(600, 400), 0x00FF00u);
    EXPECT_EQ(frame(663, 463), 0x00FF00u);
}

// The rule pictures that tools/rule_images.py writes for the demo wipe a picture in: half-way through the left of the
// screen shows the new picture and the right the old one; at the end all of it is the new one.
TEST(EffectCommands, TheDemoRulePicturesWipeAPictureIn) {
    for (const char* rule : {"wipe", "circle", "blinds"}) {
        SCOPED_TRACE(rule);
        std::ifstream in(std::string(HALVORN_SOURCE_DIR) + "/demo/rules/" + rule + ".png", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        ASSERT_GT(bytes.str().size(), 1000u);
        const std::string main = hv::test::Chapter(
            "CreateColor(\"old\", 1, 0, 0, 800, 600, #0000FF);\n"
            "CreateColor(\"new\", 2, 0, 0, 800, 600, #FF0000);\n"
            "DrawTransition(\"new\", 1000, 0, 1000, 0, \"\", \"" +
            std::string(rule) + ".png\", FALSE);\nWait(1500);\n");
        ASSERT_EQ(hv::test::StartMain({{"main.txt", main}, {std::string(rule) + ".png", bytes.str()}}), 1);
        host::SleepMs(500);
        // Drawn through the rule, a fully shown pixel carries the rule routines' weight of 252.
        constexpr uint32_t kShown = 0xFC0002u;
        if (std::string(rule) == "wipe") {
            EXPECT_EQ(Rgb(PresentedPixel(40, 300)), kShown);
            EXPECT_EQ(Rgb(PresentedPixel(760, 300)), 0x0000FFu);
        } else if (std::string(rule) == "circle") {
            EXPECT_EQ(Rgb(PresentedPixel(400, 300)), kShown);
            EXPECT_EQ(Rgb(PresentedPixel(2, 2)), 0x0000FFu);
        } else {
            EXPECT_EQ(Rgb(PresentedPixel(400, 76)), kShown);
            EXPECT_EQ(Rgb(PresentedPixel(400, 148)), 0x0000FFu);
        }
        hv::test::FinishMain();
        for (int x = 0; x < 800; x += 17) ASSERT_EQ(Rgb(PresentedPixel(x, (x * 7) % 600)), 0xFF0000u) << x;
    }
}

}  // namespace
