// Scene frame benchmark: 500 nodes on the 800 x 600 frame, 50 of which move every frame.
//
// 1. The cost of one frame's update and draw (UpdateAllNodes + DrawFrame under the scene lock), 1,000 frames.
// 2. With the render thread running its paced frames, how long a script thread waits for the scene lock, sampled
//    1,000 times at random moments; the wait must stay under one frame period (16 ms).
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
#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/display_list.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 500;
constexpr int kMoving = 50;
constexpr int kFrames = 1000;

// What a move step does to a node each frame: erase the old place, move one pixel, project, mark the new place.
int MoveOnePixel(hv::SceneNode* node) {
    hv::Sprite* s = node->sprite;
    hv::InvalidateNode(node);
    s->x = (s->x + 1) % 700;
    hv::SpriteTransformProject(nullptr, s->geometry, 800, 600, s->x, s->y);
    hv::InvalidateNode(node);
    return 1;
}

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
    hv::g_renderLinks = hv::RenderLinks{hv::DisplayRenderBegin, hv::FrameEndDraw};  // as the wiring links them
    hv::RenderTablesInit();
    hv::g_renderLinks = hv::RenderLinks{hv::DisplayRenderBegin, hv::FrameEndDraw};  // as the wiring links them
    hv::SetRunState(hv::kRunStateRunning);
    if (!hv::StartRenderThread() || !hv::AddLayer(1)) return false;

    // An opaque background, then 499 planes of 48 x 48: every third with an alpha channel, so the draw order and the
    // occlusion pass have real work.
    for (int i = 0; i < kNodes; ++i) {
        bool background = i == 0;
        int w = background ? 800 : 48, h = background ? 600 : 48;
        hv::Sprite* sprite = hv::SpriteNewSurface(w, h, 0x102030u * static_cast<uint32_t>(i + 1), i % 3 ? 255 : 160);
        if (!sprite) return false;
        std::string path = "n" + std::to_string(i);
        std::string x = std::to_string(background ? 0 : (i * 37) % 740),
                    y = std::to_string(background ? 0 : (i * 53) % 540);
        if (!hv::SceneCreateImage("", 1, "bench", path.c_str(), sprite, i % 7, x.c_str(), y.c_str())) return false;
    }
    hv::LockAcquire(hv::SceneLock);
    int moving = 0;
    for (hv::DisplayListEntry* e = hv::DisplayListFirst(hv::CurrentDisplayList()); e; e = e->next) {
        if (e->node->sprite->image->imageWidth != 800 && moving < kMoving && (e->node->creationNo % 9) == 0) {
            e->node->moveSlot = MoveOnePixel;
            ++moving;
        }
    }
    hv::SetActionsRunning(1);
    hv::LockRelease(hv::SceneLock);
    std::printf("scene: %d nodes, %d moving\n", kNodes, moving);
    return moving == kMoving;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

std::vector<double> g_waits;

unsigned ScriptThread(void*) {
    unsigned seed = 12345;
    for (int i = 0; i < kFrames; ++i) {
        auto t0 = Clock::now();
        hv::LockAcquire(hv::SceneLock);
        auto t1 = Clock::now();
        hv::LockRelease(hv::SceneLock);
        g_waits.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        seed = seed * 1103515245u + 12345u;
        host::SleepMs((seed >> 16) % 17);
    }
    return 0;
}

}  // namespace

int main() {
    if (!Setup()) {
        std::fprintf(stderr, "scene_frame: set-up failed\n");
        return 1;
    }

    std::vector<double> frames;
    frames.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        auto t0 = Clock::now();
        hv::LockAcquire(hv::SceneLock);
        hv::UpdateAllNodes();
        hv::DrawFrame();
        hv::LockRelease(hv::SceneLock);
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("frame update + draw: median %.3f ms, p99 %.3f ms, worst %.3f ms\n", Percentile(frames, 0.5),
                Percentile(frames, 0.99), Percentile(frames, 1.0));

    g_waits.reserve(kFrames);
    hv::DrawSync(1);
    host::Thread* script = host::ThreadCreate(ScriptThread, nullptr, false, "bench-script");
    host::ThreadJoin(script, host::kInfinite);
    host::ThreadRelease(script, false);
    hv::DrawSync(0);
    double frameMs = hv::GetFrameMs();
    double worst = Percentile(g_waits, 1.0);
    int over = static_cast<int>(std::count_if(g_waits.begin(), g_waits.end(), [&](double w) { return w >= frameMs; }));
    std::printf(
        "script wait for the scene lock: median %.3f ms, p99 %.3f ms, worst %.3f ms, %d of %d at or over the "
        "frame period of %.0f ms: %s\n",
        Percentile(g_waits, 0.5), Percentile(g_waits, 0.99), worst, over, kFrames, frameMs,
        worst < frameMs ? "ok" : "TOO LONG");
    hv::StopRenderThread();
    return worst < frameMs ? 0 : 2;
}
