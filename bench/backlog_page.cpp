// Backlog benchmark: 10,000 lines of mixed kana and kanji at the default font, drawn into the frame.
//
// 1. Opening the view: the view attached and its first page drawn (the newest page). Taken cold once (no glyph of
//    the page rendered before, the default font in use as a game's text windows leave it) and then warm; goal under
//    2 ms each.
// 2. Moving one page: a page-older step and the drawing of the new page, over the whole buffer from the newest page
//    to the oldest, each page's glyphs fetched again; goal under 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "render/frame_target.h"
#include "render/sprite.h"
#include "text/backlog.h"
#include "text/font.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Lines of 12 to 36 characters (so most wrap once), from 90 kana and kanji, each ended by a break.
void FillBacklog(int lines) {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x829F; c <= 0x82F1; ++c) codes.push_back(c);  // hiragana
    for (uint32_t c : {0x8ABFu, 0x8E9Au, 0x93FAu, 0x967Bu, 0x8CEAu, 0x95B6u, 0x8F91u, 0x906Cu, 0x8E9Eu, 0x8AD4u})
        codes.push_back(c);
    uint32_t seed = 12345;
    int made = 0;
    while (hv::BacklogLineCount() < lines) {
        const int length = 12 + static_cast<int>((seed >> 16) % 25);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            hv::BacklogAppend(codes[(seed >> 16) % codes.size()], nullptr);
        }
        hv::BacklogAppend('\n', nullptr);
        ++made;
    }
    (void)made;
}

double DrawOnce() {
    hv::DirtyRectAdd(hv::kBacklogPageX, hv::kBacklogPageY, hv::kBacklogPageW, hv::kBacklogPageH);
    const auto t0 = Clock::now();
    hv::BacklogRenderPage();
    return Ms(Clock::now() - t0);
}

}  // namespace

int main() {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    if (!host::Init(options)) return 1;
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    if (!hv::ThreadTablesInit()) return 1;
    hv::g_engine.initialised = 1;
    if (!hv::WindowsInit() || !hv::DisplayInit() || !hv::InputEventsInit()) return 1;
    hv::g_renderLinks = hv::RenderLinks{hv::DisplayRenderBegin, hv::FrameEndDraw};
    hv::SetRunState(hv::kRunStateRunning);
    hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
    hv::GlyphCacheInit();
    if (!hv::BacklogInitFromText("")) return 1;
    FillBacklog(10000);
    std::printf("backlog: %d lines in %d cells\n", hv::BacklogLineCount(), hv::Backlog()->writePos);

    // 1. Opening.
    auto open = [] {
        const auto t0 = Clock::now();
        hv::BacklogAttachView();
        hv::DirtyRectAdd(hv::kBacklogPageX, hv::kBacklogPageY, hv::kBacklogPageW, hv::kBacklogPageH);
        hv::BacklogRenderPage();
        return Ms(Clock::now() - t0);
    };
    // A game has shown text before its backlog opens: the default font is in use, no glyph of the page is rendered.
    hv::TextStyle inUse;
    if (!hv::FontCreateDefault(&inUse)) return 1;
    const double cold = open();
    hv::BacklogDetachView();
    std::vector<double> warm;
    for (int i = 0; i < 200; ++i) {
        warm.push_back(open());
        hv::BacklogDetachView();
    }
    std::printf("open the view: cold %.3f ms, warm median %.3f ms, worst %.3f ms (goal < 2 ms)\n", cold, Median(warm),
                Worst(warm));

    // 2. Moving one page, newest to oldest.
    hv::BacklogAttachView();
    DrawOnce();
    std::vector<double> moves;
    const auto t0 = Clock::now();
    int pages = 0;
    for (;;) {
        const auto m0 = Clock::now();
        if (!hv::BacklogPageOlder(nullptr)) break;
        hv::DirtyRectAdd(hv::kBacklogPageX, hv::kBacklogPageY, hv::kBacklogPageW, hv::kBacklogPageH);
        hv::BacklogRenderPage();
        moves.push_back(Ms(Clock::now() - m0));
        ++pages;
    }
    std::printf("move one page: %d pages in %.1f ms, median %.3f ms, worst %.3f ms (goal < 2 ms)\n", pages,
                Ms(Clock::now() - t0), Median(moves), Worst(moves));
    std::printf("oldest page drawn again (not dirty): %.3f ms\n", DrawOnce());
    hv::BacklogDetachView();
    hv::BacklogFree();
    hv::FontRelease(&inUse);
    return 0;
}
