// Archive header and index reader, from memory.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "resources/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hv::ArchiveRecord* a = hv::ArchiveReadIndexFromMemory(data, size, "fuzz.hva");
    if (a != nullptr) {
        // Every entry must lie inside the data, with a terminated name.
        for (const hv::ArchiveEntry* e = a->entries; e; e = e->next) {
            if (uint64_t(e->dataStart) + e->dataOffset + e->storedSize > size) __builtin_trap();
            if (std::strlen(e->name) >= hv::kArchiveNameLimit) __builtin_trap();
        }
    }
    hv::ArchiveRecordFree(a);
    return 0;
}
