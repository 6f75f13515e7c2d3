// Window movies: one movie at a time played over the whole window with its sound, blocking the script that asked for
// it; a click may offer to stop it and a close request offers to quit.
//
// The movie's player hands its frames to the window's mailbox (scaled to the 800 x 600 frame), so the headless
// capture and the window show them; its sound goes into the mixer. The main thread's questions and the playing
// thread share the record under a small lock, never held across a wait or a message box.
#include <atomic>
#include <mutex>

#include "core/engine_state.h"
#include "core/strings.h"
#include "media/movie.h"
#include "media/movie_player.h"
#include "platform/windows.h"

namespace hv {

namespace {

struct WindowMovie {
    std::mutex lock;
    int32_t state = kMovieStopped;  // 0 none or stopped, 1 running, 256 paused
    int32_t stoppable = 0;
    MoviePlayer* player = nullptr;
    host::Event* stopped = nullptr;  // set by a stop, so the playing thread wakes at once
};

WindowMovie g_movie;
std::atomic<int> g_claimed{0};

constexpr uint32_t kPollMs = 100;

bool Quitting() { return EngineQuitting(); }

int Ask(int textId) {
    return host::ShowMessageBox(StringTableText(textId), g_windows.title, host::kMbIconQuestion | host::kMbYesNo);
}

}  // namespace

int WindowMovieClaim() {
    int expected = 0;
    return g_claimed.compare_exchange_strong(expected, 1) ? 1 : 0;
}

void WindowMovieUnclaim() { g_claimed.store(0); }

int WindowMovieState() {
    std::lock_guard<std::mutex> g(g_movie.lock);
    return g_movie.state;
}

int PlayMovieInWindow(const char* name, int32_t stoppable) {
    if (!name || !*name) return 0;
    {
        std::lock_guard<std::mutex> g(g_movie.lock);
        if (g_movie.player || g_movie.state != kMovieStopped) return 0;  // one movie at a time
    }
    MoviePlayerOptions options;
    options.outWidth = 800;
    options.outHeight = 600;
    options.withAudio = true;
    options.present = true;
    MoviePlayer* player = MoviePlayerOpen(name, options);
    if (!player) return 0;
    host::Event* stopped = host::EventCreate(true, false);
    if (!stopped) {
        MoviePlayerClose(player);
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(g_movie.lock);
        g_movie.player = player;
        g_movie.stopped = stopped;
        g_movie.stoppable = stoppable;
        g_movie.state = kMovieRunning;
    }
    MoviePlayerRun(player);
    // Finished when it played to its end or was stopped (1); a broken stream or quitting ends it with 0.
    int result = 0;
    for (;;) {
        host::Waitable items[2] = {host::Waitable::Of(MoviePlayerEndEvent(player)), host::Waitable::Of(stopped)};
        host::WaitOptions wait;
        wait.predicate = Quitting;
        host::WaitAny(items, 2, kPollMs, wait);
        if (EngineQuitting()) break;
        if (WindowMovieState() == kMovieStopped) {
            result = 1;
            break;
        }
        const int end = MoviePlayerEndKind(player);
        if (end == kMovieEndComplete) {
            result = 1;
            break;
        }
        if (end == kMovieEndError) break;
    }
    {
        std::lock_guard<std::mutex> g(g_movie.lock);
        g_movie.player = nullptr;
        g_movie.stopped = nullptr;
        g_movie.state = kMovieStopped;
        g_movie.stoppable = 0;
    }
    MoviePlayerClose(player);
    host::EventDestroy(stopped);
    return result;
}

int WindowMovieStop() {
    std::lock_guard<std::mutex> g(g_movie.lock);
    if (!g_movie.player) return 0;
    MoviePlayerPause(g_movie.player);
    g_movie.state = kMovieStopped;
    host::EventSet(g_movie.stopped);
    return 1;
}

int WindowMoviePause() {
    std::lock_guard<std::mutex> g(g_movie.lock);
    if (!g_movie.player || g_movie.state == kMovieStopped) return 0;
    MoviePlayerPause(g_movie.player);
    g_movie.state = kMoviePaused;
    return 1;
}

int WindowMovieRun() {
    std::lock_guard<std::mutex> g(g_movie.lock);
    if (!g_movie.player || g_movie.state == kMovieStopped) return 0;
    MoviePlayerRun(g_movie.player);
    g_movie.state = kMovieRunning;
    return 1;
}

void AskStopMovie() {
    int32_t stoppable;
    {
        std::lock_guard<std::mutex> g(g_movie.lock);
        if (!g_movie.player) return;
        stoppable = g_movie.stoppable;
    }
    if (!stoppable && !g_engine.breakPlayMovie) return;
    if (!WindowMoviePause()) return;
    if (Ask(kStrStopMovieQuestion) == host::kAnswerYes) {
        WindowMovieStop();
    } else {
        WindowMovieRun();
    }
}

void AskQuitDuringMovie() {
    WindowMoviePause();
    if (Ask(kStrQuitQuestion) == host::kAnswerYes) {
        WindowMovieStop();
        EngineRequestQuit();
    } else {
        WindowMovieRun();
    }
}

}  // namespace hv
