// Movies into sprites: an 800 x 600 movie at 30 frames per second (MPEG-4 Part 2, made here with FFmpeg's encoder).
// 1. Decode and conversion per frame through the engine's reader and the sprite conversion, beside bare FFmpeg
//    (avcodec decode and sws_scale to 32-bit rows of the same file); the ratio.
// 2. Playing at speed 1 on the real clock into a sprite pumped at 60 frames per second as the render thread pumps
//    it: frames dropped, and the longest pump (the render thread's time in the movie, which never waits for decoding).
// Plain main; prints the figures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "media/movie.h"
#include "media/movie_fixtures.h"
#include "media/movie_player.h"
#include "media/movie_reader.h"
#include "render/sprite.h"
#include "resources/file_record.h"
#include "resources/surface.h"

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

constexpr int kFrames = 150;

// Bare FFmpeg: every frame decoded and scaled to 32-bit rows; ms per frame.
double BareMsPerFrame(const char* path) {
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path, nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(f, nullptr);
    const int index = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(f->streams[index]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, f->streams[index]->codecpar);
    c->thread_count = 1;
    avcodec_open2(c, codec, nullptr);
    AVPacket* p = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> rows(size_t(c->width) * c->height * 4);
    SwsContext* sws = nullptr;
    int frames = 0;
    const auto t = Clock::now();
    auto drain = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            sws = sws_getCachedContext(sws, c->width, c->height, AVPixelFormat(frame->format), c->width, c->height,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* planes[4] = {rows.data()};
            int strides[4] = {c->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, c->height, planes, strides);
            ++frames;
        }
    };
    while (av_read_frame(f, p) >= 0) {
        if (p->stream_index == index) avcodec_send_packet(c, p);
        av_packet_unref(p);
        drain();
    }
    avcodec_send_packet(c, nullptr);
    drain();
    const double ms = MsSince(t);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&p);
    avcodec_free_context(&c);
    avformat_close_input(&f);
    return frames ? ms / frames : -1;
}

// The engine's reader and the conversion into a sprite's image; ms per frame.
double EngineMsPerFrame(const char* path) {
    hv::FileRecord file{};
    if (!hv::FileOpen(path, &file)) return -1;
    hv::MovieReader* r = hv::MovieReaderOpen(&file, {});
    if (!r) return -1;
    const int w = hv::MovieReaderWidth(r), h = hv::MovieReaderHeight(r);
    hv::Sprite* sprite = hv::SpriteNewSurface(w, h, 0, 255);
    std::vector<uint8_t> held(size_t(w) * h * 4);
    int frames = 0;
    const auto t = Clock::now();
    while (hv::MovieReaderNext(r, nullptr, nullptr) == 1) {
        hv::MovieReaderScale(r, held.data(), w * 4);
        hv::ConvertFrameToSprite(held.data(), w * 4, w, h, false, sprite->image);
        ++frames;
    }
    const double ms = MsSince(t);
    sprite->destroy(&sprite);
    hv::MovieReaderClose(r);
    return frames ? ms / frames : -1;
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "halvorn_bench_movie";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    hv::test::MovieSpec plan;
    plan.width = 800;
    plan.height = 600;
    plan.fps = 30;
    plan.frames = kFrames;
    plan.codec = "mpeg4";
    plan.container = "avi";
    plan.pixel = [](int f, int x, int y) {
        return uint32_t((x + 3 * f) & 255) << 16 | uint32_t((y + 2 * f) & 255) << 8 | uint32_t((x ^ y) & 255);
    };
    if (!hv::test::WriteMovie("bench.avi", plan)) {
        std::fprintf(stderr, "cannot encode the movie\n");
        return 1;
    }
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    if (!host::Init(options)) return 1;
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    hv::ThreadTablesInit();
    hv::SetRunState(hv::kRunStateRunning);

    // Best of three runs of each, alternating.
    double bare = 1e9, engine = 1e9;
    for (int i = 0; i < 3; ++i) {
        bare = std::min(bare, BareMsPerFrame("bench.avi"));
        engine = std::min(engine, EngineMsPerFrame("bench.avi"));
    }
    std::printf("decode + conversion, 800 x 600: bare FFmpeg %.3f ms/frame, engine %.3f ms/frame, ratio %.2f\n", bare,
                engine, engine / bare);

    // Playing at speed 1: a pump every 16 ms for the movie's length and a little more.
    hv::MovieObject* m = hv::OpenMovieSprite("bench.avi", 0, 0);
    if (!m) return 1;
    double longest = 0;
    int pumps = 0;
    const auto start = Clock::now();
    while (m->state == hv::kMovieRunning && MsSince(start) < kFrames * 1000.0 / 30 + 1000) {
        const auto t = Clock::now();
        hv::MovieObjUpdate(m, m->sprite->image);
        longest = std::max(longest, MsSince(t));
        ++pumps;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(16 * pumps));
    }
    std::printf("playing %d frames at speed 1: %llu held, %llu dropped; %d pumps, longest pump %.3f ms\n", kFrames,
                static_cast<unsigned long long>(hv::MoviePlayerFramesShown(m->player)),
                static_cast<unsigned long long>(hv::MoviePlayerFramesDropped(m->player)), pumps, longest);
    hv::Sprite* s = m->sprite;
    hv::MovieObjRelease(&m);
    s->destroy(&s);
    hv::ThreadTablesShutdown();
    host::Shutdown();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return 0;
}
