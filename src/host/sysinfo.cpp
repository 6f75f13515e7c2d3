// System information strings and the processor check.
#include <sys/utsname.h>

#include <SDL.h>

#include <fstream>
#include <string>

#include "host/host.h"

namespace host {
namespace {

// Prefix match: the first line that starts with `key` and has `separator` after it wins. A file
// that cannot be opened reads as no lines and gives an empty string, like a missing key.
std::string ReadKey(const char* file, const std::string& key, char separator) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        size_t at = line.find(separator, key.size());
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + 1);
        // Strips blanks and quotes at both ends, so a line PRETTY_NAME="Foo 1" yields Foo 1.
        size_t first = value.find_first_not_of(" \t\"");
        size_t last = value.find_last_not_of(" \t\"");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return {};
}

}  // namespace

SystemInfoStrings GetSystemInfo() {
    SystemInfoStrings info;
    std::string os = ReadKey("/etc/os-release", "PRETTY_NAME", '=');
    utsname u;
    if (uname(&u) == 0) {
        std::string kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
        // Either source may fail alone; the plain "Linux" below remains only when both do.
        os = os.empty() ? kernel : os + " (" + kernel + ")";
    }
    info.os = os.empty() ? "Linux" : os;
    info.processor = ReadKey("/proc/cpuinfo", "model name", ':');
    if (info.processor.empty()) info.processor = "unknown processor";
    std::string mem = ReadKey("/proc/meminfo", "MemTotal", ':');
    // strtol stops at the unit after the digits: "16384000 kB" gives 16384000, shown as 16000MB.
    long kb = mem.empty() ? 0 : std::strtol(mem.c_str(), nullptr, 10);
    info.memory = std::to_string(kb / 1024) + "MB RAM";
    // Null also under the SDL back-end while no video driver is initialised, which then reads as
    // headless.
    const char* driver = Options().backEnd == BackEndKind::Sdl ? SDL_GetCurrentVideoDriver() : nullptr;
    info.adapter = driver ? std::string("SDL video driver ") + driver : std::string("no display (headless)");
    SDL_version v;
    // Reports the SDL library linked at run time, not the headers compiled against.
    SDL_GetVersion(&v);
    info.graphicsApi = "SDL " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    return info;
}

bool CpuHasMmxAndSse() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("mmx") && __builtin_cpu_supports("sse");
#else
    return true;  // the engine's fast paths have portable fallbacks elsewhere
#endif
}

}  // namespace host
