// Animator benchmark: 1,000 image nodes of 64 x 64 on the 800 x 600 frame, each with a move, a fade, a rotation and a
// zoom running; the cost of one frame's update and draw (UpdateAllNodes + DrawFrame under the scene lock) over 1,000
// frames. Goal: median at most 8 ms, worst under one frame at 60 fps (16.7 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "scene/display_list.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 1000;
constexpr int kFrames = 1000;
constexpr int32_t kDurationMs = 120000;  // longer than the run: every animation is running in every frame

bool Setup() {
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
    hv::SetRunState(hv::kRunStateRunning);
    if (!hv::StartRenderThread() || !hv::AddLayer(1)) return false;

    for (int i = 0; i < kNodes; ++i) {
        hv::Sprite* sprite = hv::SpriteNewSurface(64, 64, 0x102030u * static_cast<uint32_t>(i + 1), i % 3 ? 255 : 160);
        if (!sprite) return false;
        std::string path = "n" + std::to_string(i);
        std::string x = std::to_string((i * 37) % 736), y = std::to_string((i * 53) % 536);
        if (!hv::SceneCreateImage("", 1, "bench", path.c_str(), sprite, i % 7, x.c_str(), y.c_str())) return false;
        std::string tx = std::to_string((i * 71) % 736), ty = std::to_string((i * 29) % 536);
        const char* wait = "";
        if (!hv::SceneMove(path.c_str(), 1, kDurationMs, tx.c_str(), ty.c_str(), "0", "", wait, nullptr) ||
            !hv::SceneFade(path.c_str(), 1, kDurationMs, "0", "", wait, nullptr) ||
            !hv::SceneRotate(path.c_str(), 1, kDurationMs, "0", "0", "360", "", wait, nullptr) ||
            !hv::SceneZoom(path.c_str(), 1, kDurationMs, "2000", "500", "", wait, nullptr)) {
            return false;
        }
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

}  // namespace

int main() {
    if (!Setup()) {
        std::fprintf(stderr, "scene_animators: set-up failed\n");
        return 1;
    }
    std::vector<double> update, frames;
    update.reserve(kFrames);
    frames.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Real time passes between frames as in the render thread, so each step has a frame to advance.
        host::SleepMs(2);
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
    const double median = Percentile(frames, 0.5), worst = Percentile(frames, 1.0);
    std::printf("update alone: median %.3f ms, worst %.3f ms\n", Percentile(update, 0.5), Percentile(update, 1.0));
    std::printf("frame update + draw: median %.3f ms, p99 %.3f ms, worst %.3f ms: %s\n", median,
                Percentile(frames, 0.99), worst, median <= 8.0 && worst < 16.7 ? "ok" : "TOO SLOW");
    hv::StopRenderThread();
    return median <= 8.0 && worst < 16.7 ? 0 : 2;
}
