// Movie commands run from script fixtures: a movie node's frames in the presented frame at their times on the
// virtual clock, its words and its clock from the script, and a window movie played by MoviePlay over the whole
// frame with the window in its movie mode meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands_fixture.h"
#include "host/host.h"
#include "media/movie_fixtures.h"
#include "platform/windows.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Four frames of 100 ms (red, green, blue, white) of w x h, as file bytes.
std::string Movie(int w, int h, bool audio = false) {
    hv::test::MovieSpec plan;
    plan.width = w;
    plan.height = h;
    plan.audio = audio;
    plan.pixel = hv::test::FrameColours({kRed, kGreen, kBlue, kWhite});
    // A scratch file of this process: test processes run side by side.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("halvorn_commands_movie_" + std::to_string(::getpid()) + ".mkv"))
            .string();
    EXPECT_TRUE(hv::test::WriteMovie(path, plan));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

TEST(MovieCommands, MovieNodeShowsItsFramesInTheSceneAndAnswersItsWords) {
    hv::test::EnsureScriptEngine();
    ASSERT_EQ(hv::test::StartMain({{"c.mkv", Movie(31, 17)},
                                   {"main.txt", hv::test::Chapter("CreateMovie(\"mv\", 10, 100, 50, TRUE, FALSE, "
                                                                  "\"c.mkv\");\n"
                                                                  "Draw();\n"
                                                                  "Wait(150);\n"
                                                                  "#remain = RemainTime(mv);\n"
                                                                  "#length = DurationTime(mv);\n"
                                                                  "Request(\"mv\", Pause);\n"
                                                                  "Wait(200);\n"
                                                                  "Request(\"mv\", Resume);\n"
                                                                  "Wait(600);\n")}}),
              1);
    host::SleepMs(60);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(100, 50)), kRed);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(130, 66)), kRed);  // the last column and row of an odd size
    EXPECT_NE(Rgb(hv::test::PresentedPixel(131, 50)), kRed);
    host::SleepMs(80);  // 140 ms
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(100, 50)), kGreen);
    host::SleepMs(200);  // paused from 150 to 350: still green
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(100, 50)), kGreen);
    host::SleepMs(100);  // 440 ms: 240 ms of the movie
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(100, 50)), kBlue);
    host::SleepMs(200);  // 640 ms: 440 ms of the movie, looped to its start
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(100, 50)), kRed);
    hv::test::ScriptResult r = hv::test::FinishMain();
    // The movie's clock started when it was created, a frame's drawing before the wait began.
    EXPECT_GE(hv::test::Number("#remain"), 230);
    EXPECT_LE(hv::test::Number("#remain"), 250);
    EXPECT_EQ(hv::test::Number("#length"), 400);
}

TEST(MovieCommands, MoviePlayFillsTheWindowUntilTheMovieEnds) {
    hv::test::EnsureScriptEngine();
    ASSERT_EQ(hv::test::StartMain({{"w.mkv", Movie(16, 12, true)},
                                   {"main.txt", hv::test::Chapter("MoviePlay(\"w.mkv\", TRUE);\n"
                                                                  "MoviePlay(\"missing.mkv\", TRUE);\n"
                                                                  "debugmessage after\n")}}),
              1);
    host::SleepMs(50);
    EXPECT_EQ(hv::WindowModeOf(), 4);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(0, 0)), kRed);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(799, 599)), kRed);
    host::SleepMs(200);
    EXPECT_EQ(Rgb(hv::test::PresentedPixel(400, 300)), kBlue);
    hv::test::ScriptResult r = hv::test::FinishMain();
    EXPECT_EQ(r.messages, "after\n");
    EXPECT_GE(r.elapsedMs, 400u);
    EXPECT_LE(r.elapsedMs, 450u);
    EXPECT_EQ(hv::WindowModeOf(), 3);
}

}  // namespace
