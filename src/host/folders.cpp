// Known folders, after the XDG base-directory rules.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/host.h"

namespace host {
namespace {

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return home;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string StripSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string DataHomeDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (xdg && *xdg == '/') return StripSlash(xdg);
    return HomeDir() + "/.local/share";
}

std::string DocumentsDir() {
    // The same file that xdg-user-dir reads: lines like XDG_DOCUMENTS_DIR="$HOME/Documents".
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = (config && *config == '/' ? std::string(config) : HomeDir() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        size_t end = value.find('"');
        if (end == std::string::npos) break;
        value.resize(end);
        if (value.compare(0, 5, "$HOME") == 0) value = HomeDir() + value.substr(5);
        if (!value.empty() && value[0] == '/') return StripSlash(value);
        break;
    }
    return HomeDir() + "/Documents";
}

}  // namespace host
