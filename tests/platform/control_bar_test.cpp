// The control bar with images made here: the enable word, a missing image, the hover test in 800 x 600 space, which
// images the strip shows in each mode, and the animation steps on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/control_bar.h"
#include "platform/cursor.h"
#include "platform_fixture.h"
#include "resources/image_fixtures.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Each image is one colour, its red byte telling which it is.
struct Image {
    // File name under Data/ctrl. Its extension also chooses the encoder in SetUp: names with .jpg
    // are written as JPEG, the rest as PNG.
    std::string name;
    int w, h;
    uint8_t red;
};

// Red bytes are the base plus the image's number, counted from 1: nr02 is 62, at01 is 71, ct12 is
// 132, cs18 is 238. The ranges must stay apart and below 256, or a red byte read from the strip
// would no longer tell which image was drawn.
std::vector<Image> BarImages() {
    std::vector<Image> images = {{"br.png", 460, 30, 10},
                                 {"slbr.png", 150, 10, 20},
                                 {"sltb.png", 6, 10, 30},
                                 {"bt01.png", 16, 16, 40},
                                 {"bt02.png", 16, 16, 50}};
    auto series = [&](const char* stem, int count, const char* ext, int w, int h, uint8_t base) {
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.%s", stem, i, ext);
            images.push_back({name, w, h, static_cast<uint8_t>(base + i)});
        }
    };
    series("nr", 2, "png", 20, 18, 60);
    series("at", 15, "png", 20, 18, 70);
    series("sv", 3, "png", 16, 16, 100);
    series("ld", 3, "png", 16, 16, 110);
    series("ct", 12, "png", 16, 16, 120);
    series("mv", 7, "jpg", 24, 24, 160);
    series("wt", 3, "jpg", 24, 24, 200);
    series("cs", 18, "png", 8, 8, 220);
    return images;
}

// t + ((s - t) x 255 >> 8): what an opaque image leaves over what was below.
int Blend(int t, int s) { return t + (((s - t) * 255) >> 8); }

class ControlBarTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SetWindowMode(3);
        char tmpl[] = "/tmp/halvorn-bar-XXXXXX";
        // mkdtemp writes the final name into its argument, so the template has to be a writable
        // array and is copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = fs::current_path();
        fs::create_directories(dir_ + "/Data/ctrl");
        fs::create_directories(dir_ + "/system");
        for (const Image& im : BarImages()) {
            // Alpha 255 matters: Blend computes the expected values for opaque images only.
            std::vector<test::Rgba> px(static_cast<size_t>(im.w) * im.h, test::Rgba{im.red, 0, 0, 255});
            const bool jpg = im.name.find(".jpg") != std::string::npos;
            std::vector<uint8_t> bytes =
                jpg ? test::MakeJpeg(im.w, im.h, px, false, 100) : test::MakePng(im.w, im.h, px, test::PngOptions{});
            std::ofstream(dir_ + "/Data/ctrl/" + im.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        fs::current_path(dir_);
        // Cleared once the images are written and the folder is changed, so that no path
        // remembered from before answers for this test's folder.
        host::ClearPathCache();
    }

    // The bar is freed first and the old working folder is entered again before the temporary one
    // is deleted. The error_code overload keeps a failed deletion from throwing out of the
    // teardown.
    void TearDown() override {
        FreeControlBar();
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        PlatformTest::TearDown();
    }

    // Each call replaces the whole file, so a test can try several values in turn. The section
    // name is spelled as bytes to keep it independent of this source file's encoding.
    void WriteSettings(const std::string& enable) {
        // [メニュー] enable=...
        std::ofstream(dir_ + "/system/System.ini", std::ios::binary)
            << "[\x83\x81\x83\x6a\x83\x85\x81\x5b]\r\nenable=" << enable << "\r\n";
    }

    // Loads the bar and starts the windows and the display again, as the start-up chain orders them.
    void LoadWithStrip() {
        // The bar has to be loaded before the display starts, as the strip's buffer is expected
        // from DisplayInit. Shutdown runs events, display, windows, and the start runs the other
        // way round. A failed ASSERT here leaves only this helper, not the test that called it.
        WriteSettings("TRUE");
        ASSERT_EQ(LoadControlBar(), 1);
        ASSERT_EQ(g_controlBar.enabled, 1);
        InputEventsTerm();
        DisplayShutdown();
        WindowsShutdown();
        ASSERT_EQ(WindowsInit(), 1);
        ASSERT_EQ(DisplayInit(), 1);
        ASSERT_EQ(InputEventsInit(), 1);
        ASSERT_NE(g_display.stripDib, nullptr);
        SetWindowMode(3);
    }

    // The red byte of the presented strip at (x, y).
    static int StripRed(int x, int y) {
        // Pixels are packed three bytes each with red last, so (73, 7) reads byte (7 * w + 73) * 3
        // + 2. Without a presented strip the result is -1, which no red byte can equal.
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        if (!host::LastPresentedStrip(&px, &w, &h)) return -1;
        return px[(static_cast<size_t>(y) * w + x) * 3 + 2];
    }

    static void MouseAt(int x, int y) { host::detail::SetCachedMouse(x, y); }

    std::string dir_;
    fs::path old_;
};

// Letter case does not matter but the length does: "TRUE1" rules out a prefix match. A bar that is
// switched off still loads with result 1, so only the enabled field tells the cases apart.
TEST_F(ControlBarTest, OnlyTheFourLettersTrueEnableIt) {
    struct Case {
        const char* value;
        int enabled;
    } cases[] = {{"TRUE", 1}, {"true", 1}, {"True", 1}, {"TRUE1", 0}, {"yes", 0}, {"", 0}};
    for (const Case& c : cases) {
        WriteSettings(c.value);
        EXPECT_EQ(LoadControlBar(), 1) << c.value;
        EXPECT_EQ(g_controlBar.enabled, c.enabled) << c.value;
        FreeControlBar();
    }
}

// One image missing from the middle of a series is enough: the load returns 0, the bar is left
// disabled and its background slot holds no sprite.
TEST_F(ControlBarTest, AMissingImageOfAnEnabledBarFailsTheStart) {
    WriteSettings("TRUE");
    fs::remove(dir_ + "/Data/ctrl/ct07.png");
    host::ClearPathCache();
    EXPECT_EQ(LoadControlBar(), 0);
    EXPECT_EQ(g_controlBar.enabled, 0);
    EXPECT_EQ(g_controlBar.slots[kBarBackground].sprite, nullptr);
}

TEST_F(ControlBarTest, HoverIsTestedInTheScreenSpaceOfTheRestOfTheInput) {
    // In screen coordinates the hit area runs from (242, 576) to (262, 594). As both ends count,
    // left + 20 hits and left + 21 misses, and likewise 18 and 19 downwards.
    LoadWithStrip();
    // "at" image 2 stands at (72, 6) of the strip, 20 x 18, bounds included; the strip at (170, 570) of the screen.
    const int left = kStripOriginX + 72, top = kStripOriginY + 6;
    struct Case {
        int x, y, over;
    } cases[] = {{left, top, 1},           {left + 20, top + 18, 1}, {left - 1, top, 0},
                 {left + 21, top + 18, 0}, {left + 5, top - 1, 0},   {left + 5, top + 19, 0}};
    for (const Case& c : cases) {
        MouseAt(c.x, c.y);
        EXPECT_EQ(ControlBarHitTest(), c.over) << c.x << "," << c.y;
    }
}

TEST_F(ControlBarTest, TheStripShowsTheImagesOfEachMode) {
    LoadWithStrip();
    // Blend(0, 10) is 2550 >> 8 = 9, not 10. The later blends start from that: nr02 with red 62
    // gives 9 + (53 * 255 >> 8) = 61.
    const int bg = Blend(0, 10);
    const int indicatorX = 73, indicatorY = 7;
    const int over[2] = {kStripOriginX + 80, kStripOriginY + 10};
    // The thumb offsets follow 12 * index - 5: 31 at speed 3, 55 at speed 5. Skip mode leaves the
    // speed index at 3 yet expects 139 and ct12, the values of index 12.
    struct Case {
        const char* what;
        int skip, autoMode, speed, hover, press;
        int indicator, speedImage, thumbX, saveImage, loadImage;
    } cases[] = {
        {"normal play", 0, 0, 3, 0, 0, 62, 123, 178 + 31, 102, 111},
        {"hovered", 0, 0, 3, 1, 0, 61, 123, 178 + 31, 102, 111},
        {"pressed", 0, 0, 3, 1, 1, 62, 123, 178 + 31, 101, 112},
        {"auto mode", 0, 1, 5, 0, 0, 72, 125, 178 + 55, 102, 111},
        {"auto hovered", 0, 1, 5, 1, 0, 71, 125, 178 + 55, 102, 111},
        {"skip mode", 1, 0, 3, 0, 0, 72, 132, 178 + 139, 102, 111},
    };
    for (const Case& c : cases) {
        g_engine.skipMode = c.skip;
        g_engine.autoMode = c.autoMode;
        g_engine.playSpeedIndex = c.speed;
        // With the timer at the present moment no animation step is due in the draw, so auto and
        // skip mode show at02, the image of index 1, in place of a later one.
        g_controlBar.indicatorIndex = 1;
        g_controlBar.indicatorTimer = host::NowMs();
        MouseAt(c.hover ? over[0] : 10, c.hover ? over[1] : 10);
        ControlBarMouseButton(c.press);
        ControlBarDraw();
        EXPECT_EQ(StripRed(indicatorX, indicatorY), Blend(bg, c.indicator)) << c.what;
        EXPECT_EQ(StripRed(158, 7), Blend(bg, c.speedImage)) << c.what;
        // The thumb over the slider bar, one pixel in.
        EXPECT_EQ(StripRed(c.thumbX + 1, 7), Blend(Blend(bg, 20), 30)) << c.what;
        EXPECT_EQ(StripRed(339, 7), Blend(bg, c.saveImage)) << c.what;
        EXPECT_EQ(StripRed(389, 7), Blend(bg, c.loadImage)) << c.what;
        EXPECT_EQ(StripRed(439, 8), Blend(bg, 40)) << c.what;
        // Released again, so that a press does not carry over into the next case.
        ControlBarMouseButton(0);
    }
    g_engine.skipMode = 0;
    g_engine.autoMode = 0;
    g_engine.playSpeedIndex = kSpeedIndexDefault;
}

// A step needs more than stepMs to pass: at exactly 180 ms the indexes stay, at 181 ms they
// advance. Skip mode's factor of 32 gives 180 / 32 = 5.6, truncated to 5, even though auto mode is
// on as well.
TEST_F(ControlBarTest, TheAnimationsStepWithThePlaySpeed) {
    LoadWithStrip();
    g_engine.autoMode = 1;
    struct Case {
        int skip;
        uint32_t stepMs;  // trunc(180 / factor)
    } cases[] = {{0, 180}, {1, 5}};
    for (const Case& c : cases) {
        g_engine.skipMode = c.skip;
        g_controlBar.indicatorIndex = 1;
        g_controlBar.moveIndex = 0;
        g_controlBar.indicatorTimer = host::NowMs();
        host::SleepMs(c.stepMs);
        ControlBarDraw();
        EXPECT_EQ(g_controlBar.indicatorIndex, 1) << c.stepMs;
        EXPECT_EQ(g_controlBar.moveIndex, 0) << c.stepMs;
        host::SleepMs(1);
        ControlBarDraw();
        EXPECT_EQ(g_controlBar.indicatorIndex, 2) << c.stepMs;
        EXPECT_EQ(g_controlBar.moveIndex, 1) << c.stepMs;
    }
    // The wait animation while a key wait runs, back to the move animation after it.
    ControlBarSetWaitMode();
    // The two modes differ in the functions held by g_controlBar: wait mode installs its own tick
    // and a cursor drawer, while move mode sets its tick and leaves the cursor function null.
    EXPECT_EQ(g_controlBar.animate, ControlBarTickWait);
    EXPECT_EQ(g_controlBar.cursor, ControlBarDrawCursorSprite);
    ControlBarSetMoveMode();
    EXPECT_EQ(g_controlBar.animate, ControlBarTickMove);
    EXPECT_EQ(g_controlBar.cursor, nullptr);
    g_engine.skipMode = 0;
    g_engine.autoMode = 0;
}

}  // namespace
}  // namespace hv
