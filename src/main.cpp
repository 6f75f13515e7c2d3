// The command line, then the engine's entry point.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/wiring.h"
#include "core/startup.h"
#include "host/host.h"
#include "platform/input_file.h"

#ifndef HALVORN_DEMO_DIR
// Turns the command line into host and engine options, enters the game folder, and runs the engine
// between host::Init and host::Shutdown. Parse fills a CommandLine; main then picks the game
// folder, or the demo when none is given and the current folder holds no game. File options are
// made absolute before the folder changes. An input file, if given, supplies hooks to the engine
// and can decide the exit code.
#define HALVORN_DEMO_DIR "demo"
#endif

namespace {

// Goes to stdout for --help and to stderr after bad usage.
const char kUsage[] =
    "usage: halvorn [options] [GAME_DIR]\n"
    "Runs the game in GAME_DIR (the folder holding system/System.ini); without GAME_DIR the current folder\n"
    "when it holds a game, otherwise the bundled demo game.\n"
    "\n"
    "  --headless           no window and no sound card\n"
    "  --virtual-clock      with --headless: time advances only while every engine thread waits\n"
    "  --answer yes|no      the answer that headless message boxes give (default yes)\n"
    "  --input FILE         drive the game from FILE, one step a line\n"
    "  --audio-out FILE.wav with --headless: write the mixed sound output\n"
    "  --save-dir DIR       use DIR as the save folder\n"
    "  --fullscreen         start in full screen\n"
    "  --window             start in a window\n"
    "  --help, --version\n";

// An empty string means the option was not given.
struct CommandLine {
    host::HostOptions host;
    std::string gameDir, inputFile, saveDir;
    int screen = 0;  // 1 full screen, 2 window, 0 as the game's settings say
};

// An empty name stands for the current folder; without that the test would look in /system at the
// root.
bool HasGame(const std::string& dir) {
    std::string ini = (dir.empty() ? std::string(".") : dir) + "/system/System.ini";
    return host::IsRegularFile(ini.c_str());
}

// The bundled demo: beside the source tree the build came from, or installed next to the program.
std::string DemoDir() {
    // readlink adds no terminating zero, hence the byte kept free for it.
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        // Keeps the folder without its slash: /usr/bin/halvorn gives /usr/bin, so the second
        // candidate is /usr/bin/../share/halvorn/demo.
        dir.resize(dir.find_last_of('/'));
        for (const char* rel : {"/demo", "/../share/halvorn/demo"}) {
            if (HasGame(dir + rel)) return dir + rel;
        }
    }
    // Returned without a HasGame test; main reports it if the folder cannot be entered.
    return HALVORN_DEMO_DIR;
}

// 0 run, 1 help or version printed, 2 bad usage.
int Parse(int argc, char** argv, CommandLine* cl) {
    bool virtualClock = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not read it again. It is false when nothing follows, and a value may itself start with a
        // dash.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string answer;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 1;
        } else if (a == "--version") {
            std::printf("halvorn %s\n", HALVORN_VERSION);
            return 1;
        } else if (a == "--headless") {
            cl->host.backEnd = host::BackEndKind::Headless;
        } else if (a == "--virtual-clock") {
            virtualClock = true;
        } else if (a == "--answer") {
            if (!value(&answer) || (answer != "yes" && answer != "no")) {
                std::fprintf(stderr, "halvorn: --answer takes yes or no\n");
                return 2;
            }
            cl->host.answerYes = answer == "yes";
        } else if (a == "--input") {
            if (!value(&cl->inputFile)) return 2;
        } else if (a == "--audio-out") {
            if (!value(&cl->host.audioOut)) return 2;
        } else if (a == "--save-dir") {
            if (!value(&cl->saveDir)) return 2;
        } else if (a == "--fullscreen") {
            cl->screen = 1;
        } else if (a == "--window") {
            cl->screen = 2;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "halvorn: unknown option %s\n", a.c_str());
            return 2;
        } else if (cl->gameDir.empty()) {
            cl->gameDir = a;
        } else {
            std::fprintf(stderr, "halvorn: only one GAME_DIR may be given\n");
            return 2;
        }
    }
    // Checked after the loop, so --headless may come before or after the options that need it.
    bool headless = cl->host.backEnd == host::BackEndKind::Headless;
    if ((virtualClock || !cl->host.audioOut.empty()) && !headless) {
        std::fprintf(stderr, "halvorn: --virtual-clock and --audio-out need --headless\n");
        return 2;
    }
    cl->host.virtualClock = virtualClock;
    return 0;
}

// Paths given on the command line are relative to where the program was started, not to the game folder.
std::string Absolute(const std::string& path) {
    // Empty stays empty, so an option not given is not turned into the current folder. Started in
    // /home/u, in.txt becomes /home/u/in.txt; if getcwd fails the path is returned as given.
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

}  // namespace

// Returns 0 after help or version, 2 for bad usage, 1 when the folder or the host fails and 3 when
// the input file cannot be opened; otherwise the code comes from the run itself.
int main(int argc, char** argv) {
    CommandLine cl;
    int parsed = Parse(argc, argv, &cl);
    if (parsed == 1) return 0;
    if (parsed == 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!cl.gameDir.empty()) {
        // A folder named explicitly must hold a game; there is no fallback to the demo here.
        if (!HasGame(cl.gameDir)) {
            std::fprintf(stderr, "halvorn: %s holds no system/System.ini\n", cl.gameDir.c_str());
            return 1;
        }
    } else {
        cl.gameDir = HasGame(".") ? std::string(".") : DemoDir();
    }
    // Must come before ChangeDirectory, since Absolute uses the current folder.
    cl.inputFile = Absolute(cl.inputFile);
    cl.saveDir = Absolute(cl.saveDir);
    cl.host.audioOut = Absolute(cl.host.audioOut);
    if (!host::ChangeDirectory(host::LocalPath(cl.gameDir.c_str()).c_str())) {
        std::fprintf(stderr, "halvorn: cannot enter %s\n", cl.gameDir.c_str());
        return 1;
    }
    // Started before host::Init; both early returns below join it before leaving.
    hv::StartLibraryPreload();
    if (!host::Init(cl.host)) {
        hv::JoinLibraryPreload();
        return 1;
    }
    host::InstallQuitSignals();

    hv::WireSubsystems();
    hv::EngineOptions options;
    options.saveDir = cl.saveDir;
    options.screenMode = cl.screen;
    hv::InputFileRunner* runner = nullptr;
    if (!cl.inputFile.empty()) {
        std::string error;
        // A null runner means failure, with the reason in `error`. The host is already running by
        // now, so it is shut down before returning.
        runner = hv::InputFileOpen(cl.inputFile.c_str(), &error);
        if (!runner) {
            std::fprintf(stderr, "halvorn: %s\n", error.c_str());
            host::Shutdown();
            hv::JoinLibraryPreload();
            return 3;
        }
        options.hooks = hv::InputFileHooks(runner);
    }
    int code = hv::EngineMain(options);
    if (runner) {
        int stepCode = hv::InputFileResult(runner);
        // A nonzero result from the input file replaces the engine's code: engine 0 and steps 4
        // exit with 4, while steps 0 keeps the engine's code. It is read before the runner is
        // closed.
        if (stepCode != 0) code = stepCode;
        hv::InputFileClose(runner);
    }
    host::Shutdown();
    return code;
}
