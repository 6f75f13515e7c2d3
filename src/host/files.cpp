// Engine paths to local files: encoding, separators, case-insensitive resolution, atomic writes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"

namespace host {
namespace {

std::atomic<bool> g_failBeforeRename{false};

// Case-resolution cache: (folder, lower-cased name) -> the name on disk. Only names that were found are kept; a stale
// entry is noticed (the name no longer exists) and the folder is read again.
std::mutex g_cacheMutex;
std::unordered_map<std::string, std::string> g_caseCache;

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

// Reads a folder into the cache; returns the name that matches `lower`, or "" when none does.
std::string ScanFolder(const std::string& dir, const std::string& lower) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    std::vector<std::pair<std::string, std::string>> entries;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string key = LowerAscii(name);
        // Prefer the first name in sorted order when several differ only by case, so the choice is stable.
        if (key == lower && (found.empty() || name < found)) found = name;
        entries.emplace_back(std::move(key), std::move(name));
    }
    closedir(d);
    std::lock_guard<std::mutex> guard(g_cacheMutex);
    for (auto& [key, name] : entries) {
        auto it = g_caseCache.find(dir + '\0' + key);
        if (it == g_caseCache.end() || name < it->second) g_caseCache[dir + '\0' + key] = name;
    }
    return found;
}

std::string ResolveComponent(const std::string& dir, const std::string& name) {
    if (name == "." || name == "..") return name;
    if (Exists(Join(dir, name))) return name;
    std::string lower = LowerAscii(name);
    {
        std::lock_guard<std::mutex> guard(g_cacheMutex);
        auto it = g_caseCache.find(dir + '\0' + lower);
        if (it != g_caseCache.end() && Exists(Join(dir, it->second))) return it->second;
    }
    std::string found = ScanFolder(dir, lower);
    return found.empty() ? name : found;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Temporary folders of the atomic writer: the prefix, the writing process's id, "-", the writing thread's id.
const std::string kTempFolderPrefix = ".halvorn-tmp-";

bool AllDigits(const std::string& s) {
    return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writing process's id when `name` is exactly a name the writer makes, else 0.
long TempFolderOwner(const std::string& name) {
    if (name.compare(0, kTempFolderPrefix.size(), kTempFolderPrefix) != 0) return 0;
    const std::string rest = name.substr(kTempFolderPrefix.size());
    const size_t dash = rest.find('-');
    if (dash == std::string::npos) return 0;
    const std::string pid = rest.substr(0, dash), tid = rest.substr(dash + 1);
    if (!AllDigits(pid) || !AllDigits(tid)) return 0;
    return std::stol(pid);
}

bool ProcessAlive(long pid) {
    if (pid <= 0 || pid > 0x7FFFFFFF) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool RemoveTree(const std::string& path);

// Depth-first below `dir` (real folders only, never through a link), to a few levels: the writer's folders stand
// beside the files it replaces, at most a slot folder deep.
int SweepTemporaries(const std::string& dir, int depth) {
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
    }
    closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const long owner = TempFolderOwner(name);
        if (owner != 0) {
            // A writer that still runs owns its folder; a dead one's is a leftover (ours too: an earlier process
            // that had this id).
            if ((owner == getpid() || !ProcessAlive(owner)) && RemoveTree(path)) ++removed;
        } else if (depth > 0) {
            removed += SweepTemporaries(path, depth - 1);
        }
    }
    return removed;
}

bool RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        DIR* d = opendir(path.c_str());
        if (!d) return false;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
        }
        closedir(d);
        bool ok = true;
        for (const std::string& n : names) ok = RemoveTree(path + "/" + n) && ok;
        return rmdir(path.c_str()) == 0 && ok;
    }
    return unlink(path.c_str()) == 0;
}

}  // namespace

std::string LocalPath(const char* enginePath) {
    if (!enginePath) return {};
    // Convert first: a Shift-JIS trail byte may be 0x5C and must not become a separator.
    std::string path = SjisToUtf8(enginePath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) return path;

    bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    size_t start = absolute ? 1 : 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!part.empty()) parts.push_back(part);
        start = slash + 1;
    }
    std::string dir = absolute ? "/" : "";
    bool resolving = true;
    for (const std::string& part : parts) {
        std::string name = resolving ? ResolveComponent(dir, part) : part;
        std::string next = Join(dir, name);
        if (resolving && !Exists(next)) resolving = false;  // below a missing folder nothing can be resolved
        dir = next;
    }
    std::string out = dir;
    if (!path.empty() && path.back() == '/' && !out.empty() && out.back() != '/') out.push_back('/');
    return out;
}

bool IsRegularFile(const char* enginePath) {
    struct stat st;
    return stat(LocalPath(enginePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const char* enginePath) {
    struct stat st;
    return stat(LocalPath(enginePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* OpenRead(const char* enginePath) {
    std::string local = LocalPath(enginePath);
    if (local.empty()) return nullptr;
    // O_NONBLOCK keeps a FIFO or device from blocking the open; only regular files are accepted.
    int fd = open(local.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

int64_t FileSizeOf(std::FILE* f) {
    if (!f) return -1;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

namespace {

bool ListByKind(const char* engineDir, std::vector<std::string>* names, bool folders) {
    names->clear();
    std::string dir = LocalPath(engineDir && *engineDir ? engineDir : ".");
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        struct stat st;
        // stat never opens the file, so FIFOs and devices cannot block the scan.
        if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !(folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            continue;
        names->push_back(Utf8ToSjis(e->d_name));
    }
    closedir(d);
    std::sort(names->begin(), names->end());
    return true;
}

}  // namespace

bool ListRegularFiles(const char* engineDir, std::vector<std::string>* names) {
    return ListByKind(engineDir, names, false);
}

bool ListFolders(const char* engineDir, std::vector<std::string>* names) { return ListByKind(engineDir, names, true); }

std::string FullPath(const char* enginePath) {
    std::string local = LocalPath(enginePath);
    if (local.empty() || local[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return local;
        local = std::string(cwd) + "/" + local;
    }
    // Fold "." and ".." textually, as a full-path call does.
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= local.size()) {
        size_t slash = local.find('/', start);
        if (slash == std::string::npos) slash = local.size();
        std::string part = local.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return Utf8ToSjis(out.empty() ? "/" : out);
}

bool MakeDirs(const char* enginePath) {
    std::string local = LocalPath(enginePath);
    if (local.empty()) return false;
    for (size_t i = 1; i <= local.size(); ++i) {
        if (i == local.size() || local[i] == '/') {
            std::string prefix = local.substr(0, i);
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const char* enginePath) {
    std::string local = LocalPath(enginePath);
    return !local.empty() && unlink(local.c_str()) == 0;
}

bool WriteFileAtomic(const char* enginePath, const void* data, size_t size) {
    std::string local = LocalPath(enginePath);
    if (local.empty() || local.back() == '/') return false;
    std::string dir = ParentOf(local);
    std::string base = BaseOf(local);
    // The temporary copy keeps the base name; its folder is private to this process and thread.
    std::string tmpDir = Join(dir, kTempFolderPrefix + std::to_string(getpid()) + "-" + std::to_string(gettid()));
    if (mkdir(tmpDir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    std::string tmp = tmpDir + "/" + base;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        rmdir(tmpDir.c_str());
        return false;
    }
    bool ok = WriteAll(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && g_failBeforeRename.load()) ok = false;
    if (ok) ok = rename(tmp.c_str(), local.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    rmdir(tmpDir.c_str());
    if (ok) SyncFolder(dir);
    return ok;
}

int RemoveStaleTemporaries(const char* engineDir) {
    const std::string local = LocalPath(engineDir);
    if (local.empty()) return 0;
    struct stat st;
    if (lstat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return SweepTemporaries(local, 3);
}

bool SwapFolder(const char* stagedEngineDir, const char* targetEngineDir) {
    std::string staged = LocalPath(stagedEngineDir);
    std::string target = LocalPath(targetEngineDir);
    if (staged.empty() || target.empty()) return false;
    if (!Exists(target)) {
        if (rename(staged.c_str(), target.c_str()) != 0) return false;
        SyncFolder(ParentOf(target));
        return true;
    }
    // Exchange both names in one step, then remove what now stands under the staged name (the old content).
    if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) return false;
    SyncFolder(ParentOf(target));
    RemoveTree(staged);
    return true;
}

bool ChangeDirectory(const char* localPath) { return localPath && chdir(localPath) == 0; }

void SetAtomicWriteFailpoint(bool failBeforeRename) { g_failBeforeRename.store(failBeforeRename); }

void ClearPathCache() {
    std::lock_guard<std::mutex> guard(g_cacheMutex);
    g_caseCache.clear();
}

}  // namespace host
