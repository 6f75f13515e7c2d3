// Full screen on the headless host: the F key and the settings variables switch it on the main thread, pick the
// present back-end, keep #SYSTEM_window_full in step, and a switch the display refuses leaves the window usable.
#include <gtest/gtest.h>

#include "core/startup.h"
#include "platform/full_screen.h"
#include "platform_fixture.h"

namespace hv {
namespace {

class FullScreenTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SetWindowMode(3);
        g_engineOptions = EngineOptions{};
        g_engine.aspectMode = 2;
        g_engine.aspectBackEnd = 2;
    }
    void TearDown() override {
        g_engineOptions = EngineOptions{};
        PlatformTest::TearDown();
    }

    static double WindowFullVariable() {
        const VariableSlot* v = VarFind("#SYSTEM_window_full");
        return v ? v->number : -1.0;
    }
    static void ClientSize(int* w, int* h) { host::WindowClientSize(w, h); }
    static void PressF() {
        host::InputEvent e;
        e.type = host::InputType::KeyDown;
        e.key = host::kKeyLetterA + ('F' - 'A');
        DispatchMainMessage(host::PackInput(e));
    }
};

TEST_F(FullScreenTest, TheFKeyTogglesWithTheBackEndAndTheVariable) {
    PressF();
    EXPECT_EQ(g_windows.fullScreen, 1);
    EXPECT_EQ(g_display.mode, kPresentNearest);
    EXPECT_EQ(WindowFullVariable(), 1.0);
    int w = 0, h = 0;
    ClientSize(&w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);

    PressF();
    EXPECT_EQ(g_windows.fullScreen, 0);
    EXPECT_EQ(g_display.mode, kPresentPlain);
    EXPECT_EQ(WindowFullVariable(), 0.0);
    ClientSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(FullScreenTest, TheVariablePostsARequestThatHappensOnTheMainThreadOnce) {
    ApplyWindowFullSetting(0.5);  // neither 1 nor 0
    ApplyWindowFullSetting(0.0);  // already windowed
    DrainQueue();
    EXPECT_EQ(g_windows.fullScreen, 0);

    // Two requests before the main thread looks: the second finds full screen already on and leaves it.
    ApplyWindowFullSetting(1.0);
    ApplyWindowFullSetting(1.0);
    EXPECT_EQ(g_windows.fullScreen, 0);
    DrainQueue();
    EXPECT_EQ(g_windows.fullScreen, 1);
    EXPECT_EQ(WindowFullVariable(), 1.0);

    ApplyWindowFullSetting(0.0);
    DrainQueue();
    EXPECT_EQ(g_windows.fullScreen, 0);
}

TEST_F(FullScreenTest, TheAspectSettingPicksTheBackEndAgainInFullScreen) {
    g_engine.aspectMode = 0;
    PressF();  // display-mode full screen: plain copies
    ASSERT_EQ(g_windows.fullScreen, 1);
    EXPECT_EQ(g_display.mode, kPresentPlain);
    int w = 0, h = 0;
    ClientSize(&w, &h);
    EXPECT_EQ(w, 800);

    EXPECT_EQ(ApplyAspectFixedSetting(3.0), 3);
    EXPECT_EQ(g_display.mode, kPresentPlain);  // nothing switches off the main thread
    DrainQueue();
    EXPECT_EQ(g_display.mode, kPresentBilinear);
    ClientSize(&w, &h);
    EXPECT_EQ(w, 1024);

    EXPECT_EQ(ApplyAspectFixedSetting(7.0), 0);
    DrainQueue();
    EXPECT_EQ(g_display.mode, kPresentPlain);
    EXPECT_EQ(g_engine.aspectBackEnd, 3);
    EXPECT_EQ(g_windows.fullScreen, 1);
}

TEST_F(FullScreenTest, TheCommandLineHoldsOverTheSavedValueAtStart) {
    g_engineOptions.screenMode = 2;  // --window
    SetRunState(kRunStateRestart);
    ApplyWindowFullSetting(1.0);
    DrainQueue();
    EXPECT_EQ(g_windows.fullScreen, 0);
    SetRunState(kRunStateRunning);
    ApplyWindowFullSetting(1.0);  // a menu's choice later is applied
    DrainQueue();
    EXPECT_EQ(g_windows.fullScreen, 1);

    LeaveFullScreen();
    g_engineOptions.screenMode = 1;  // --fullscreen
    ApplyCommandLineScreen();
    DrainQueue();
    EXPECT_EQ(g_windows.fullScreen, 1);
}

TEST_F(FullScreenTest, ARefusedSwitchLeavesAUsableWindow) {
    host::MutableVideo().setScreen = [](host::ScreenKind kind) { return kind == host::ScreenKind::Window; };
    PressF();
    EXPECT_EQ(g_windows.fullScreen, 0);
    EXPECT_EQ(g_display.mode, kPresentPlain);
    EXPECT_EQ(WindowFullVariable(), 0.0);
}

}  // namespace
}  // namespace hv
