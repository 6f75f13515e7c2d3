// The needed-library reader over a shared object's headers, the input standing in for the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "media/library_tree.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
};

bool ReadAt(void* user, uint64_t offset, size_t size, void* out) {
    const auto* b = static_cast<const Bytes*>(user);
    if (offset > b->size || size > b->size - offset) return false;
    std::memcpy(out, b->data + offset, size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes{data, size};
    for (const std::string& name : hv::ElfNeededNames(ReadAt, &bytes)) {
        if (name.empty() || name.find('/') != std::string::npos) __builtin_trap();
    }
    return 0;
}
