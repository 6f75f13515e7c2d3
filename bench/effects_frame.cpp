// Frame cost of every screen effect and colour filter on a full-screen 800 x 600 node: one frame's update and draw
// (UpdateAllNodes + DrawFrame under the scene lock) with the whole screen redrawn, over a picture background. The
// particles run as eight Drop nodes (2,048 drops) and a Rain node. The clock is the host's virtual one, moved on by
// 48 ms between frames so that every paced effect steps in every measured frame; the times are real.
// Goal: every effect and filter under 4 ms a frame, the particles under 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 60;

bool Setup() {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = true;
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
    hv::SetRunState(hv::kRunStateRunning);
    return hv::StartRenderThread() == 1;
}

// An opaque 800 x 600 picture whose bytes follow the column and row.
hv::Sprite* Picture(bool alpha) {
    hv::Sprite* sprite = hv::SpriteNewSurface(800, 600, 0, 255);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            sprite->image->rows[y][x] = (alpha ? static_cast<uint32_t>((x + y) & 255) << 24 : 0xFF000000u) |
                                        ((x ^ y) & 255) << 16 | (y & 255) << 8 | (x & 255);
    sprite->image->kind = alpha ? hv::kSurfaceKindPng : hv::kSurfaceKindOpaqueSampled;
    return sprite;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    const char* name;
    bool node;  // an effect node of its own (filters, particles), else an effect on the picture
    int first, second;
    int copies;  // effect nodes of this kind
};

// The update alone (the effects' own work, without drawing the frame) is reported beside the whole frame.
double g_updateMs = 0;

double RunCase(const Case& c) {
    hv::AddLayer(1);
    hv::SceneCreateImage("", 1, "b", "bg", Picture(false), 0, "0", "0");
    if (c.node) {
        for (int i = 0; i < c.copies; ++i) {
            const std::string path = "fx" + std::to_string(i);
            hv::SceneCreateEffect("", 1, "b", path.c_str(), 5, "0", "0", c.name, "800", "600");
        }
    } else {
        hv::SceneCreateImage("", 1, "b", "pic", Picture(true), 1, "0", "0");
        // Long enough to outlast the frames; the spiral's twist changes in every one of them.
        const int32_t ms = std::string(c.name) == "Spiral" ? 5000 : 100000;
        hv::SceneDrawEffect("pic", 1, ms, c.first, c.second, c.name, "", nullptr, 0);
    }
    hv::LockAcquire(hv::SceneLock);
    hv::SetActionsRunning(1);
    hv::LockRelease(hv::SceneLock);
    std::vector<double> ms, update;
    for (int i = 0; i < kFrames; ++i) {
        host::SleepMs(48);
        const auto t0 = Clock::now();
        hv::LockAcquire(hv::SceneLock);
        hv::DirtyRectAddScreen();
        hv::UpdateAllNodes();
        const auto t1 = Clock::now();
        hv::DrawFrame();
        hv::LockRelease(hv::SceneLock);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        update.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    hv::RemoveLayer(1);
    g_updateMs = Median(update);
    return Median(ms);
}

}  // namespace

int main() {
    if (!Setup()) {
        std::fprintf(stderr, "effects_frame: set-up failed\n");
        return 1;
    }
    const Case cases[] = {
        {"(none: the picture alone)", false, 0, 0, 0},
        {"Mosaic", false, 500, 1000, 0},
        {"LowWave", false, 200, 800, 0},
        {"SuperWave", false, 200, 800, 0},
        {"Spiral", false, 0, 1000, 0},
        {"Split", false, 1000, 500, 0},
        {"TurnOver", false, 0, 1000, 0},
        {"Ripple", false, 200, 800, 0},
        {"NegaPosi", true, 0, 0, 1},
        {"Monochrome", true, 0, 0, 1},
        {"Sepia", true, 0, 0, 1},
        {"PlorinBlue", true, 0, 0, 1},
        {"Rain", true, 0, 0, 1},
        {"LookupRain", true, 0, 0, 1},
        {"Drop", true, 0, 0, 1},
        {"Drop", true, 0, 0, 8},
    };
    // The background alone is what every frame costs anyway; the effect's share is the rest.
    double base = 0;
    bool ok = true;
    // HV_BENCH_ONLY=name runs the background and that effect alone (for a profile).
    const char* only = std::getenv("HV_BENCH_ONLY");
    for (const Case& c : cases) {
        if (only && c.node + c.first + c.second != 0 && std::string(c.name) != only) continue;
        const double ms = RunCase(c);
        if (!c.first && !c.second && !c.node) base = ms;
        const double goal = std::string(c.name) == "Drop" && c.copies > 1 ? 2.0 : 4.0;
        const bool under = ms - base < goal;
        ok = ok && under;
        std::printf("%-26s x %d %7.3f ms a frame (%7.3f over the background, update %6.3f; goal < %.0f ms) %s\n",
                    c.name, c.copies ? c.copies : 1, ms, ms - base, g_updateMs, goal, under ? "ok" : "OVER");
    }
    hv::StopRenderThread();
    return ok ? 0 : 2;
}
