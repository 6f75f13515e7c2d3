/*
 * Allocates padded blocks, and clears or copies memory in whole 64-byte steps.
 */
#include "core/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace hv {

void* HeapAllocZero64(size_t n) {
    // The padding adds at most 127 bytes, so this bound keeps the size from wrapping round to a
    // tiny block.
    if (n > SIZE_MAX - 128) return nullptr;
    return std::calloc(1, HeapBlockSize(n));
}

void* HeapAlloc64(size_t n) {
    if (n > SIZE_MAX - 128) return nullptr;
    return std::malloc(HeapBlockSize(n));
}

void HeapFreeSafe(void* block) {
    if (block) std::free(block);
}

int ZeroBlocks64(void* buffer, size_t n) {
    if (!buffer) return 0;
    std::memset(buffer, 0, (n + 63) & ~size_t{63});
    return 1;
}

int CopyBlocks64(void* destination, const void* source, size_t n) {
    if (!destination || !source) return 0;
    // A length of 65 moves 128 bytes; the two ranges may overlap.
    std::memmove(destination, source, (n + 63) & ~size_t{63});
    return 1;
}

}  // namespace hv
