// What this module takes from the engine core, in one place: heap blocks, the image lock and the two paths of the
// settings that file look-ups use.
#pragma once

#include <cstddef>

namespace hv {

// Zeroed heap block of the engine's 64-byte rule; free with ResFree.
void* ResAlloc(size_t n);
// Not zeroed: the caller writes every byte of its block, ResBlockSize(n) of them.
void* ResAllocUninit(size_t n);
// Bytes of the block that ResAlloc(n) zeroes.
size_t ResBlockSize(size_t n);
void ResFree(void* block);

// The data path prefix and the save root of the current settings (never null; "" when unset).
const char* ResDataPathPrefix();
const char* ResSaveRoot();

// 1 when a relative path never climbs above where it starts (the core's Shift-JIS-aware check).
int ResPathStaysInside(const char* path);

// Holds the image lock for a scope (taking nothing once the quit flag is set).
struct ImageLockScope {
    ImageLockScope();
    ~ImageLockScope();
    ImageLockScope(const ImageLockScope&) = delete;
    ImageLockScope& operator=(const ImageLockScope&) = delete;
};

}  // namespace hv
