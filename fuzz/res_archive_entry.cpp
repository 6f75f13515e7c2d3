// Entry reads through file records: the input is written as an archive into a private folder, scanned, and every
// entry is loaded whole, streamed and sought.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "host/host.h"
#include "resources/archive.h"
#include "resources/file_record.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        auto dir =
            std::filesystem::temp_directory_path() / ("halvorn-fuzz-archive-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/input.hva";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    hv::ArchiveFreeAll();
    hv::ArchiveScanFolder(Folder().c_str());
    for (const hv::ArchiveRecord* a = hv::ArchiveList(); a; a = a->next) {
        int budget = 16;
        for (const hv::ArchiveEntry* e = a->entries; e && budget-- > 0; e = e->next) {
            hv::FileRecord r;
            if (!hv::FileOpen(e->name, &r)) continue;
            if (r.archiveEntry != nullptr) {
                r.openAndSize(&r);
                uint8_t buffer[512];
                r.read(&r, buffer, 1, sizeof buffer);
                r.seek(&r, -3, hv::kSeekEnd);
                r.read(&r, buffer, 2, 8);
                r.seek(&r, long(r.archiveEntry->storedSize / 2), hv::kSeekStart);
                r.read(&r, buffer, 3, 100);
                // The look-up may find another entry of the same hash whose name begins with this one.
                if (r.tell(&r) > long(r.archiveEntry->storedSize)) __builtin_trap();
                r.loadWhole(&r);
            }
            r.release(&r);
        }
    }
    hv::ArchiveFreeAll();
    return 0;
}
