// Movies: the reader's frames by colour (odd widths included), sprite movies on the virtual clock (first frame at
// once, frame times, end, loop, pause and resume, the alpha layout), window movies in the presented frame with their
// sound, stopped by a click, and damaged, missing or refused files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "core/record_bytes.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/sound.h"
#include "host/video.h"
#include "media/movie.h"
#include "media/movie_player.h"
#include "media/movie_reader.h"
#include "movie_fixtures.h"
#include "render/sprite.h"
#include "resources/file_record.h"
#include "resources/surface.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"
#include "sound_fixtures.h"

namespace {

using namespace hv::test;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

class MovieTest : public SoundTest {
  protected:
    void TearDown() override {
        for (hv::MovieObject*& m : movies) {
            if (m) {
                hv::Sprite* s = m->sprite;
                hv::MovieObjRelease(&m);
                if (s) s->destroy(&s);
            }
        }
        SoundTest::TearDown();
    }
    // Four frames of 100 ms: red, green, blue, white.
    static void WriteColours(const char* name, int width = 16, int height = 16) {
        MovieSpec plan;
        plan.width = width;
        plan.height = height;
        plan.pixel = FrameColours({kRed, kGreen, kBlue, kWhite});
        ASSERT_TRUE(WriteMovie(name, plan));
    }
    hv::MovieObject* Open(const char* name, int loop = 0, int alpha = 0) {
        hv::MovieObject* m = hv::OpenMovieSprite(name, loop, alpha);
        if (m) movies.push_back(m);
        return m;
    }
    // The sprite's pixel after the movie pump ran `ms` after `start`, as 0xRRGGBB.
    static uint32_t ColourAt(hv::MovieObject* m, uint32_t start, uint32_t ms, int x = 0, int y = 0) {
        const uint32_t now = host::NowMs() - start;
        if (ms > now) host::SleepMs(ms - now);
        hv::MovieObjUpdate(m, m->sprite->image);
        return m->sprite->image->rows[y][x] & 0xFFFFFF;
    }
    std::vector<hv::MovieObject*> movies;
};

TEST_F(MovieTest, ReaderGivesEveryPixelOfFramesOfAnyWidth) {
    for (int width : {16, 13, 1, 322}) {
        MovieSpec plan;
        plan.width = width;
        plan.height = 7;
        plan.frames = 2;
        plan.pixel = [](int f, int x, int y) {
            return uint32_t(f * 0x400000 + x * 0x010203 + y * 0x0A0000) & 0xFFFFFF;
        };
        ASSERT_TRUE(WriteMovie("w.mkv", plan));
        hv::FileRecord file{};
        ASSERT_EQ(hv::FileOpenResource("w.mkv", &file), 1);
        hv::MovieReader* r = hv::MovieReaderOpen(&file, {});
        ASSERT_NE(r, nullptr) << width;
        EXPECT_EQ(hv::MovieReaderWidth(r), width);
        std::vector<uint32_t> rows(size_t(width) * 7);
        for (int f = 0; f < 2; ++f) {
            int64_t start = -1, length = 0;
            ASSERT_EQ(hv::MovieReaderNext(r, &start, &length), 1);
            EXPECT_EQ(start, f * 1000000);
            EXPECT_EQ(length, 1000000);
            ASSERT_EQ(hv::MovieReaderScale(r, reinterpret_cast<uint8_t*>(rows.data()), width * 4), 1);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(rows[size_t(y) * width + x], 0xFF000000u | plan.pixel(f, x, y))
                        << "width " << width << " frame " << f << " at " << x << "," << y;
        }
        EXPECT_EQ(hv::MovieReaderNext(r, nullptr, nullptr), 0);
        hv::MovieReaderClose(r);
    }
}

TEST_F(MovieTest, DamagedMissingAndRefusedFilesOpenNothing) {
    WriteColours("good.nut");
    std::ifstream in("good.nut", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteFile("short.nut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
    std::string garbage(4000, '\x5A');
    WriteFile("garbage.nut", std::vector<uint8_t>(garbage.begin(), garbage.end()));
    WriteFile("tone.wav", Wav16(Tone(44100, 2, 4410), 2, 44100));  // sound without pictures
    std::filesystem::create_directories("inner");
    WriteColours("inner/x.nut");
    for (const char* name :
         {"missing.nut", "short.nut", "garbage.nut", "tone.wav", "file:../good.nut", "file:/etc/passwd", ""})
        EXPECT_EQ(hv::OpenMovieSprite(name, 0, 0), nullptr) << name;
    EXPECT_EQ(hv::PlayMovieInWindow("garbage.nut", 1), 0);
    // One row cannot hold a colour half and a mask half.
    WriteColours("flat.nut", 16, 1);
    EXPECT_EQ(hv::OpenMovieSprite("flat.nut", 0, 1), nullptr);
    EXPECT_NE(Open("file:inner/x.nut"), nullptr);
}

TEST_F(MovieTest, SpriteShowsTheFirstFrameAtOnceAndEachFrameAtItsTime) {
    WriteColours("c.mkv", 13, 5);
    const uint32_t start = host::NowMs();
    hv::MovieObject* m = Open("c.mkv");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(host::NowMs(), start);  // the first frame did not make the caller wait
    EXPECT_EQ(m->sprite->image->imageWidth, 13);
    EXPECT_EQ(m->sprite->image->imageHeight, 5);
    EXPECT_EQ(m->sprite->image->kind, hv::kSurfaceKindMovieFrame);
    EXPECT_EQ(m->sprite->image->rows[4][12], 0xFF000000u | kRed);
    EXPECT_EQ(m->state, hv::kMovieRunning);
    EXPECT_EQ(m->duration, 400);
    EXPECT_EQ(ColourAt(m, start, 150, 12, 4), kGreen);
    EXPECT_EQ(hv::MovieRemainingMs(m), 250);  // read without pausing
    EXPECT_EQ(m->state, hv::kMovieRunning);
    EXPECT_EQ(ColourAt(m, start, 250), kBlue);
    EXPECT_EQ(ColourAt(m, start, 350), kWhite);
    // A movie without the loop flag stops at its end; play starts it from the beginning.
    ColourAt(m, start, 460);
    EXPECT_EQ(m->state, hv::kMovieStopped);
    EXPECT_EQ(hv::MovieObjPosition(m), 400);
    EXPECT_EQ(hv::MovieObjPlay(m), 1);
    const uint32_t again = host::NowMs();
    EXPECT_EQ(ColourAt(m, again, 50), kRed);
    EXPECT_EQ(ColourAt(m, again, 150), kGreen);
}

TEST_F(MovieTest, LoopingMovieComesBackToItsStart) {
    WriteColours("c.mkv");
    const uint32_t start = host::NowMs();
    hv::MovieObject* m = Open("c.mkv", 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ColourAt(m, start, 350), kWhite);
    ColourAt(m, start, 420);  // the end: back to the loop start
    EXPECT_EQ(m->state, hv::kMovieRunning);
    const uint32_t loop = host::NowMs();
    EXPECT_EQ(ColourAt(m, loop, 50), kRed);
    EXPECT_EQ(ColourAt(m, loop, 160), kGreen);
}

TEST_F(MovieTest, PauseHoldsTheFrameAndTheClockAndResumeGoesOn) {
    WriteColours("c.mkv");
    const uint32_t start = host::NowMs();
    hv::MovieObject* m = Open("c.mkv");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ColourAt(m, start, 150), kGreen);
    EXPECT_EQ(hv::MovieObjPause(m), 1);
    EXPECT_EQ(hv::MovieObjPause(m), 0);
    EXPECT_EQ(m->state, hv::kMoviePaused);
    EXPECT_EQ(ColourAt(m, start, 600), kGreen);
    EXPECT_EQ(hv::MovieObjPosition(m), 150);
    EXPECT_EQ(hv::MovieObjResume(m), 1);
    EXPECT_EQ(hv::MovieObjResume(m), 0);
    const uint32_t resumed = host::NowMs();
    EXPECT_EQ(ColourAt(m, resumed, 110), kBlue);  // at 260 ms of the movie
    // A system script's pause comes back only through its own resume.
    EXPECT_EQ(hv::MovieSuspendForSystemScript(m), 1);
    EXPECT_EQ(m->state, hv::kMovieSuspended);
    EXPECT_EQ(hv::MovieResumeAfterSystemScript(m), 1);
    EXPECT_EQ(m->state, hv::kMovieRunning);
    // Seeking moves the clock in media time and shows the frame there.
    EXPECT_EQ(hv::MovieSeekMs(m, 320), 1);
    EXPECT_EQ(hv::MovieObjPosition(m), 320);
    EXPECT_EQ(ColourAt(m, host::NowMs(), 40), kWhite);  // conversions come at most every 32 ms
    EXPECT_EQ(hv::MovieSeekMs(m, 5000), 1);             // beyond the movie: stays
    EXPECT_GE(hv::MovieObjPosition(m), 320);
    EXPECT_LT(hv::MovieObjPosition(m), 400);
}

TEST_F(MovieTest, AlphaComesFromTheMaskInTheLowerHalf) {
    // 20 columns: one group of sixteen and four single pixels. The upper half is colour 0x406080 in each row, the
    // mask's green byte is the column x 10, its red byte x 10 + 1, and columns 4 and 5 have a black mask.
    MovieSpec plan;
    plan.width = 20;
    plan.height = 6;
    plan.frames = 1;
    plan.pixel = [](int, int x, int y) -> uint32_t {
        if (y < 3) return 0x406080;
        if (x == 4 || x == 5) return 0;
        return uint32_t(x * 10 + 1) << 16 | uint32_t(x * 10) << 8 | 0x01;
    };
    ASSERT_TRUE(WriteMovie("a.mkv", plan));
    hv::MovieObject* m = Open("a.mkv", 0, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sprite->image->imageHeight, 3);
    EXPECT_EQ(m->sprite->image->kind, hv::kSurfaceKindMovieFrameAlpha);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 20; ++x) {
            uint32_t want;
            if (x == 4 || x == 5) {
                want = 0;  // a black mask pair: transparent black
            } else {
                // Inside the group the second pixel of a pair takes the red byte; after it, every pixel the green.
                const uint32_t a = (x < 16 && x % 2 == 1) ? x * 10 + 1 : x * 10;
                want = a << 24 | 0x406080;
            }
            EXPECT_EQ(m->sprite->image->rows[y][x], want) << x << "," << y;
        }
    }
}

// Plays a window movie on a thread of its own and records its result.
struct WindowPlay {
    const char* name;
    int32_t stoppable;
    std::atomic<int> result{-1};
    static unsigned Run(void* p) {
        auto* w = static_cast<WindowPlay*>(p);
        w->result = hv::PlayMovieInWindow(w->name, w->stoppable);
        return 0;
    }
};

uint32_t Presented(int x, int y) {
    host::PresentPendingFrame();
    std::basic_string<uint32_t> pixels;
    int w = 0, h = 0;
    if (!host::LastPresentedFrame(&pixels, &w, &h) || x >= w || y >= h) return 0xDEADBEEF;
    return pixels[size_t(y) * w + x] & 0xFFFFFF;
}

TEST_F(MovieTest, WindowMovieFillsTheFrameAtItsTimesWithItsSound) {
    MovieSpec plan;
    plan.width = 15;
    plan.height = 9;
    plan.audio = true;
    plan.pixel = FrameColours({kRed, kGreen, kBlue, kWhite});
    ASSERT_TRUE(WriteMovie("w.mkv", plan));
    host::AudioCaptureBegin();
    WindowPlay play{"w.mkv", 0};
    const uint32_t start = host::NowMs();
    host::Thread* t = hv::ThreadStart(WindowPlay::Run, 1, &play);
    ASSERT_NE(t, nullptr);
    host::SleepMs(50);
    EXPECT_EQ(Presented(0, 0), kRed);
    EXPECT_EQ(Presented(799, 599), kRed);
    EXPECT_EQ(hv::WindowMovieState(), hv::kMovieRunning);  // a playing movie reports running
    host::SleepMs(100);
    EXPECT_EQ(Presented(400, 300), kGreen);
    // A click without the stop word or the break setting does nothing.
    hv::AskStopMovie();
    host::SleepMs(100);
    EXPECT_EQ(Presented(400, 300), kBlue);
    ASSERT_TRUE(host::ThreadJoin(t, 2000));
    hv::ThreadForget(nullptr, t);
    EXPECT_EQ(play.result.load(), 1);
    const uint32_t took = host::NowMs() - start;
    EXPECT_GE(took, 400u);
    EXPECT_LE(took, 500u);
    EXPECT_EQ(hv::WindowMovieState(), hv::kMovieStopped);
    // The tone reached the mixer: its level in the middle of the movie is that of the 12,000 sine (RMS 8,485).
    const std::vector<int16_t> out = host::AudioCaptureTake();
    const size_t from = size_t(start + 100 - start) * 441 / 10 * 2, to = from + 4410 * 2;
    ASSERT_GT(out.size(), to);
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(out[i]) * out[i];
    EXPECT_NEAR(std::sqrt(sum / double(to - from)), 8485, 400);
}

TEST_F(MovieTest, ClickStopsAStoppableWindowMovie) {
    WriteColours("w.mkv");
    for (int breakSetting : {0, 1}) {
        WindowPlay play{"w.mkv", breakSetting ? 0 : 1};
        hv::g_engine.breakPlayMovie = breakSetting;
        const uint32_t start = host::NowMs();
        host::Thread* t = hv::ThreadStart(WindowPlay::Run, 1, &play);
        ASSERT_NE(t, nullptr);
        host::SleepMs(120);
        hv::AskStopMovie();  // the headless question answers yes
        ASSERT_TRUE(host::ThreadJoin(t, 2000));
        hv::ThreadForget(nullptr, t);
        EXPECT_EQ(play.result.load(), 1);
        EXPECT_LT(host::NowMs() - start, 200u);
    }
    hv::g_engine.breakPlayMovie = 0;
}

TEST_F(MovieTest, OneWindowMovieAtATime) {
    WriteColours("w.mkv");
    // MoviePlay claims the window movie before it switches the window's mode: a second one is refused there.
    ASSERT_EQ(hv::WindowMovieClaim(), 1);
    EXPECT_EQ(hv::WindowMovieClaim(), 0);
    hv::WindowMovieUnclaim();
    WindowPlay play{"w.mkv", 0};
    host::Thread* t = hv::ThreadStart(WindowPlay::Run, 1, &play);
    ASSERT_NE(t, nullptr);
    host::SleepMs(50);
    EXPECT_EQ(hv::PlayMovieInWindow("w.mkv", 0), 0);
    EXPECT_EQ(hv::WindowMovieState(), hv::kMovieRunning);
    ASSERT_TRUE(host::ThreadJoin(t, 2000));
    hv::ThreadForget(nullptr, t);
    EXPECT_EQ(play.result.load(), 1);
}

}  // namespace

namespace {

class MovieNodeTest : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        ASSERT_EQ(hv::AddLayer(1), 1);
        WriteColours("c.mkv");
    }
    void TearDown() override {
        hv::RemoveLayer(1);
        MovieTest::TearDown();
    }
    // A movie node at `path`; the node.
    static hv::SceneNode* MakeNode(const char* path) {
        hv::MovieObject* m = hv::OpenMovieSprite("c.mkv", 0, 0);
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(hv::SceneCreateMovie("CreateMovie();", 1, "scope", path, m, m->sprite, 5, "10", "20"), 1);
        return hv::FindNodeByPath(hv::LayerFirstNode(1), path);
    }
    static uint32_t NodeColour(hv::SceneNode* node) {
        node->movieSlot(node);
        return node->sprite->image->rows[0][0] & 0xFFFFFF;
    }
};

TEST_F(MovieNodeTest, NodeOwnsItsMovieAndItsWordsDriveIt) {
    hv::SceneNode* node = MakeNode("m");
    ASSERT_NE(node, nullptr);
    hv::MovieObject* m = node->movie;
    EXPECT_EQ(hv::AttachmentOwner(m), node);
    EXPECT_EQ(node->sprite->owner, node);
    EXPECT_EQ(node->zOrder, 5);
    EXPECT_EQ(node->posX, 10);
    EXPECT_EQ(node->movieSlot, hv::g_sceneLinks.movieFrameUpdate);
    host::SleepMs(150);
    EXPECT_EQ(NodeColour(node), kGreen);
    EXPECT_EQ(hv::QueryRemainTime("m"), 250);
    EXPECT_EQ(hv::QueryDurationTime("m"), 400);
    EXPECT_EQ(node->requestSlot(node, "Pause"), 1);
    EXPECT_EQ(node->requestSlot(node, "Pause"), 0);
    EXPECT_EQ(node->requestSlot(node, "Resume"), 1);
    hv::SceneSetStream("m", 1, 310);
    host::SleepMs(40);
    EXPECT_EQ(NodeColour(node), kWhite);
    EXPECT_EQ(node->requestSlot(node, "Stop"), 1);
    NodeColour(node);
    EXPECT_EQ(node->movieSlot, hv::NodeStateIdle);  // waits for the movie see it ended
    EXPECT_EQ(node->requestSlot(node, "Play"), 1);
    EXPECT_EQ(node->movieSlot, hv::g_sceneLinks.movieFrameUpdate);
    host::SleepMs(40);
    EXPECT_EQ(NodeColour(node), kRed);
    EXPECT_EQ(hv::SceneDelete("m", 1), 1);
}

TEST_F(MovieNodeTest, FramesGoOnlyIntoTheImageTheSpriteHasNow) {
    hv::SceneNode* node = MakeNode("m");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NodeColour(node), kRed);
    // The image is replaced (as SetImage or a load replaces it): the old one is never written again.
    hv::Surface* old = node->sprite->image;
    node->sprite->image = hv::SurfaceCreateFilled(16, 16, 0x123456, 255);
    host::SleepMs(150);
    EXPECT_EQ(NodeColour(node), kGreen);
    host::SleepMs(100);
    EXPECT_EQ(old->rows[0][0] & 0xFFFFFF, kRed);
    hv::SurfaceFree(&old);
}

TEST_F(MovieNodeTest, SavedMoviesComeBackRunningOrPausedWhereTheyWere) {
    hv::SceneNode* saved = MakeNode("a");
    ASSERT_NE(saved, nullptr);
    host::SleepMs(150);
    for (bool paused : {false, true}) {
        if (paused) {
            hv::MovieObjPause(saved->movie);
            hv::MovieObjSeek(saved->movie, 1500000);
        }
        uint8_t part[64] = {};
        hv::RecordWriter w(part, sizeof part);
        ASSERT_EQ(hv::MovieRecordWrite(saved, &w), 1);
        hv::SceneNode* node = MakeNode(paused ? "c" : "b");  // re-created: running from the start
        ASSERT_NE(node, nullptr);
        hv::RecordReader r(part, w.pos);
        ASSERT_EQ(hv::MovieRecordRead(node, &r), 1);
        EXPECT_EQ(node->movie->state, paused ? hv::kMoviePaused : hv::kMovieRunning);
        EXPECT_EQ(hv::MovieObjPosition(node->movie), 150);
        host::SleepMs(100);
        EXPECT_EQ(NodeColour(node), paused ? kGreen : kBlue);
        EXPECT_EQ(hv::MovieObjPosition(node->movie), paused ? 150 : 250);
    }
    // A damaged part is refused.
    uint8_t bad[16] = {7, 0, 0, 0};
    hv::RecordReader r(bad, sizeof bad);
    EXPECT_EQ(hv::MovieRecordRead(saved, &r), 0);
}

}  // namespace
