// The mouse cursor on the virtual clock: the watcher hides it after the mouse rested five seconds and shows it on a
// movement or a right click, never hides it while menus are not allowed; the shape requests; the 800 x 600 mapping.
#include <gtest/gtest.h>

#include "platform/cursor.h"
#include "platform_fixture.h"

namespace hv {
namespace {

class CursorTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SetWindowMode(3);
        // The watcher starts again now that the game runs, so its first rest begins at a known time.
        CursorWatcherStop();
        host::SetCursorVisible(true);
        ASSERT_EQ(CursorWatcherStart(), 1);
    }

    // Runs the main thread's queue for `ms` of virtual time.
    static void PumpFor(uint32_t ms) {
        const uint32_t end = host::NowMs() + ms;
        for (;;) {
            const auto left = static_cast<int32_t>(end - host::NowMs());
            if (left <= 0) break;
            host::MainMessage m;
            if (host::TakeMainMessage(&m, static_cast<uint32_t>(left))) DispatchMainMessage(m);
        }
        DrainQueue();
    }

    static void Inject(host::InputType type, int x, int y, int button = 0) {
        host::InputEvent e;
        e.type = type;
        e.x = x;
        e.y = y;
        e.button = button;
        host::InjectInput(e);
    }

    static void RestUntilHidden() {
        PumpFor(kCursorRestMs + 20);
        ASSERT_FALSE(host::CursorIsVisible());
    }
};

TEST_F(CursorTest, HidesAfterTheRestAndShowsOnMovement) {
    PumpFor(kCursorRestMs - 1);
    EXPECT_TRUE(host::CursorIsVisible());
    PumpFor(2);
    EXPECT_FALSE(host::CursorIsVisible());
    EXPECT_EQ(g_cursor.shown.load(), 0);

    // A movement during the watcher's 10 ms pause after it hid the cursor shows it when the pause ends.
    Inject(host::InputType::MouseMove, 100, 100);
    PumpFor(10);
    EXPECT_TRUE(host::CursorIsVisible());
    EXPECT_EQ(g_cursor.shown.load(), 1);
    // The next rest counts from that movement (and the watcher's 10 ms pause after it).
    PumpFor(kCursorRestMs);
    EXPECT_TRUE(host::CursorIsVisible());
    PumpFor(20);
    EXPECT_FALSE(host::CursorIsVisible());
}

TEST_F(CursorTest, RightClickShowsWithoutMovementAKeyReleaseDoesNot) {
    RestUntilHidden();
    int x = 0, y = 0;
    host::MouseWindowPosition(&x, &y);
    Inject(host::InputType::KeyUp, x, y);
    PumpFor(50);
    EXPECT_FALSE(host::CursorIsVisible());
    Inject(host::InputType::ButtonDown, x, y, host::kButtonRight);
    PumpFor(50);
    EXPECT_TRUE(host::CursorIsVisible());
}

TEST_F(CursorTest, NeverHiddenWhileMenusAreNotAllowedOrTheSettingShowsIt) {
    struct Case {
        const char* what;
        void (*apply)();
    };
    const Case cases[] = {
        {"a system script runs", [] { SetRunState(kRunStateSystemScript); }},
        {"menus are locked", [] { VarSetNumber(VarGetOrCreate("$SYSTEM_menu_lock"), 1.0); }},
        {"show_cursor is set", [] { g_engine.showCursor = 1; }},
    };
    for (const Case& c : cases) {
        SetRunState(kRunStateRunning);
        VarSetNumber(VarGetOrCreate("$SYSTEM_menu_lock"), 0.0);
        g_engine.showCursor = 0;
        CursorWatcherStop();
        CursorWatcherStart();
        c.apply();
        PumpFor(3 * kCursorRestMs);
        EXPECT_TRUE(host::CursorIsVisible()) << c.what;
    }
}

TEST_F(CursorTest, TheShowCursorSettingShowsAHiddenCursorAtOnce) {
    RestUntilHidden();
    ApplyShowCursorSetting(1.0);
    PumpFor(20);
    EXPECT_TRUE(host::CursorIsVisible());
    PumpFor(3 * kCursorRestMs);
    EXPECT_TRUE(host::CursorIsVisible());
    g_engine.showCursor = 0;
}

TEST_F(CursorTest, AHiddenCursorReappearsWhenASystemScriptStarts) {
    RestUntilHidden();
    SetRunState(kRunStateSystemScript);
    PumpFor(20);
    EXPECT_TRUE(host::CursorIsVisible());
}

TEST_F(CursorTest, StoppingTheWatcherShowsAHiddenCursorAndTheEventsGoAfterIt) {
    RestUntilHidden();
    SetWindowMode(0);  // as while a restart tears the game down
    ASSERT_EQ(InputEventsTerm(), 1);
    EXPECT_EQ(g_inputEvents.watcherThread, nullptr);
    DrainQueue();
    EXPECT_TRUE(host::CursorIsVisible());
    ASSERT_EQ(InputEventsInit(), 1);
    EXPECT_NE(g_inputEvents.watcherThread, nullptr);
}

TEST_F(CursorTest, AShowFromElsewhereLeavesTheWatcherInStep) {
    RestUntilHidden();
    // A movie shows the cursor itself; the watcher hides it again after the next rest instead of drifting.
    PostWindowMessage(kMainWindow, kWmShowCursor);
    DrainQueue();
    EXPECT_TRUE(host::CursorIsVisible());
    EXPECT_EQ(g_cursor.shown.load(), 1);
    PumpFor(kCursorRestMs + 20);
    EXPECT_FALSE(host::CursorIsVisible());
}

TEST_F(CursorTest, ShapeRequestsReachTheWindowOnTheMainThread) {
    struct Case {
        int32_t id;
        host::PointerShape shape;
    };
    for (const Case& c : {Case{kCursorWait, host::PointerShape::Wait}, Case{kCursorHand, host::PointerShape::Hand},
                          Case{kCursorArrow, host::PointerShape::Arrow}}) {
        CursorRequestShape(c.id);
        EXPECT_EQ(g_cursor.cursorId.load(), c.id);
        DrainQueue();
        EXPECT_EQ(host::PointerShapeNow(), c.shape) << c.id;
    }
    CursorRequestShape(kCursorWait);
    CursorResetArrow();
    DrainQueue();
    EXPECT_EQ(host::PointerShapeNow(), host::PointerShape::Arrow);
}

TEST_F(CursorTest, PositionsMapThroughTheCentredFit) {
    // A 1920 x 1080 full-screen window shows the picture as 1440 x 1080 from x 240.
    host::detail::SetCachedWindowSize(1920, 1080);
    host::detail::SetCachedMouse(240 + 720, 540);
    int32_t x = 0, y = 0;
    GetCursorPos800x600(&x, &y, kMainWindow);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    GetCursorPos800x600(&x, &y, kStripWindow);
    EXPECT_EQ(x, 400 - kStripOriginX);
    EXPECT_EQ(y, 300 - kStripOriginY);

    SetCursorPos800x600(kMainWindow, 0, 0);
    DrainQueue();
    int wx = 0, wy = 0;
    host::MouseWindowPosition(&wx, &wy);
    EXPECT_EQ(wx, 240);
    EXPECT_EQ(wy, 0);
    host::detail::SetCachedWindowSize(800, 600);
}

}  // namespace
}  // namespace hv
