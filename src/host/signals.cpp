// Termination signals become a quit request on the main queue, so the engine ends through its normal shutdown.
//
// The handler only writes one byte to a pipe (async-signal-safe); a watcher thread of its own, outside the virtual
// clock's count, reads it and posts kMsgQuit.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "host/detail.h"
#include "host/host.h"

namespace host {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kQuitByte = 'q';
constexpr char kStopByte = 's';

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
std::thread* g_watcher = nullptr;

void OnSignal(int) {
    const int saved = errno;
    const char byte = kQuitByte;
    if (write(g_pipe[1], &byte, 1) < 0) {
        // Nothing to do in a signal handler; the pipe is only full when a quit is already on its way.
    }
    errno = saved;
}

void Watch() {
    for (;;) {
        char byte = 0;
        const ssize_t n = read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte != kQuitByte) return;
        PostMain(kMsgQuit);
    }
}

}  // namespace

bool InstallQuitSignals() {
    if (g_watcher) return true;
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    g_watcher = new std::thread(Watch);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // The first signal asks for the quit; a second one, while the shutdown runs, ends the process at once.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
    return true;
}

namespace detail {

void RemoveQuitSignals() {
    if (!g_watcher) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    const char byte = kStopByte;
    if (write(g_pipe[1], &byte, 1) == 1) g_watcher->join();
    else g_watcher->detach();
    delete g_watcher;
    g_watcher = nullptr;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace detail
}  // namespace host
