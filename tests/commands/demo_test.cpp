// The bundled demo's start script, run headless: its pictures placed by the creation commands, drawn by z order.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "commands_fixture.h"
#include "host/host.h"
#include "host/video.h"

namespace {

std::string ReadSource(const std::string& name) {
    std::ifstream in(std::string(HALVORN_SOURCE_DIR) + "/demo/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// The sky's row y, as tools/demo_images.py blends it.
uint32_t SkyRow(int y) {
    const int top[3] = {0x1E, 0x3C, 0x78}, bottom[3] = {0xF0, 0xA0, 0x60};
    int t = y * 255 / 379;
    uint32_t c = 0;
    for (int i = 0; i < 3; ++i) c = c << 8 | static_cast<uint32_t>((top[i] * (255 - t) + bottom[i] * t) / 255);
    return c;
}

int HillTop(int x) { return static_cast<int>(60 + 30 * std::sin(x / 90.0) + 20 * std::sin(x / 37.0)); }

TEST(Demo, ShowsItsFirstPictures) {
    ASSERT_EQ(hv::test::StartMain({{"main.txt", ReadSource("demo.txt")},
                                   {"images/sky.png", ReadSource("images/sky.png")},
                                   {"images/sun.png", ReadSource("images/sun.png")},
                                   {"images/hills.png", ReadSource("images/hills.png")}}),
              1);
    host::SleepMs(3000);  // the sun has risen, the hills have faded in, and the script stands in its key wait
    EXPECT_EQ(hv::test::Number("$done"), 1);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(5, 0)), SkyRow(0));
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(5, 200)), SkyRow(200));
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(560 + 48, 80 + 48)), 0xFFE080u);  // the sun's centre
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(560 + 2, 80 + 2)), SkyRow(82));   // outside its disc
    // The hills over the sky's foot and the backdrop below the sky, up to the band.
    const int x = 400, ridge = 380 + HillTop(x);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(x, ridge - 1)), ridge - 1 < 380 ? SkyRow(ridge - 1) : 0x101020u);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(x, ridge)), 0x2E6B3Au);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(x, 559)), 0x2E6B3Au);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(x, 560)), 0x20203Au);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(799, 599)), 0x20203Au);
    // The greeting's glyphs stand inside its message window (40, 40)-(520, 160); the sky around it is untouched.
    host::PresentPendingFrame();
    std::basic_string<uint32_t> frame;
    int fw = 0, fh = 0;
    ASSERT_TRUE(host::LastPresentedFrame(&frame, &fw, &fh));
    ASSERT_EQ(fw, 800);
    auto at = [&](int x, int y) { return Rgb(frame[static_cast<size_t>(y) * 800 + x]); };
    int glyphPixels = 0;
    for (int y = 40; y < 160; ++y)
        for (int x = 40; x < 520; ++x) glyphPixels += at(x, y) != SkyRow(y);
    EXPECT_GT(glyphPixels, 500);
    for (int x = 0; x < 540; ++x) {
        EXPECT_EQ(at(x, 36), SkyRow(36)) << x;
        EXPECT_EQ(at(x, 164), SkyRow(164)) << x;
    }
    for (int y = 36; y < 164; ++y) {
        EXPECT_EQ(at(36, y), SkyRow(y)) << y;
        EXPECT_EQ(at(524, y), SkyRow(y)) << y;
    }
    hv::test::FinishMain(true);
}

}  // namespace
