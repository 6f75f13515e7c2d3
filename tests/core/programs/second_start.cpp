// A second start of the engine, for the single-instance test: runs the engine in the game folder named by its
// argument on the headless host and exits with the engine's exit code (1 when another instance holds the lock).
#include <cstdio>

#include "core/startup.h"
#include "host/host.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: core_second_start GAME_DIR\n");
        return 2;
    }
    if (!host::ChangeDirectory(argv[1])) return 2;
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = true;
    if (!host::Init(options)) return 2;
    const int code = hv::EngineMain(hv::EngineOptions{});
    host::Shutdown();
    return code;
}
