// Engine heap blocks: a request of n bytes gets ((n + 63) rounded down to a multiple of 64) + 64 bytes, zero-filled.
// Buffers that ZeroBlocks64 and CopyBlocks64 touch must have room for their length rounded up to 64; blocks from
// HeapAllocZero64 always have.
#pragma once

#include <cstddef>

namespace hv {

constexpr size_t HeapBlockSize(size_t n) { return ((n + 63) & ~size_t{63}) + 64; }

void* HeapAllocZero64(size_t n);  // null when the heap fails
void* HeapAlloc64(size_t n);      // as HeapAllocZero64, the bytes left as they come; for a caller that writes them all
void HeapFreeSafe(void* block);   // null is ignored
int ZeroBlocks64(void* buffer, size_t n);                           // zeroes ceil(n / 64) blocks; 0 for null
int CopyBlocks64(void* destination, const void* source, size_t n);  // copies ceil(n / 64) blocks; 0 for a null

template <typename T>
T* HeapNew64(size_t count = 1) {
    return static_cast<T*>(HeapAllocZero64(sizeof(T) * count));
}

}  // namespace hv
