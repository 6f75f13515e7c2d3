// Animator benchmark: 1,000 image nodes of 64 x 64 on the 800 x 600 frame, each with a move, a fade, a rotation and a
// zoom running; the cost of one frame's update and draw (UpdateAllNodes + DrawFrame under the scene lock) over 1,000
// frames. Goal: median at most 8 ms, worst under one frame at 60 fps (16.7 ms).
//
// The frames run on an engine thread of their own, as the render thread runs them (the main thread's handlers take
// the scene lock for each change of the dirty rectangle; the render thread holds it for the whole frame).
//
// Two scenes, each in a process of its own: "filled" (every node a one-colour image, as CreateColor makes them) and
// "pictures" (every node its own picture of varied pixels, a third of them with alpha, as loaded images are). An
// argument runs that scene alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/display_list.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 1000;
constexpr int kFrames = 1000;
// Every animation changes its node in every frame: 4 s for 400 pixels, the whole opacity range, a full turn and a
// doubling. An animation that has ended is started again (toward the other side) between two timed frames.
constexpr int32_t kDurationMs = 4000;

// Starts the four animations of node i, the round-th time.
bool StartAnimations(int i, int round) {
    std::string path = "n" + std::to_string(i);
    const bool back = round % 2;
    std::string tx = std::to_string((i * 37 + (back ? 0 : 400)) % 736), ty = std::to_string((i * 53) % 536);
    return hv::SceneMove(path.c_str(), 1, kDurationMs, tx.c_str(), ty.c_str(), "0", "", "", nullptr) &&
           hv::SceneFade(path.c_str(), 1, kDurationMs, back ? "1000" : "0", "", "", nullptr) &&
           hv::SceneRotate(path.c_str(), 1, kDurationMs, "0", "0", back ? "0" : "360", "", "", nullptr) &&
           hv::SceneZoom(path.c_str(), 1, kDurationMs, back ? "1000" : "2000", back ? "1000" : "500", "", "", nullptr);
}

std::vector<int> g_rounds(kNodes, 0);

// Starts again the animations of the nodes whose move has ended, under the scene lock as a script thread does;
// returns how many.
int RestartEnded() {
    hv::LockAcquire(hv::SceneLock);
    std::vector<int> ended;
    for (hv::DisplayListEntry* e = hv::DisplayListFirst(hv::CurrentDisplayList()); e; e = e->next) {
        if (e->node->moveSlot == hv::NodeStateIdle) ended.push_back(std::atoi(e->node->name + 1));
    }
    for (int i : ended) StartAnimations(i, ++g_rounds[static_cast<size_t>(i)]);
    if (!ended.empty()) hv::SetActionsRunning(1);
    hv::LockRelease(hv::SceneLock);
    return static_cast<int>(ended.size());
}

// Gives node i's image pixels of its own: a gradient over its colour, the alpha kept.
void Paint(hv::Surface* image, int i) {
    for (int32_t r = 0; r < image->bufferHeight; ++r) {
        for (int32_t c = 0; c < image->bufferWidth; ++c) {
            uint32_t& px = image->rows[r][c];
            const auto shade = static_cast<uint32_t>(r * 3 + c * 5 + i);
            px = (px & 0xFF000000u) | ((px + shade * 0x010203u) & 0x00FFFFFFu);
        }
    }
    image->kind = (image->kind & hv::kSurfaceKindAlphaBit) ? hv::kSurfaceKindPng : hv::kSurfaceKindJpeg;
}

bool Setup(bool pictures) {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    if (!host::Init(options)) return false;
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    if (!hv::ThreadTablesInit()) return false;
    hv::g_engine.QuitEvent = host::EventCreate(true, false);
    hv::g_engine.RunStateEvent = host::EventCreate(true, false);
    hv::g_engine.SkipEvent = host::EventCreate(true, false);
    hv::g_engine.SystemVarsEvent = host::EventCreate(true, false);
    hv::g_engine.initialised = 1;
    if (!hv::WindowsInit() || !hv::DisplayInit()) return false;
    hv::RenderTablesInit();
    hv::g_renderLinks = hv::RenderLinks{hv::DisplayRenderBegin, hv::FrameEndDraw};  // as the wiring links them
    hv::SetRunState(hv::kRunStateRunning);
    if (!hv::StartRenderThread() || !hv::AddLayer(1)) return false;

    for (int i = 0; i < kNodes; ++i) {
        hv::Sprite* sprite = hv::SpriteNewSurface(64, 64, 0x102030u * static_cast<uint32_t>(i + 1), i % 3 ? 255 : 160);
        if (!sprite) return false;
        if (pictures) Paint(sprite->image, i);
        std::string path = "n" + std::to_string(i);
        std::string x = std::to_string((i * 37) % 736), y = std::to_string((i * 53) % 536);
        if (!hv::SceneCreateImage("", 1, "bench", path.c_str(), sprite, i % 7, x.c_str(), y.c_str())) return false;
        if (!StartAnimations(i, 0)) return false;
    }
    hv::LockAcquire(hv::SceneLock);
    hv::SetActionsRunning(1);
    hv::ResetActionClocks();
    int running = 0;
    for (hv::DisplayListEntry* e = hv::DisplayListFirst(hv::CurrentDisplayList()); e; e = e->next) {
        hv::SceneNode* n = e->node;
        running += n->moveSlot == hv::MoveStep && n->fadeSlot == hv::FadeStep && n->rotateSlot == hv::RotateStep &&
                   n->zoomSlot == hv::ZoomStep;
    }
    hv::LockRelease(hv::SceneLock);
    std::printf("scene: %d nodes of 64 x 64, %d with a move, fade, rotation and zoom running\n", kNodes, running);
    return running == kNodes;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

struct Timings {
    std::vector<double> update, frames;
    int restarts = 0;
};

// The frames, timed; run on an engine thread.
unsigned RunFrames(void* argument) {
    Timings& t = *static_cast<Timings*>(argument);
    std::vector<double>& update = t.update;
    std::vector<double>& frames = t.frames;
    int& restarts = t.restarts;
    update.reserve(kFrames);
    frames.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        restarts += RestartEnded();
        // A frame's time passes between frames as in the render thread, so each step has a frame to advance.
        host::SleepMs(16);
        auto t0 = Clock::now();
        hv::LockAcquire(hv::SceneLock);
        hv::UpdateAllNodes();
        auto t1 = Clock::now();
        hv::DrawFrame();
        hv::LockRelease(hv::SceneLock);
        auto t2 = Clock::now();
        update.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        frames.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    }
    return 0;
}

}  // namespace

int RunScene(bool pictures) {
    std::printf("%s\n", pictures ? "pictures: every node its own image of varied pixels" : "filled: one-colour images");
    if (!Setup(pictures)) {
        std::fprintf(stderr, "scene_animators: set-up failed\n");
        return 1;
    }
    Timings timings;
    host::Thread* thread = host::ThreadCreate(RunFrames, &timings, false, "frames");
    if (!thread || !host::ThreadJoin(thread, host::kInfinite)) {
        std::fprintf(stderr, "scene_animators: the frames' thread failed\n");
        return 1;
    }
    host::ThreadRelease(thread);
    const std::vector<double>& update = timings.update;
    const std::vector<double>& frames = timings.frames;
    const int restarts = timings.restarts;
    const double median = Percentile(frames, 0.5), worst = Percentile(frames, 1.0);
    std::printf("%d animation sets started again between frames\n", restarts);
    std::printf("update alone: median %.3f ms, worst %.3f ms\n", Percentile(update, 0.5), Percentile(update, 1.0));
    std::printf("frame update + draw: median %.3f ms, p99 %.3f ms, worst %.3f ms: %s\n", median,
                Percentile(frames, 0.99), worst, median <= 8.0 && worst < 16.7 ? "ok" : "TOO SLOW");
    hv::StopRenderThread();
    return median <= 8.0 && worst < 16.7 ? 0 : 2;
}

int main(int argc, char** argv) {
    const char* scenes[] = {"filled", "pictures"};
    if (argc > 1) {
        for (const char* scene : scenes) {
            if (std::strcmp(argv[1], scene) == 0) return RunScene(scene == scenes[1]);
        }
        std::fprintf(stderr, "scene_animators: no scene \"%s\" (filled, pictures)\n", argv[1]);
        return 1;
    }
    int status = 0;
    for (const char* scene : scenes) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            const int code = RunScene(scene == scenes[1]);
            std::fflush(stdout);
            _exit(code);
        }
        int code = 0;
        if (waitpid(child, &code, 0) != child || !WIFEXITED(code)) return 1;
        status = std::max(status, WEXITSTATUS(code));
        std::printf("\n");
    }
    return status;
}
