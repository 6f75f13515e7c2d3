// The single-instance lock per user: a locked file, and a socket on which a second start asks the first to raise
// its window.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/host.h"

namespace host {
namespace {

std::mutex g_mutex;
int g_lockFd = -1;
int g_listenFd = -1;
int g_stopPipe[2] = {-1, -1};
// The listener blocks in poll(), outside the host's waits, so it is a plain thread rather than a host thread (the
// virtual clock would count it as running). It is held by pointer: no thread lives in a static object, whose
// destructor would abort the process if an exit() came while the thread still runs.
std::thread* g_listener = nullptr;
std::string g_socketPath;

std::string RuntimeDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir == '/') return dir;
    return "/tmp";
}

std::string SafeName(const char* name) {
    std::string out;
    for (const char* p = name; *p && out.size() < 64; ++p) {
        char c = *p;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out.push_back(ok ? c : '_');
    }
    return out.empty() ? "instance" : out;
}

bool FillAddress(sockaddr_un* addr, const std::string& path) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A second start writes its request right after it connects.
constexpr int kRequestWaitMs = 200;

void Listen() {
    for (;;) {
        pollfd fds[2] = {{g_listenFd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            int c = accept(g_listenFd, nullptr, nullptr);
            if (c < 0) continue;
            // A client that connects and says nothing is given up after a moment, and never keeps the stop request
            // from being seen.
            pollfd request[2] = {{c, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
            const int ready = poll(request, 2, kRequestWaitMs);
            char buf[16];
            const ssize_t n = ready > 0 && request[0].revents ? recv(c, buf, sizeof buf, MSG_DONTWAIT) : -1;
            close(c);
            if (n >= 5 && std::memcmp(buf, "raise", 5) == 0) PostMain(kMsgRaise);
            if (ready > 0 && request[1].revents) return;
        }
    }
}

void AskOtherToRaise(const std::string& socketPath) {
    sockaddr_un addr;
    if (!FillAddress(&addr, socketPath)) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ssize_t ignored = write(fd, "raise", 5);
        (void)ignored;
    }
    close(fd);
}

}  // namespace

int InstanceLockAcquire(const char* name) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_lockFd >= 0) return 1;
    std::string base = RuntimeDir() + "/halvorn-" + SafeName(name ? name : "") + "-" + std::to_string(getuid());
    std::string lockPath = base + ".lock";
    std::string socketPath = base + ".sock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        AskOtherToRaise(socketPath);
        return 0;
    }
    g_lockFd = fd;
    // Holding the lock makes any socket file left by a crashed run ours to replace.
    unlink(socketPath.c_str());
    sockaddr_un addr;
    int s = FillAddress(&addr, socketPath) ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 4) == 0 &&
        pipe2(g_stopPipe, O_CLOEXEC) == 0) {
        g_listenFd = s;
        g_socketPath = socketPath;
        g_listener = new std::thread(Listen);
    } else if (s >= 0) {
        close(s);  // the lock still holds; only the raise request is lost
    }
    return 1;
}

void InstanceLockRelease() {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_listener) {
        ssize_t ignored = write(g_stopPipe[1], "x", 1);
        (void)ignored;
        g_listener->join();
        delete g_listener;
        g_listener = nullptr;
    }
    if (g_listenFd >= 0) {
        close(g_listenFd);
        unlink(g_socketPath.c_str());
        g_listenFd = -1;
    }
    for (int& p : g_stopPipe) {
        if (p >= 0) close(p);
        p = -1;
    }
    if (g_lockFd >= 0) {
        close(g_lockFd);
        g_lockFd = -1;
    }
}

}  // namespace host
