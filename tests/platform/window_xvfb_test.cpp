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
#include "platform/input.h"
#include "platform/input_file.h"
#include "platform/windows.h"

namespace hv {
namespace {

constexpr const char kChildVariable[] = "HALVORN_XVFB_CHILD";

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

TEST(WindowUnderX, ChildInsideXvfb) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs only inside the xvfb window test";
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Sdl;
    if (!host::Init(options)) GTEST_SKIP() << "no usable X display";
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

    InputEventsTerm();
    DisplayShutdown();
    WindowsShutdown();
    ThreadTablesShutdown();
    host::Shutdown();
}

TEST(WindowUnderX, OpensCapturesAndClosesUnderXvfb) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the inner run";
    const char* xvfb = "/usr/bin/xvfb-run";
    if (!std::filesystem::exists(xvfb)) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string log = testing::TempDir() + "halvorn_xvfb_log.txt";
    std::remove(CapturePath().c_str());
    // The X and GL client libraries keep allocations to the end of the process; the leak checker is not for them.
    const std::string command = std::string(kChildVariable) +
                                "=1 ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + xvfb +
                                " -a -s '-screen 0 1024x768x24' '" + self +
                                "' --gtest_filter=WindowUnderX.ChildInsideXvfb > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    if (text.str().find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << "no usable X display:\n" << text.str();
    ASSERT_EQ(status, 0) << text.str();

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, CapturePath().c_str())) << text.str();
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
    std::remove(log.c_str());
}

}  // namespace
}  // namespace hv
