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
#include "platform/display.h"
#include "platform/full_screen.h"
#include "platform/input.h"
#include "platform/input_file.h"
#include "platform/windows.h"

// Xlib's macros (None, Bool, Status) would clash with the test framework's names: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hv {
namespace {

constexpr const char kChildVariable[] = "HALVORN_XVFB_CHILD";
constexpr const char kFullChildVariable[] = "HALVORN_XVFB_FULL_CHILD";

std::string CapturePath() { return testing::TempDir() + "halvorn_xvfb_capture.png"; }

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
    const std::string log = testing::TempDir() + "halvorn_xvfb_" + test + ".txt";
    // The X and GL client libraries keep allocations to the end of the process; the leak checker is not for them.
    const std::string command = std::string(variable) +
                                "=1 ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + xvfb +
                                " -a -s '-screen 0 " + screen + "' '" + self + "' --gtest_filter=WindowUnderX." + test +
                                " > '" + log + "' 2>&1";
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

    const std::string steps = testing::TempDir() + "halvorn_xvfb_steps.txt";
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
    if (std::getenv(kChildVariable) || std::getenv(kFullChildVariable)) GTEST_SKIP() << "the inner run";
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
    if (std::getenv(kChildVariable) || std::getenv(kFullChildVariable)) GTEST_SKIP() << "the inner run";
    std::string text;
    const int status = RunChildUnderXvfb(kFullChildVariable, "1280x720x24 -br", "FullScreenChildInsideXvfb", &text);
    if (status == -1) GTEST_SKIP() << text;
    EXPECT_EQ(status, 0) << text;
}

}  // namespace
}  // namespace hv
