// The bundled demo run by the engine inside this program, for tools/demo_speed.py.
//
//   bench_demo_run DEMO_DIR --first-frame     in a window: writes "first-frame MS" (ms since main) as soon as the
//                                             present of the first frame has returned, and ends
//   bench_demo_run DEMO_DIR --seconds N       headless on the real clock, clicking every 2.5 s to go through the
//                                             story: frame statistics and the peak resident memory after N seconds
//
// Frame statistics, the first frame left out: the frame time (the frame target taken until the present back-end
// has presented it: the draw of the frame and its present) as median, 99th percentile and maximum, and the number of
// frames above 16.7 ms; and the intervals between presented frames that follow each other within 100 ms (a frame is
// presented only when something changed, so longer gaps are still stretches), with the number above two frame
// periods: a frame dropped, or a period in which nothing changed, such as between two letters of slow text.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/wiring.h"
#include "core/engine_state.h"
#include "core/startup.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/display.h"
#include "platform/input_file.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_start;
double SinceStart() { return std::chrono::duration<double, std::milli>(Clock::now() - g_start).count(); }

// Stamps around the present back-end's routines. Filled by the render thread only; read after the engine ended.
void (*g_present)() = nullptr;
void (*g_getTarget)(int32_t*, int32_t*, uint32_t**) = nullptr;
double g_drawStart = 0;
double g_lastPresent = -1;
std::vector<double> g_draws, g_intervals;
std::atomic<int> g_presents{0};

void TimedGetTarget(int32_t* w, int32_t* h, uint32_t** pixels) {
    g_drawStart = SinceStart();
    g_getTarget(w, h, pixels);
}

void TimedPresent() {
    g_present();
    const double now = SinceStart();
    if (g_presents.load() > 0) {
        g_draws.push_back(now - g_drawStart);
        if (g_lastPresent >= 0) g_intervals.push_back(now - g_lastPresent);
    }
    g_lastPresent = now;
    g_presents.fetch_add(1);
}

struct Run {
    bool firstFrameOnly = false;
    double seconds = 60;
    hv::InputFileRunner* clicks = nullptr;
    bool wrapped = false;
    bool reported = false;
    std::atomic<bool> frameSeen{false}, stopWatching{false};
};

// --first-frame: the line is written by a thread of its own as soon as the host's present of a frame has returned,
// as the empty window writes it after its present. Any frame counts, also one of the opening movie, which the movie
// player presents itself. (The main loop's poll sees a frame only after the pump that presented it, which may
// present the next one first.)
void WatchFirstFrame(Run* run) {
    while (!run->stopWatching.load()) {
        if (host::FramePresented()) {
            std::printf("first-frame %.2f\n", SinceStart());
            std::fflush(stdout);
            run->frameSeen.store(true);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

uint32_t Poll(void* user) {
    Run* run = static_cast<Run*>(user);
    // The display is made during the start-up chain, before the render thread draws its first frame.
    if (!run->wrapped && hv::g_display.backEnd.present && hv::g_display.backEnd.getTarget) {
        g_present = hv::g_display.backEnd.present;
        g_getTarget = hv::g_display.backEnd.getTarget;
        hv::g_display.backEnd.getTarget = TimedGetTarget;
        hv::g_display.backEnd.present = TimedPresent;
        run->wrapped = true;
    }
    if (run->firstFrameOnly) {
        if (!run->reported && run->frameSeen.load()) {
            run->reported = true;
            hv::EngineRequestQuit();
        }
        return 1;
    }
    if (SinceStart() >= run->seconds * 1000) {
        hv::EngineRequestQuit();
        return host::kInfinite;
    }
    const uint32_t next = run->clicks ? hv::InputFilePoll(run->clicks) : 16;
    return std::min<uint32_t>(next, 16);
}

void Report(const char* what, std::vector<double> v, double limit) {
    if (v.empty()) {
        std::printf("%s: no frames\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    const size_t over = size_t(std::count_if(v.begin(), v.end(), [&](double x) { return x > limit; }));
    std::printf("%s: %zu frames, median %.2f ms, p99 %.2f ms, max %.2f ms, %zu over %.1f ms\n", what, v.size(),
                v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(), over, limit);
}

}  // namespace

int main(int argc, char** argv) {
    g_start = Clock::now();
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_demo_run DEMO_DIR --first-frame | --seconds N\n");
        return 2;
    }
    Run run;
    host::HostOptions options;
    if (std::strcmp(argv[2], "--first-frame") == 0) {
        run.firstFrameOnly = true;
    } else if (std::strcmp(argv[2], "--seconds") == 0 && argc > 3) {
        run.seconds = std::atof(argv[3]);
        options.backEnd = host::BackEndKind::Headless;
    } else {
        std::fprintf(stderr, "bench_demo_run: unknown mode %s\n", argv[2]);
        return 2;
    }
    // The save folder inside a fresh folder of its own, as a player's is, with a name in lower case as the engine
    // writes it: a name missing from a crowded /tmp has the engine read all of /tmp looking for it in another case.
    std::string folder;
    for (int n = 0; folder.empty(); ++n) {
        std::string name = "/tmp/halvorn-bench-" + std::to_string(getpid()) + "-" + std::to_string(n);
        if (mkdir(name.c_str(), 0700) == 0) folder = name;
        else if (errno != EEXIST || n > 100) {
            std::fprintf(stderr, "bench_demo_run: cannot make a folder in /tmp\n");
            return 1;
        }
    }
    const std::string saveDir = folder + "/save";
    if (!host::ChangeDirectory(host::LocalPath(argv[1]).c_str())) {
        std::fprintf(stderr, "bench_demo_run: cannot enter %s\n", argv[1]);
        return 1;
    }
    hv::StartLibraryPreload();
    if (!host::Init(options)) {
        hv::JoinLibraryPreload();
        return 1;
    }
    hv::WireSubsystems();
    if (!run.firstFrameOnly) {
        // A click every 2.5 s turns the pages, so the minute covers the title, the story and its effects.
        std::string steps;
        for (int i = 0; i * 2.5 < run.seconds + 5; ++i) steps += "wait 2500\nclick 400 300\n";
        const std::string path = saveDir + "-clicks.in";
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(steps.c_str(), f);
            std::fclose(f);
        }
        std::string error;
        run.clicks = hv::InputFileOpen(path.c_str(), &error);
        std::remove(path.c_str());
        if (!run.clicks) std::fprintf(stderr, "bench_demo_run: %s\n", error.c_str());
    }
    hv::EngineOptions engine;
    engine.saveDir = saveDir;
    engine.screenMode = run.firstFrameOnly ? 2 : 0;
    engine.hooks = hv::MainLoopHooks{Poll, &run};
    std::thread watcher;
    if (run.firstFrameOnly) watcher = std::thread(WatchFirstFrame, &run);
    const int code = hv::EngineMain(engine);
    run.stopWatching.store(true);
    if (watcher.joinable()) watcher.join();
    if (run.clicks) hv::InputFileClose(run.clicks);
    host::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!run.firstFrameOnly) {
        Report("frame time", g_draws, 16.7);
        std::vector<double> moving;
        for (double v : g_intervals)
            if (v < 100) moving.push_back(v);
        Report("intervals between presents", moving, 33.4);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-rss-kb %ld\n", usage.ru_maxrss);
    return code;
}
