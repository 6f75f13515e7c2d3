// The program loses its display: another X client destroys the game's window, or the X server ends. Either way the
// engine ends as after a quit (exit code 0, the global variables written) with one line on standard error, never an
// abort.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "run_program.h"

// Xlib's macros (None, Bool, Status) would clash with the test framework's names: it comes last.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

// A private X server of our own, so the test can end it.
struct PrivateXServer {
    pid_t pid = -1;
    std::string display;

    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = 0, got;
        while (n < static_cast<ssize_t>(sizeof buf) - 1 && (got = read(fds[0], buf + n, sizeof buf - 1 - n)) > 0) {
            n += got;
            if (buf[n - 1] == '\n') break;
        }
        close(fds[0]);
        if (n <= 1) return false;
        display = ":" + std::string(buf, static_cast<size_t>(n - 1));
        return true;
    }

    // Asked to end, then made to if it has not within five seconds.
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int waited = 0; waitpid(pid, nullptr, WNOHANG) == 0; waited += 20) {
            if (waited >= 5000) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
    }

    ~PrivateXServer() { Stop(); }
};

// The game's window: the one viewable top-level window of the size of the game's picture.
Window FindGameWindow(Display* d) {
    for (int tries = 0; tries < 300; ++tries) {
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(d, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == 800 &&
                    a.height == 600)
                    found = children[i];
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// A game that adds 7 to a global variable at every start, then waits.
std::string MakeGame(const std::string& dir) {
    // [スクリプト] start=start.txt
    hv::test::WriteFile(dir + "/game/system/System.ini",
                        "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n");
    hv::test::WriteFile(dir + "/game/start.txt", "\nchapter main {\n#g = #g + 7;\n}\n");
    hv::test::WriteFile(dir + "/quit.in", "idle\nprint #g\nquit\n");
    return dir + "/game";
}

int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

enum class Loss { WindowDestroyed, ServerEnded };

void RunAndLoseDisplay(Loss loss) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server;
    ASSERT_TRUE(server.Start());
    const std::string dir = hv::test::MakeTempDir();
    const std::string game = MakeGame(dir);
    hv::test::RunResult result;
    const std::string displayVar = "DISPLAY=" + server.display;
    std::thread running([&] {
        result = hv::test::RunHalvorn({"--window", "--save-dir", dir + "/save", game}, "",
                                      {displayVar, "ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"}, 60);
    });
    Display* d = XOpenDisplay(server.display.c_str());
    ASSERT_NE(d, nullptr);
    // A window can go between the listing and a question about it; Xlib's default handler would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The game's first window may be replaced while its renderer is made: it is looked for once the game has been
    // drawing a while, so the loss meets a running engine and its final window.
    Window w = FindGameWindow(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (w) w = FindGameWindow(d);
    if (loss == Loss::WindowDestroyed) {
        if (w) XDestroyWindow(d, w);
        XSync(d, False);
    } else {
        XCloseDisplay(d);
        d = nullptr;
        server.Stop();
    }
    running.join();
    if (d) XCloseDisplay(d);
    ASSERT_NE(w, 0u) << "the game's window never showed:\n" << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("halvorn: the display was lost"), std::string::npos) << result.err;
    EXPECT_EQ(CountLines(result.err), 1) << result.err;
    // The globals the game stored before the loss are there for the next run.
    hv::test::RunResult next = hv::test::RunHalvorn(
        {"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", dir + "/quit.in", game});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.out, "#g=14\n");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(DisplayLost, WindowDestroyedByAnotherClientEndsTheGame) { RunAndLoseDisplay(Loss::WindowDestroyed); }

TEST(DisplayLost, XServerEndingEndsTheGame) { RunAndLoseDisplay(Loss::ServerEnded); }

}  // namespace
