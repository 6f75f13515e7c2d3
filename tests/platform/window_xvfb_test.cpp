// A real window under a private X server: the engine opens its window, a capture of a frame drawn here shows it, and
// a close request through the window system ends the main loop with exit code 0. The outer test starts this same
// program under xvfb-run for the inner one; without xvfb-run it is skipped.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/control_bar.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/full_screen.h"
#include "platform/input.h"
#include "platform/input_file.h"
#include "platform/windows.h"
#include "support/xvfb.h"

// Xlib's macros (None, Bool, Status) would clash with the test framework's names: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hv {
namespace {

constexpr const char kChildVariable[] = "HALVORN_XVFB_CHILD";
constexpr const char kFullChildVariable[] = "HALVORN_XVFB_FULL_CHILD";
constexpr const char kStripChildVariable[] = "HALVORN_XVFB_STRIP_CHILD";

bool InnerRun() {
    return std::getenv(kChildVariable) || std::getenv(kFullChildVariable) || std::getenv(kStripChildVariable);
}

std::string CapturePath() { return std::string(HALVORN_BINARY_DIR) + "/halvorn_xvfb_capture.png"; }

uint32_t Pattern(int x, int y) {
    return 0xFF000000u | (static_cast<uint32_t>(x & 255) << 16) | (static_cast<uint32_t>(y & 255) << 8) |
           static_cast<uint32_t>((x + y) & 255);
}

struct CloseAfterSteps {
    InputFileRunner* runner;
    bool closeRequested = false;
};

uint32_t PollThenClose(void* user) {
    auto* c = static_cast<CloseAfterSteps*>(user);
    const uint32_t wait = InputFilePoll(c->runner);
    if (c->runner->finished && !c->closeRequested && InputFileResult(c->runner) == 0) {
        c->closeRequested = true;
        host::Video().requestClose();
        return 50;
    }
    return wait;
}

host::HostOptions SdlOptions() {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Sdl;
    return options;
}

// The engine on the SDL host as the start-up chain leaves it, the game's window procedures in place.
void StartEngineOnX() {
    EngineStateReset();
    g_engine.QuitEvent = host::EventCreate();
    g_engine.RunStateEvent = host::EventCreate();
    g_engine.SkipEvent = host::EventCreate();
    g_engine.SystemVarsEvent = host::EventCreate();
    host::SetQuitWord(&g_engine.quitFlag);
    g_engine.initialised = 1;
    ASSERT_EQ(ThreadTablesInit(), 1);
    g_coreLinks.dispatchMainMessage = DispatchMainMessage;  // as the wiring has it; the child process ends after
    ASSERT_EQ(InitWindowProcs(), 1);
    ASSERT_EQ(WindowsInit(), 1);
    ASSERT_TRUE(host::WindowIsOpen());
    ASSERT_EQ(DisplayInit(), 1);
    ASSERT_EQ(InputEventsInit(), 1);
    SetWindowMode(3);
    g_engine.runState = kRunStateRunning;
}

void StopEngineOnX() {
    InputEventsTerm();
    DisplayShutdown();
    WindowsShutdown();
    ThreadTablesShutdown();
    host::Shutdown();
}

// Runs one child test of this program under xvfb-run with a screen of `screen` (Xvfb's -screen argument and
// options); its log in *text. -1 when xvfb-run is missing or the child found no usable display, else its status.
int RunChildUnderXvfb(const char* variable, const char* screen, const char* test, std::string* text) {
    const char* xvfb = "/usr/bin/xvfb-run";
    if (!std::filesystem::exists(xvfb)) {
        *text = "xvfb-run is not installed";
        return -1;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string log = std::string(HALVORN_BINARY_DIR) + "/halvorn_xvfb_" + test + ".txt";
    // The X and GL client libraries keep allocations to the end of the process; the leak checker is not for them.
    const std::string command = std::string(variable) +
                                "=1 ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + xvfb + " -a -n " +
                                hv::test::XvfbFirstServerNumber() + " -s '-screen 0 " + screen + "' '" + self +
                                "' --gtest_filter=WindowUnderX." + test + " > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream out;
    out << std::ifstream(log).rdbuf();
    *text = out.str();
    std::remove(log.c_str());
    return text->find("[  SKIPPED ]") != std::string::npos ? -1 : status;
}

TEST(WindowUnderX, ChildInsideXvfb) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs only inside the xvfb window test";
    if (!host::Init(SdlOptions())) GTEST_SKIP() << "no usable X display";
    StartEngineOnX();
    if (HasFatalFailure()) return;

    int32_t w = 0, h = 0;
    uint32_t* px = nullptr;
    FrameBeginDraw(&w, &h, &px, nullptr);
    ASSERT_NE(px, nullptr);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) px[y * 800 + x] = Pattern(x, y);
    FrameEndDraw();
    DirtyRectAdd(0, 0, 800, 600);
    FramePresentNoPace();

    const std::string steps = std::string(HALVORN_BINARY_DIR) + "/halvorn_xvfb_steps.txt";
    {
        std::ofstream f(steps);
        f << "wait 200\nmove 400 300\ncapture " << CapturePath() << "\n";
    }
    std::string error;
    InputFileRunner* runner = InputFileOpen(steps.c_str(), &error);
    ASSERT_NE(runner, nullptr) << error;
    CloseAfterSteps close{runner};
    MainLoopHooks hooks{PollThenClose, &close};
    EXPECT_EQ(MainLoop(&hooks), 0);
    EXPECT_TRUE(close.closeRequested);
    EXPECT_TRUE(EngineQuitting());  // the close request, not a time-out, ended the loop
    EXPECT_EQ(InputFileResult(runner), 0);
    InputFileClose(runner);
    std::remove(steps.c_str());

    StopEngineOnX();
}

TEST(WindowUnderX, OpensCapturesAndClosesUnderXvfb) {
    if (InnerRun()) GTEST_SKIP() << "the inner run";
    std::remove(CapturePath().c_str());
    std::string text;
    const int status = RunChildUnderXvfb(kChildVariable, "1024x768x24", "ChildInsideXvfb", &text);
    if (status == -1) GTEST_SKIP() << text;
    ASSERT_EQ(status, 0) << text;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, CapturePath().c_str())) << text;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 600u);
    for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {123, 456}}) {
        const uint32_t p = Pattern(x, y);
        const uint8_t* got = &rgb[(static_cast<size_t>(y) * 800 + x) * 3];
        EXPECT_EQ(got[0], (p >> 16) & 255) << x << "," << y;
        EXPECT_EQ(got[1], (p >> 8) & 255) << x << "," << y;
        EXPECT_EQ(got[2], p & 255) << x << "," << y;
    }
    std::remove(CapturePath().c_str());
}

// Full screen on a 1280 x 720 screen: the window covers the screen and the bilinear picture stands in the centred
// 960 x 720 fit with black bars; F brings back the 800 x 600 window, centred; the variable switches again.

// The main thread's messages go through the window procedures, as in the program's main loop.
void PumpRealMs(int ms) {
    const uint32_t end = host::NowMs() + static_cast<uint32_t>(ms);
    host::MainMessage m;
    while (static_cast<int32_t>(end - host::NowMs()) > 0) {
        if (!host::TakeMainMessage(&m, 10)) continue;
        ScopedLock lock(WindowProcLock);
        DispatchMainMessage(m);
    }
}

void PresentWhite() {
    int32_t w = 0, h = 0;
    uint32_t* px = nullptr;
    FrameBeginDraw(&w, &h, &px, nullptr);
    for (int i = 0; i < w * h; ++i) px[i] = 0xFFFFFFFFu;
    FrameEndDraw();
    DirtyRectAdd(0, 0, 800, 600);
    FramePresentNoPace();
    PumpRealMs(400);
}

// The brightness (green channel) of the screen along one row, at the given columns.
std::vector<int> ScreenRow(int y, const std::vector<int>& xs) {
    std::vector<int> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, y, 1280, 1, AllPlanes, ZPixmap);
    for (int x : xs) out.push_back(image ? static_cast<int>((XGetPixel(image, x, 0) >> 8) & 255) : -1);
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
    return out;
}

TEST(WindowUnderX, FullScreenChildInsideXvfb) {
    if (!std::getenv(kFullChildVariable)) GTEST_SKIP() << "runs only inside the xvfb full-screen test";
    if (!host::Init(SdlOptions())) GTEST_SKIP() << "no usable X display";
    StartEngineOnX();
    if (HasFatalFailure()) return;
    g_engine.aspectMode = 3;
    g_engine.aspectBackEnd = 3;
    ASSERT_EQ(g_windows.fitRect.right, 960);
    ASSERT_EQ(g_windows.fitRect.bottom, 720);

    PresentWhite();
    RequestFullScreen(1);
    PumpRealMs(500);
    ASSERT_EQ(g_windows.fullScreen, 1);
    PresentWhite();
    int w = 0, h = 0;
    host::WindowClientSize(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    const std::vector<int> columns = {0, 159, 160, 640, 1119, 1120, 1279};
    std::vector<int> row = ScreenRow(360, columns);
    ASSERT_EQ(row.size(), columns.size());
    // Black bars of 160 pixels each side; bilinear white is 251 to 253.
    const bool bright[] = {false, false, true, true, true, false, false};
    for (size_t i = 0; i < columns.size(); ++i) {
        if (bright[i]) EXPECT_GE(row[i], 251) << "x " << columns[i];
        else EXPECT_EQ(row[i], 0) << "x " << columns[i];
    }

    host::InputEvent f;
    f.type = host::InputType::KeyDown;
    f.key = host::kKeyLetterA + ('F' - 'A');
    host::InjectInput(f);
    PumpRealMs(1500);
    EXPECT_EQ(g_windows.fullScreen, 0);
    PresentWhite();
    host::WindowClientSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // Centred: the window spans x 240 to 1039 and y 60 to 659 of the black screen.
    row = ScreenRow(360, {239, 240, 640, 1039, 1040});
    EXPECT_EQ(row, (std::vector<int>{0, 255, 255, 255, 0}));
    EXPECT_EQ(ScreenRow(59, {640}), std::vector<int>{0});
    EXPECT_EQ(ScreenRow(60, {640}), std::vector<int>{255});

    ApplyWindowFullSetting(1.0);
    PumpRealMs(500);
    EXPECT_EQ(g_windows.fullScreen, 1);
    host::WindowClientSize(&w, &h);
    EXPECT_EQ(w, 1280);

    StopEngineOnX();
}

TEST(WindowUnderX, FullScreenCoversTheScreenUnderXvfb) {
    if (InnerRun()) GTEST_SKIP() << "the inner run";
    std::string text;
    const int status = RunChildUnderXvfb(kFullChildVariable, "1280x720x24 -br", "FullScreenChildInsideXvfb", &text);
    if (status == -1) GTEST_SKIP() << text;
    EXPECT_EQ(status, 0) << text;
}

// The control bar's strip drawn into the game window: a strip made here (red left half, blue right half) covers the
// white frame at the strip's place, mapped like the frame, in the window, a resized window and full screen, and
// nothing covers it while the strip is withdrawn. Where it is drawn is where the mouse mapping puts the strip.

// The screen's colour (0xRRGGBB) at each point.
std::vector<uint32_t> ScreenPixels(const std::vector<std::pair<int, int>>& points) {
    std::vector<uint32_t> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1280, 720, AllPlanes, ZPixmap);
    for (auto [x, y] : points)
        out.push_back(image ? static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF) : 0xDEADu);
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
    return out;
}

// Moves and resizes the engine's window (the root's one viewable child) as a window manager would.
bool PlaceEngineWindow(int x, int y, int width, int height) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
                XMoveResizeWindow(d, children[i], x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
                found = true;
            }
        }
        if (children) XFree(children);
    }
    XSync(d, 0);
    XCloseDisplay(d);
    return found;
}

void PresentTestStrip() {
    int32_t w = 0, h = 0;
    uint8_t* px = nullptr;
    g_display.backEnd.stripGetTarget(&w, &h, &px);
    ASSERT_EQ(w, kStripWidth);
    ASSERT_EQ(h, kStripHeight);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 3;  // blue, green, red
            p[0] = x < w / 2 ? 0 : 255;
            p[2] = x < w / 2 ? 255 : 0;
            p[1] = 0;
        }
    g_display.backEnd.stripPresent();
    PumpRealMs(400);
}

struct Placed {
    const char* what;
    int left, top, right, bottom;  // the strip's expected screen rectangle, right and bottom exclusive
    int clientWidth, clientHeight, windowX, windowY;
};

// The strip's corners and the pixels just outside them; a frame that is white (or near it, when scaled bilinearly).
void ExpectStripAt(const Placed& p, bool shown) {
    const int midY = (p.top + p.bottom) / 2, midX = (p.left + p.right) / 2;
    const std::vector<std::pair<int, int>> points = {
        {p.left, midY},     {p.right - 1, midY}, {p.left + 3, p.top}, {p.right - 4, p.bottom - 1},
        {p.left - 1, midY}, {p.right, midY},     {midX, p.top - 1}};
    const std::vector<uint32_t> got = ScreenPixels(points);
    ASSERT_EQ(got.size(), points.size());
    auto white = [](uint32_t c) { return ((c >> 8) & 255) >= 251; };
    for (size_t i = 0; i < points.size(); ++i) {
        const auto [x, y] = points[i];
        const bool inside = i < 4;
        const bool leftHalf = x < midX;
        if (inside && shown) EXPECT_EQ(got[i], leftHalf ? 0xFF0000u : 0x0000FFu) << p.what << " at " << x << "," << y;
        else EXPECT_TRUE(white(got[i])) << p.what << " at " << x << "," << y << ": " << std::hex << got[i];
    }
    // The mouse over the strip's first and last pixels maps into the strip; just outside, not.
    int sx = 0, sy = 0;
    WindowToScreen(p.clientWidth, p.clientHeight, p.left - p.windowX, p.top - p.windowY, &sx, &sy);
    EXPECT_EQ(sx, kStripOriginX) << p.what;
    EXPECT_EQ(sy, kStripOriginY) << p.what;
    WindowToScreen(p.clientWidth, p.clientHeight, p.right - 1 - p.windowX, p.top - 1 - p.windowY, &sx, &sy);
    EXPECT_EQ(sx, kStripOriginX + kStripWidth - 1) << p.what;
    EXPECT_EQ(sy, kStripOriginY - 1) << p.what;
}

TEST(WindowUnderX, StripChildInsideXvfb) {
    if (!std::getenv(kStripChildVariable)) GTEST_SKIP() << "runs only inside the xvfb strip test";
    if (!host::Init(SdlOptions())) GTEST_SKIP() << "no usable X display";
    StartEngineOnX();
    if (HasFatalFailure()) return;
    if (!g_display.stripDib) g_display.stripDib = DibSurfaceCreate(kDib24, kStripWindow, kStripWidth, kStripHeight);
    ASSERT_NE(g_display.stripDib, nullptr);

    // The 800 x 600 window, centred on the 1280 x 720 screen at (240, 60): the strip 1:1 at (170, 570) in it.
    const Placed window{"window", 240 + 170, 60 + 570, 240 + 630, 60 + 600, 800, 600, 240, 60};
    PresentWhite();
    ExpectStripAt(window, false);  // no strip handed off yet
    PresentTestStrip();
    if (HasFatalFailure()) return;
    ExpectStripAt(window, true);
    PresentWhite();  // a new frame keeps the strip over it
    ExpectStripAt(window, true);
    host::WithdrawStrip();
    PumpRealMs(400);
    ExpectStripAt(window, false);
    std::vector<uint8_t> strip;
    int sw = 0, sh = 0;
    EXPECT_FALSE(host::LastPresentedStrip(&strip, &sw, &sh));

    // Resized to 960 x 720 at the screen's corner: the picture scales by 1.2, the strip with it.
    PresentTestStrip();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlaceEngineWindow(0, 0, 960, 720));
    PumpRealMs(600);
    int w = 0, h = 0;
    host::WindowClientSize(&w, &h);
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 720);
    PresentWhite();
    ExpectStripAt(Placed{"resized", 204, 684, 756, 720, 960, 720, 0, 0}, true);
    ASSERT_TRUE(PlaceEngineWindow(240, 60, 800, 600));
    PumpRealMs(600);

    // Full screen, scaled bilinearly: the 960 x 720 picture stands centred at x 160.
    g_engine.aspectMode = 3;
    g_engine.aspectBackEnd = 3;
    RequestFullScreen(1);
    PumpRealMs(500);
    ASSERT_EQ(g_windows.fullScreen, 1);
    PresentWhite();
    const Placed full{"full screen", 160 + 204, 684, 160 + 756, 720, 1280, 720, 0, 0};
    ExpectStripAt(full, true);
    host::WithdrawStrip();
    PumpRealMs(400);
    ExpectStripAt(full, false);

    StopEngineOnX();
}

TEST(WindowUnderX, StripShowsInTheWindowUnderXvfb) {
    if (InnerRun()) GTEST_SKIP() << "the inner run";
    std::string text;
    const int status = RunChildUnderXvfb(kStripChildVariable, "1280x720x24 -br", "StripChildInsideXvfb", &text);
    if (status == -1) GTEST_SKIP() << text;
    EXPECT_EQ(status, 0) << text;
}

}  // namespace
}  // namespace hv
