// Packed-blob decoder: the first byte is the key, the rest the blob. A refused blob must leave no output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "resources/packed_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t key = data[0];
    std::vector<uint8_t> blob(data + 1, data + size);
    const std::vector<uint8_t> before = blob;
    uint8_t* out = nullptr;
    size_t length = 0;
    const int ok = hv::PackedBlobDecode(blob.data(), blob.size(), key, &out, &length);
    if (blob != before) __builtin_trap();  // the caller's bytes are never changed
    if (!ok && out != nullptr) __builtin_trap();
    if (ok) {
        // A decoded blob packs again and decodes to the same content.
        uint8_t* again = nullptr;
        size_t againLength = 0;
        if (length > 0 && hv::PackedBlobEncode(out, length, key, &again, &againLength)) {
            uint8_t* back = nullptr;
            size_t backLength = 0;
            if (!hv::PackedBlobDecode(again, againLength, key, &back, &backLength) || backLength != length ||
                std::memcmp(back, out, length) != 0)
                __builtin_trap();
            hv::HeapFreeSafe(back);
            hv::HeapFreeSafe(again);
        }
        hv::HeapFreeSafe(out);
    }
    return 0;
}
