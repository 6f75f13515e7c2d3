/*
 * Starts the engine binary in a forked child, reads its two output streams through pipes and turns
 * the way it ended into one number. The public run functions are thin fronts that differ in what
 * they pass to one shared routine: a wrapper command, a working folder, or a trigger for a signal
 * or a kill. That routine polls until both streams close or time runs out, then reaps the child.
 * The remaining helpers prepare temporary folders and input files before a run and load PNG
 * captures after it.
 */
#include "run_program.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace hv::test {

namespace {

// Two independent triggers, both off by default: text in the output sends one signal to the child
// alone, while elapsed time kills the whole group.
struct SignalAfter {
    std::string outText;  // "" never
    int signal = 0;
    int killAfterMs = -1;  // SIGKILL to the process group this long after the start; -1 never
};

RunResult Run(const std::vector<std::string>& wrapper, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env, int timeoutSeconds, const SignalAfter& signalAfter = {}) {
    RunResult result;
    int outPipe[2], errPipe[2];
    // Without pipes nothing is started and the result keeps its initial exit code of -1.
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    std::string program = std::string(HALVORN_BINARY_DIR) + "/halvorn";
    std::string runtimeDir = MakeTempDir();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so a time-out ends a wrapper's children too
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // Each run holds its own single-instance lock, so tests running side by side never meet as "the game is
        // already running"; a test that wants two runs to meet passes the same XDG_RUNTIME_DIR to both.
        if (!runtimeDir.empty()) setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        // This comes after the default above, so a caller's XDG_RUNTIME_DIR wins. putenv keeps the
        // pointer itself, and the strings stay alive in the child until exec.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        // Wrapper {"xvfb-run", "-a"} with args {"--headless"} becomes: xvfb-run -a <program>
        // --headless.
        std::vector<char*> argv;
        for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(program.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (wrapper.empty()) execv(program.c_str(), argv.data());
        else execvp(argv[0], argv.data());
        // Reached only when exec failed. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of the stream and the
    // loop would last until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    const auto started = std::chrono::steady_clock::now();
    auto deadline = started + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true, errOpen = true, timedOut = false, signalled = false, killed = false;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // The poll must wake at the nearer limit: 100 ms into a 60 s run with a kill at 300 ms, it
        // waits 200 ms. After the kill the loop goes on, collecting what is left in the pipes.
        if (signalAfter.killAfterMs >= 0 && !killed) {
            const int sinceStart = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count());
            if (sinceStart >= signalAfter.killAfterMs) {
                killed = true;
                kill(-pid, SIGKILL);
            } else {
                left = std::min(left, signalAfter.killAfterMs - sinceStart);
            }
        }
        if (left <= 0) {
            timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, left) <= 0) continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up may arrive without data; the read is still needed, as its 0 marks the
            // stream closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                fds[i].fd = -1;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
        // Searching all the output so far finds a text split across two reads.
        if (!signalled && !signalAfter.outText.empty() && result.out.find(signalAfter.outText) != std::string::npos) {
            signalled = true;
            kill(pid, signalAfter.signal);
        }
        if (!outOpen && !errOpen) break;
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // Reaping comes before the runtime folder is removed, so the child no longer uses it.
    waitpid(pid, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
    // The time-out is tested first, since its SIGKILL would otherwise show as 128 + 9 = 137.
    if (timedOut) result.exitCode = -2;
    else if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else result.exitCode = 128 + WTERMSIG(status);
    return result;
}

}  // namespace

RunResult RunHalvorn(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& env,
                     int timeoutSeconds) {
    return Run({}, args, cwd, env, timeoutSeconds);
}

RunResult RunHalvornUnder(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                          int timeoutSeconds) {
    return Run(wrapper, args, "", {}, timeoutSeconds);
}

RunResult RunHalvornSignalled(const std::vector<std::string>& args, const std::string& outText, int signal,
                              const std::vector<std::string>& env, int timeoutSeconds) {
    return Run({}, args, "", env, timeoutSeconds, SignalAfter{outText, signal});
}

RunResult RunHalvornKilledAfter(const std::vector<std::string>& args, int killAfterMs,
                                const std::vector<std::string>& env, int timeoutSeconds) {
    return Run({}, args, "", env, timeoutSeconds, SignalAfter{"", 0, killAfterMs});
}

// mkdtemp fills in the X's in place, hence the writable array. Returns "" on failure; removing the
// folder is left to the caller.
std::string MakeTempDir() {
    char tmpl[] = "/tmp/halvorn-app-XXXXXX";
    return mkdtemp(tmpl) ? std::string(tmpl) : std::string();
}

// Creates the folders before the last slash, and writes nothing if that fails. Binary mode keeps
// line ends and non-ASCII bytes exactly as given.
void WriteFile(const std::string& path, const std::string& content) {
    std::string dir = path.substr(0, path.find_last_of('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return;
    std::ofstream(path, std::ios::binary) << content;
}

// The right and bottom edges are excluded: (0, 0, 10, 2) tests 20 pixels. Nothing is clipped, so
// the rectangle must lie inside the picture.
int Picture::WhiteIn(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += White(x, y);
    return n;
}

Picture ReadPng(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    // Set between the two read calls, this makes libpng convert to three bytes a pixel, so 800 x
    // 600 needs 1,440,000 bytes. The row stride of 0 below packs rows without gaps, as Picture::At
    // expects.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return p;
    p.width = int(image.width);
    p.height = int(image.height);
    p.rgb = std::move(pixels);
    return p;
}

}  // namespace hv::test
