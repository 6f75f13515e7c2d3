// Menu benchmark: 200 choice buttons (each a container with four state children and a 72 x 24 look in each) in a
// grid over the 800 x 600 frame and 4 active vertical scrollbars beside it, 1,804 nodes. Measured:
// - one mouse move as the choice loop handles it: every button's case asks its button (path look-up, hit test of the
//   usual look's pixels), the button left shows its leave look and the one entered its over look, which marks their
//   areas dirty (the scrollbars' cases ask their drag routine); goal under 0.1 ms;
// - the frame that redraws the dirty area after that move (reported, no goal here);
// - a focus move by key (SendFocusInput with Down from each button in turn, the render thread running), and a
//   scrollbar step by key (Page Down, which no button takes: it reaches the first scrollbar).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "scene/buttons.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"
#include "scene/scrollbars.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumns = 10, kRows = 20, kButtons = kColumns * kRows, kScrollbars = 4;
constexpr int kWidth = 72, kHeight = 24;
constexpr int kMoves = 4000;

int32_t g_mouseX = 0, g_mouseY = 0;
std::vector<std::string> g_paths;

int ButtonX(int i) { return 10 + (i % kColumns) * (kWidth + 6); }
int ButtonY(int i) { return 8 + (i / kColumns) * (kHeight + 5); }

bool MakeButton(int i) {
    const std::string& name = g_paths[static_cast<size_t>(i)];
    if (!hv::SceneCreateName("CreateChoice();", 1, "", name.c_str())) return false;
    const char* states[] = {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"};
    const uint32_t colours[] = {0x808080, 0xC04040, 0x40C040, 0x4040C0};
    for (int s = 0; s < 4; ++s) {
        std::string child = name + "/" + states[s];
        if (!hv::SceneCreateName("CreateChoice();", 1, "", child.c_str())) return false;
        hv::SceneHideNodes(child.c_str(), 1);
        hv::SceneSetInherit(child.c_str(), 1, 0);
        hv::Sprite* sprite = hv::SpriteNewSurface(kWidth, kHeight, colours[s], 255);
        if (!sprite) return false;
        std::string look = child + "/look", x = std::to_string(ButtonX(i)), y = std::to_string(ButtonY(i));
        if (!hv::SceneCreateImage("CreateColor();", 1, "", look.c_str(), sprite, 1, x.c_str(), y.c_str())) {
            return false;
        }
        if (s > 0) hv::SceneFade(look.c_str(), 1, 0, "0", nullptr, nullptr, nullptr);
    }
    return true;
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
    hv::RenderTablesInit();
    hv::g_renderLinks = hv::RenderLinks{hv::DisplayRenderBegin, hv::FrameEndDraw};  // as the wiring links them
    hv::InitCursorState(&hv::g_cursor);
    // The choice loop hands each case the mouse position its block recorded.
    hv::g_sceneLinks.blockMousePosition = [](const hv::ScriptBlock*, int32_t* x, int32_t* y) {
        *x = g_mouseX;
        *y = g_mouseY;
    };
    hv::SetRunState(hv::kRunStateRunning);
    if (!hv::StartRenderThread() || !hv::AddLayer(1)) return false;
    for (int i = 0; i < kButtons; ++i) g_paths.push_back("button" + std::to_string(i));
    for (int i = 0; i < kButtons; ++i) {
        if (!MakeButton(i)) return false;
    }
    for (int i = 0; i < kScrollbars; ++i) {
        hv::Sprite* thumb = hv::SpriteNewSurface(8, 20, 0xE0E0E0, 255);
        std::string name = "bar" + std::to_string(i);
        if (!thumb || !hv::SceneCreateScrollbar("CreateScrollbar();", 1, "", name.c_str(), thumb, 2, 786, 10 + i * 145,
                                                786, 130 + i * 145, 0, "VERTICAL")) {
            return false;
        }
        hv::SceneRequest(name.c_str(), 1, "Increment");  // active from now on
        g_paths.push_back(name);
    }
    // Each button's usual look has the button below as its Down neighbour.
    hv::ScopedLock lock(hv::SceneLock);
    for (int i = 0; i < kButtons; ++i) {
        hv::SceneNode* from =
            hv::FindNodeByPath(hv::LayerFirstNode(1), (g_paths[static_cast<size_t>(i)] + "/MouseUsual/look").c_str());
        hv::SceneNode* to = hv::FindNodeByPath(
            hv::LayerFirstNode(1), (g_paths[static_cast<size_t>((i + 1) % kButtons)] + "/MouseUsual/look").c_str());
        if (!from || !to) return false;
        from->focusDown = to;
    }
    return true;
}

// One pass of the choice loop: every case asks its button; the number of clicks completed.
int Pass(int pressed) {
    int clicks = 0;
    auto* block = reinterpret_cast<hv::ScriptBlock*>(&g_mouseX);  // only handed to the mouse link above
    for (const std::string& path : g_paths) clicks += hv::SceneButtonInput(1, path.c_str(), block, pressed);
    return clicks;
}

void DrainMainQueue() {
    host::MainMessage m;
    while (host::TakeMainMessage(&m, 0)) {}
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

}  // namespace

int main() {
    if (!Setup()) {
        std::fprintf(stderr, "menu_buttons: set-up failed\n");
        return 1;
    }
    std::printf("menu: %d buttons of %d x %d and %d scrollbars, %d nodes\n", kButtons, kWidth, kHeight, kScrollbars,
                kButtons * 9 + kScrollbars);
    Pass(0);  // every button takes part once, as the first pass of a select does

    // Mouse moves from the centre of one button to the next one's, and half of them within the same button.
    std::vector<double> hover, still, frames;
    for (int i = 0; i < kMoves; ++i) {
        const int b = (i / 2) % kButtons;
        g_mouseX = ButtonX(b) + kWidth / 2 + (i % 2) * 3;
        g_mouseY = ButtonY(b) + kHeight / 2;
        auto t0 = Clock::now();
        Pass(0);
        auto t1 = Clock::now();
        (i % 2 ? still : hover).push_back(Ms(t0, t1));
        hv::LockAcquire(hv::SceneLock);
        auto t2 = Clock::now();
        hv::UpdateAllNodes();
        hv::DrawFrame();
        auto t3 = Clock::now();
        hv::LockRelease(hv::SceneLock);
        frames.push_back(Ms(t2, t3));
        if (i % 64 == 0) DrainMainQueue();
    }
    const double hoverMedian = Percentile(hover, 0.5);
    std::printf("mouse move onto the next button (leave + enter looks): median %.4f ms, p99 %.4f ms, worst %.4f ms\n",
                hoverMedian, Percentile(hover, 0.99), Percentile(hover, 1.0));
    std::printf("mouse move within a button: median %.4f ms, p99 %.4f ms\n", Percentile(still, 0.5),
                Percentile(still, 0.99));
    std::printf("frame redrawing the dirty area: median %.3f ms, p99 %.3f ms\n", Percentile(frames, 0.5),
                Percentile(frames, 0.99));

    // Focus moves by key from each button in turn (the focused one), with the render thread running.
    hv::DrawSync(1);
    std::vector<double> keys;
    for (int i = 0; i < 2 * kButtons; ++i) {
        {
            hv::ScopedLock lock(hv::SceneLock);
            hv::Scene().focusedButton =
                hv::FindNodeByPath(hv::LayerFirstNode(1), g_paths[static_cast<size_t>(i % kButtons)].c_str());
        }
        auto t0 = Clock::now();
        hv::SendFocusInput(hv::kInputDown);
        auto t1 = Clock::now();
        keys.push_back(Ms(t0, t1));
        DrainMainQueue();
    }
    std::vector<double> pages;
    for (int i = 0; i < 200; ++i) {
        auto t0 = Clock::now();
        hv::SendFocusInput(i % 40 < 20 ? hv::kInputPageDown : hv::kInputPageUp);
        auto t1 = Clock::now();
        pages.push_back(Ms(t0, t1));
    }
    hv::DrawSync(0);
    std::printf("focus move by key: median %.4f ms, p99 %.4f ms, worst %.4f ms\n", Percentile(keys, 0.5),
                Percentile(keys, 0.99), Percentile(keys, 1.0));
    std::printf("scrollbar page by key: median %.4f ms, p99 %.4f ms\n", Percentile(pages, 0.5),
                Percentile(pages, 0.99));

    const bool ok = hoverMedian < 0.1;
    std::printf("goal (mouse move under 0.1 ms): %s\n", ok ? "ok" : "TOO SLOW");
    hv::StopRenderThread();
    return ok ? 0 : 2;
}
