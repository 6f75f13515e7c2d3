// Opening outside targets with the desktop's handler.
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "host/host.h"

extern char** environ;

namespace host {

bool OpenExternal(const char* targetSjis) {
    if (!targetSjis || !*targetSjis) return false;
    std::string target = SjisToUtf8(targetSjis);
    // The target is one argument of xdg-open; no shell ever sees it.
    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace host
