// The dirty rectangle, presenting through the mailbox, the fit rectangle and frame pacing.
#include <cstring>
#include <string>

#include "platform_fixture.h"
#include "resources/resources_links.h"
#include "resources/surface.h"

namespace hv {
namespace {

// Right and bottom are stored as x + w and y + h, so (10, 20) with size 20 x 20 ends at (30, 40).
// Widening moves an edge outwards by one only while it is inside the screen: the area at -5 keeps
// its left edge but its right one goes from 5 to 6.
TEST(DirtyRect, MergesAreaByAreaAndTheWideningDoesNotAccumulate) {
    struct Case {
        int widen;
        int32_t x, y, w, h;
        int times;
        DirtyRect want;
    };
    const Case cases[] = {
        {0, 10, 20, 20, 20, 1, {10, 20, 30, 40}},
        {0, 10, 20, 20, 20, 3, {10, 20, 30, 40}},
        {1, 10, 20, 20, 20, 1, {9, 19, 31, 41}},
        {1, 10, 20, 20, 20, 5, {9, 19, 31, 41}},   // each add widens its own area, never the whole rectangle
        {1, 0, 0, 800, 600, 2, {0, 0, 800, 600}},  // no widening past the screen's edges
        {1, -5, -5, 10, 10, 1, {-5, -5, 6, 6}},    // no clamping here; the presenters clamp
    };
    for (const Case& c : cases) {
        DirtyRect r;
        for (int i = 0; i < c.times; ++i) DirtyRectMerge(&r, c.x, c.y, c.w, c.h, c.widen);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
    // A fresh rectangle is empty, and the first merge must replace it instead of joining it, or
    // left and top would stay at 0. The union of (100, 100)-(110, 110) and (50, 200)-(55, 205)
    // takes each edge from whichever area reaches further.
    DirtyRect r;
    EXPECT_TRUE(DirtyRectIsEmpty(r));
    DirtyRectMerge(&r, 100, 100, 10, 10, 0);
    DirtyRectMerge(&r, 50, 200, 5, 5, 0);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 110);
    EXPECT_EQ(r.bottom, 205);
}

// The tighter side decides: 1920 x 1080 is limited by its height, 1080 * 4 / 3 = 1440, and 1080 x
// 1920 by its width, 1080 * 3 / 4 = 810.
TEST(FitRect, LargestFourThreeRectangleOfTheDesktop) {
    struct Case {
        int w, h, fw, fh;
    } cases[] = {{1280, 1024, 1280, 960}, {1920, 1080, 1440, 1080}, {800, 600, 800, 600},
                 {1024, 768, 1024, 768},  {2560, 1080, 1440, 1080}, {1080, 1920, 1080, 810}};
    for (const Case& c : cases) {
        const FitRectangle f = ComputeFitRect(c.w, c.h);
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.top, 0);
        EXPECT_EQ(f.right, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(f.bottom, c.fh) << c.w << "x" << c.h;
    }
    // ComputeFitRect starts at (0, 0), whereas FitInWindow centres: 800 of 1000 pixels are used,
    // which leaves (1000 - 800) / 2 = 100 on each side.
    const host::HostRect inWindow = host::FitInWindow(1000, 600);
    EXPECT_EQ(inWindow.left, 100);
    EXPECT_EQ(inWindow.top, 0);
    EXPECT_EQ(inWindow.right, 900);
    EXPECT_EQ(inWindow.bottom, 600);
}

using DisplayTest = PlatformTest;

// Opens a draw that the caller must close with FrameEndDraw. The tests index the result as 800 *
// 600 consecutive pixels. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
uint32_t* Target() {
    int32_t w = 0, h = 0;
    uint32_t* pixels = nullptr;
    FrameBeginDraw(&w, &h, &pixels, nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    return pixels;
}

// Reads the frame last put up by the host, not the draw target, so drawing shows here only after
// FramePresent and host::PresentPendingFrame.
uint32_t Presented(int x, int y) {
    std::basic_string<uint32_t> frame;
    int w = 0, h = 0;
    EXPECT_TRUE(host::LastPresentedFrame(&frame, &w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    return frame[static_cast<size_t>(y) * 800 + x];
}

TEST_F(DisplayTest, StartsBlackWithTheFrameTablesAndTheWindowFit) {
    EXPECT_EQ(g_display.valid, 1);
    EXPECT_EQ(g_display.frameDepth, 32);
    EXPECT_EQ(GetFrameRate(), 60.0);
    // Frame times are whole milliseconds, truncated: 1000 / 60 = 16.7 gives 16, and the table's
    // 960 frames per second give 1.
    EXPECT_EQ(GetFrameMs(), 16);
    EXPECT_EQ(g_display.rates.frameMs[0], 1);
    EXPECT_EQ(g_display.rates.frameMs[12], 500);
    EXPECT_EQ(g_display.rates.framesPerSecond[0], 960.0);
    EXPECT_EQ(g_display.rates.framesPerSecond[12], 2.0);
    // The headless desktop is 1024 x 768.
    EXPECT_EQ(g_windows.fitRect.right, 1024);
    EXPECT_EQ(g_windows.fitRect.bottom, 768);
    // The scales are 16.16 fixed-point steps from the fit rectangle to the 800 x 600 picture: 800
    // * 65536 / 1024 = 51200, or 0.78 of a picture pixel for each pixel shown.
    EXPECT_EQ(g_display.xScale, 800 * 65536 / 1024);
    EXPECT_EQ(g_display.yScale, 600 * 65536 / 768);
    EXPECT_TRUE(DirtyRectIsEmpty(g_display.dirty));
    EXPECT_EQ(Presented(0, 0), 0u);
    EXPECT_EQ(Presented(799, 599), 0u);
}

// The title is read through the settings reader, so it is found where the settings stand (loose or archived).
TEST_F(DisplayTest, TheWindowTitleComesFromTheSettingsText) {
    const struct {
        int (*load)(const char*, std::string*);
        const char* title;
    } cases[] = {
        {[](const char*, std::string* out) {
             *out = "[\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45]\r\ntitle=Tale\r\n";  // ウィンドウ
             return 1;
         },
         "Tale"},
        {[](const char*, std::string*) { return 0; }, kDefaultTitle},
    };
    for (const auto& c : cases) {
        // Set before the restart, because the title is read while the windows and the display
        // start. The second loader reports failure with 0, which must lead to the default title.
        g_coreLinks.loadWholeFile = c.load;
        DisplayShutdown();
        WindowsShutdown();
        ASSERT_EQ(WindowsInit(), 1);
        ASSERT_EQ(DisplayInit(), 1);
        EXPECT_STREQ(g_windows.title, c.title);
    }
    g_coreLinks.loadWholeFile = nullptr;
}

TEST_F(DisplayTest, PlainCopyPresentsTheDirtyRectangleWithItsRightColumnAndBottomRow) {
    uint32_t* px = Target();
    // The whole target is filled, so the pixels still 0 just outside the rectangle show that the
    // copy was limited to it.
    for (int i = 0; i < 800 * 600; ++i) px[i] = 0xFF336699u;
    FrameEndDraw();
    DirtyRectAdd(10, 20, 20, 20);  // (10, 20)-(30, 40): 21 x 21 pixels are shown
    FramePresent();
    EXPECT_TRUE(DirtyRectIsEmpty(g_display.dirty));
    EXPECT_EQ(g_display.touched, 0);
    // FramePresent uses up the dirty rectangle but only leaves the frame pending; this call puts
    // it up.
    ASSERT_TRUE(host::PresentPendingFrame());
    EXPECT_EQ(Presented(10, 20), 0xFF336699u);
    EXPECT_EQ(Presented(30, 40), 0xFF336699u);
    EXPECT_EQ(Presented(9, 20), 0u);
    EXPECT_EQ(Presented(31, 40), 0u);
    EXPECT_EQ(Presented(30, 41), 0u);
    EXPECT_EQ(Presented(10, 19), 0u);
}

TEST_F(DisplayTest, AnEmptyDirtyRectanglePresentsNothingButStillPaces) {
    uint32_t* px = Target();
    px[0] = 0xFFFFFFFFu;
    FrameEndDraw();
    // The last present is moved to now so that the full 16 ms frame time remains to be waited out.
    g_display.lastPresentTime = host::NowMs();
    const uint32_t t0 = host::NowMs();
    FramePresent();
    EXPECT_FALSE(host::FramePending());
    EXPECT_EQ(host::NowMs() - t0, 16u);
    EXPECT_EQ(Presented(0, 0), 0u);
}

// The expected wait is the frame time divided by the speed factor, truncated, less the time
// already used and never below zero: 16 / 1.5 gives 10, and 16 with 10 ms gone leaves 6. The
// virtual clock makes these values exact.
TEST_F(DisplayTest, PacingWaitsOutTheFrameTimeScaledByThePlaySpeed) {
    struct Case {
        int32_t runState, skip, speedIndex;
        uint32_t elapsedBefore, want;
    } cases[] = {
        {kRunStateRunning, 0, 3, 0, 16},                                       // 16 ms at speed 1
        {kRunStateRunning, 0, 3, 10, 6},                                       // what is left of the frame
        {kRunStateRunning, 0, 3, 20, 0},      {kRunStateRunning, 1, 3, 0, 0},  // skip: 16 / 32 = 0.5 ms, truncated
        {kRunStateRunning, 0, 1, 0, 32},                                       // speed 0.5
        {kRunStateSystemScript, 1, 3, 0, 10},  // run state 400: entry 4 (1.5) even with skip on
        {kRunStateRestart, 0, 3, 0, 0},        // outside the running range the run-state wait ends at once
    };
    for (const Case& c : cases) {
        g_engine.runState = c.runState;
        g_engine.skipMode = c.skip;
        g_engine.playSpeedIndex = c.speedIndex;
        const uint32_t start = host::NowMs();
        g_display.lastPresentTime = start;
        if (c.elapsedBefore) host::SleepMs(c.elapsedBefore);
        const uint32_t before = host::NowMs();
        FramePace();
        EXPECT_EQ(host::NowMs() - before, c.want) << c.runState << " " << c.skip << " " << c.speedIndex;
        // The time is taken after the wait, and also when there was none. A frame that took 20 ms
        // therefore does not shorten the next one.
        EXPECT_EQ(g_display.lastPresentTime, host::NowMs());
    }
}

// With aspectMode 3 the bilinear mode is chosen and each added area is widened by one: 10 to 15
// becomes 9 to 16. Adding it twice gives the same edges.
TEST_F(DisplayTest, ScaledModesWidenTheirAreasAndPresentScaledImages) {
    g_engine.aspectMode = 3;
    ASSERT_EQ(SetPresentMode(1), 1);
    EXPECT_EQ(g_display.mode, kPresentBilinear);
    DirtyRectAdd(10, 10, 5, 5);
    DirtyRectAdd(10, 10, 5, 5);
    EXPECT_EQ(g_display.dirty.left, 9);
    EXPECT_EQ(g_display.dirty.right, 16);
    uint32_t* px = Target();
    for (int i = 0; i < 800 * 600; ++i) px[i] = 0xFFFFFFFFu;
    FrameEndDraw();
    DirtyRectAdd(0, 0, 800, 600);
    EXPECT_EQ(g_display.dirty.left, 0);
    EXPECT_EQ(g_display.dirty.right, 800);
    EXPECT_EQ(g_display.dirty.bottom, 600);
    FramePresentNoPace();
    ASSERT_TRUE(host::PresentPendingFrame());
    // The logical frame is what a capture shows; the scaler's output went to the fit buffer.
    EXPECT_EQ(Presented(400, 300), 0xFFFFFFFFu);
    // The scaler returns white slightly darker, each 0xFF byte as 0xFD with alpha included, so
    // this value depends on its exact arithmetic.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(g_display.fitDib->pixels)[0], 0xFDFDFDFDu);

    g_engine.aspectMode = 0;
    ASSERT_EQ(SetPresentMode(1), 1);
    EXPECT_EQ(g_display.mode, kPresentPlain);
    g_engine.aspectMode = 1;
    g_engine.direct3DUsable = 0;
    EXPECT_EQ(SetPresentMode(1), 0);  // hardware interpolation unavailable: the back-end stays
    EXPECT_EQ(g_display.mode, kPresentPlain);
    // Argument 0 gives the plain copy although aspectMode is still 1, the setting just refused
    // with argument 1.
    ASSERT_EQ(SetPresentMode(0), 1);
    EXPECT_EQ(g_display.mode, kPresentPlain);
}

TEST_F(DisplayTest, ThePaintMessageMarksTheWholeScreen) {
    SetWindowMode(3);
    // The message is handled before the call returns, so the rectangle can be checked without
    // draining the queue.
    SendWindowMessage(kMainWindow, kWmPaint, 0, 0);
    EXPECT_EQ(g_display.dirty.left, 0);
    EXPECT_EQ(g_display.dirty.top, 0);
    EXPECT_EQ(g_display.dirty.right, 800);
    EXPECT_EQ(g_display.dirty.bottom, 600);
}

// The game screen behind a menu (the VIDEO image, the save thumbnails) is what the player last saw: the presented
// frame, copied into one capture surface that later snapshots fill again.
TEST_F(DisplayTest, GameScreenCaptureHoldsThePresentedFrame) {
    const auto savedHook = g_platformLinks.snapshotGameScreen;
    const ResourcesLinks savedLinks = g_resourcesLinks;
    g_platformLinks.snapshotGameScreen = DisplaySnapshotFromPresented;  // as the wiring sets them
    g_resourcesLinks.gameScreenCapture = DisplayGameScreenCapture;
    // The first round makes the capture surface and the second must fill the same one again.
    // Adding the round to the pattern makes the two frames differ, so a capture left over from the
    // first would be noticed.
    for (uint32_t round = 0; round < 2; ++round) {
        uint32_t* px = Target();
        for (int i = 0; i < 800 * 600; ++i) px[i] = (uint32_t(i) * 2654435761u + round) & 0x00FFFFFFu;
        FrameEndDraw();
        // 799 and 599 cover the whole screen, since the right column and bottom row of a dirty
        // rectangle are presented too.
        DirtyRectAdd(0, 0, 799, 599);
        FramePresent();
        ASSERT_TRUE(host::PresentPendingFrame());
        px = Target();
        // A snapshot taken from the draw target instead of the presented frame would come out
        // green and fail the comparison.
        for (int i = 0; i < 800 * 600; ++i) px[i] = 0xFF00FF00u;  // drawn since, not presented
        FrameEndDraw();
        const Surface* before = g_display.GameScreenCapture;
        ASSERT_EQ(DisplayClearAndSnapshot(), 1);
        const Surface* capture = g_display.GameScreenCapture;
        ASSERT_NE(capture, nullptr);
        if (round == 1) {
            EXPECT_EQ(capture, before);  // filled again in place
        }
        EXPECT_EQ(capture->kind, kSurfaceKindScreenCapture);
        ASSERT_EQ(capture->bufferWidth, 800);
        ASSERT_EQ(capture->bufferHeight, 600);
        std::basic_string<uint32_t> presented;
        int w = 0, h = 0;
        ASSERT_TRUE(host::LastPresentedFrame(&presented, &w, &h));
        size_t wrong = 0;
        // The pattern has alpha 0 but the capture is opaque, hence the OR. Differences are counted
        // so that a failure gives one message, not up to 480000.
        for (size_t i = 0; i < 800u * 600u; ++i) wrong += capture->pixels[i] != (presented[i] | 0xFF000000u);
        EXPECT_EQ(wrong, 0u) << round;
        // This name is served through the gameScreenCapture hook set above. The result is freed
        // here in each round, while the capture surface stays for the next snapshot.
        Surface* video = SurfaceLoad("VIDEO");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->rows[123][456], capture->rows[123][456]);
        EXPECT_EQ(video->rows[599][799], capture->rows[599][799]);
        SurfaceFree(&video);
    }
    // Both link tables are global, so the saved values go back for the tests that follow.
    g_platformLinks.snapshotGameScreen = savedHook;
    g_resourcesLinks = savedLinks;
}

}  // namespace
}  // namespace hv
