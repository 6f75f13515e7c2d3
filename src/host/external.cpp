// Opening outside targets with the desktop's handler.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "host/host.h"

// Launches child processes with this process's environment and finds the folder of the running
// executable. Both launchers convert their Shift-JIS arguments first and return without waiting,
// so true means the child was started, not that it succeeded.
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
    // Waiting on a detached thread reaps the child, which would otherwise stay a zombie, without
    // blocking the caller.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

std::string ProgramFolder() {
    char exe[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    std::string path(exe);
    const size_t slash = path.rfind('/');
    // The slash stays: "/opt/game/bin" gives "/opt/game/".
    return slash == std::string::npos ? std::string() : Utf8ToSjis(path.substr(0, slash + 1));
}

bool StartProgram(const char* fileSjis, const char* directorySjis) {
    if (!fileSjis || !*fileSjis || !directorySjis) return false;
    std::string file = LocalPath(fileSjis), directory = LocalPath(directorySjis);
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(file.c_str(), X_OK) != 0) return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // An empty directory adds no action, so the child inherits the current one.
    bool ok = directory.empty() || posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0;
    char* argv[] = {file.data(), nullptr};
    pid_t pid = 0;
    ok = ok && posix_spawn(&pid, file.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace host
