#include "media/library_tree.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace hv {
namespace {

// Bounds on what a library's headers may ask to be read; real libraries stay far below them.
constexpr uint16_t kMaxProgramHeaders = 512;
constexpr uint64_t kMaxDynamicEntries = 8192;
constexpr size_t kMaxNeeded = 1024;
constexpr size_t kMaxNameBytes = 256;
constexpr int kMaxDepth = 64;

template <typename T>
bool ReadRecord(ElfReadAt read, void* user, uint64_t offset, T* out) {
    return read(user, offset, sizeof(T), out);
}

// The file offset of a virtual address inside a loaded segment's file bytes; false when no segment holds it.
bool FileOffsetOf(const std::vector<Elf64_Phdr>& headers, uint64_t address, uint64_t* offset) {
    for (const Elf64_Phdr& h : headers) {
        if (h.p_type != PT_LOAD || address < h.p_vaddr || address - h.p_vaddr >= h.p_filesz) continue;
        const uint64_t inside = address - h.p_vaddr;
        if (h.p_offset > UINT64_MAX - inside) return false;
        *offset = h.p_offset + inside;
        return true;
    }
    return false;
}

bool ReadAtFd(void* user, uint64_t offset, size_t size, void* out) {
    const int fd = *static_cast<int*>(user);
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    auto* bytes = static_cast<char*>(out);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The loader's search path of the program: LD_LIBRARY_PATH, its run path and the system folders; absolute folders
// only, so no name read here comes from a file below the working folder (the game's).
std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (!self) return folders;
    Dl_serinfo size{};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        auto* info = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
        if (info) {
            std::memcpy(info, &size, sizeof size);
            if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
                for (unsigned i = 0; i < info->dls_cnt; ++i) {
                    const char* name = info->dls_serpath[i].dls_name;
                    if (name && name[0] == '/') folders.emplace_back(name);
                }
            }
            std::free(info);
        }
    }
    dlclose(self);
    return folders;
}

struct TreeWalk {
    std::vector<std::string> folders;
    std::set<std::string> seen;

    void Load(const std::string& name, int depth) {
        if (depth > kMaxDepth || !seen.insert(name).second) return;
        if (void* loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(loaded);  // already in the process, and with it everything it needs
            return;
        }
        int fd = -1;
        for (const std::string& folder : folders) {
            fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) break;
        }
        if (fd < 0) return;  // found by the loader's cache, if at all: left to the library that needs it
        const std::vector<std::string> needed = ElfNeededNames(ReadAtFd, &fd);
        close(fd);
        for (const std::string& n : needed) Load(n, depth + 1);
        // Kept loaded: the library that needs it finds it in place. One that fails alone is unloaded again by the
        // loader and loads later within the scope of the library that needs it.
        if (!dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) dlerror();
    }
};

}  // namespace

std::vector<std::string> ElfNeededNames(ElfReadAt read, void* user) {
    std::vector<std::string> names;
    Elf64_Ehdr header;
    if (!ReadRecord(read, user, 0, &header)) return names;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        header.e_phnum > kMaxProgramHeaders)
        return names;
    std::vector<Elf64_Phdr> headers(header.e_phnum);
    if (header.e_phoff > UINT64_MAX - sizeof(Elf64_Phdr) * header.e_phnum ||
        !read(user, header.e_phoff, sizeof(Elf64_Phdr) * header.e_phnum, headers.data()))
        return names;
    const Elf64_Phdr* dynamic = nullptr;
    for (const Elf64_Phdr& h : headers) {
        if (h.p_type == PT_DYNAMIC) dynamic = &h;
    }
    if (!dynamic) return names;
    const uint64_t count = std::min<uint64_t>(dynamic->p_filesz / sizeof(Elf64_Dyn), kMaxDynamicEntries);
    uint64_t stringTable = 0, stringSize = 0;
    bool haveTable = false;
    std::vector<uint64_t> offsets;
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Dyn entry;
        if (dynamic->p_offset > UINT64_MAX - sizeof(Elf64_Dyn) * (i + 1) ||
            !ReadRecord(read, user, dynamic->p_offset + sizeof(Elf64_Dyn) * i, &entry))
            break;
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_STRTAB) {
            stringTable = entry.d_un.d_ptr;
            haveTable = true;
        } else if (entry.d_tag == DT_STRSZ) {
            stringSize = entry.d_un.d_val;
        } else if (entry.d_tag == DT_NEEDED && offsets.size() < kMaxNeeded) {
            offsets.push_back(entry.d_un.d_val);
        }
    }
    uint64_t tableOffset = 0;
    if (!haveTable || !FileOffsetOf(headers, stringTable, &tableOffset)) return names;
    for (uint64_t at : offsets) {
        if (at >= stringSize || tableOffset > UINT64_MAX - at) continue;
        // Read up to the name's end, within the table and the file.
        char bytes[kMaxNameBytes];
        size_t size = static_cast<size_t>(std::min<uint64_t>(kMaxNameBytes, stringSize - at));
        while (size > 0 && !read(user, tableOffset + at, size, bytes)) size /= 2;
        const char* end = size ? static_cast<const char*>(std::memchr(bytes, 0, size)) : nullptr;
        if (!end || end == bytes) continue;
        std::string name(bytes, static_cast<size_t>(end - bytes));
        if (name.find('/') == std::string::npos) names.push_back(std::move(name));
    }
    return names;
}

void* LoadLibraryTree(const char* soname) {
    if (!soname || !*soname) return nullptr;
    TreeWalk walk;
    walk.folders = SearchFolders();
    walk.Load(soname, 0);
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) dlerror();
    return handle;
}

}  // namespace hv
