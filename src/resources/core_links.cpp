/*
 * Forwards this module's heap, settings, path and lock calls to the engine core.
 */
#include "resources/core_links.h"

#include "core/heap.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "core/threads.h"

namespace hv {

void* ResAlloc(size_t n) { return HeapAllocZero64(n); }
void* ResAllocUninit(size_t n) { return HeapAlloc64(n); }
size_t ResBlockSize(size_t n) { return HeapBlockSize(n); }
void ResFree(void* block) { HeapFreeSafe(block); }

const char* ResDataPathPrefix() { return g_settings.dataPathPrefix; }
const char* ResSaveRoot() { return g_settings.saveRoot; }

// The lock is held from construction to destruction, so a named local keeps it until its scope
// ends, early returns included.
ImageLockScope::ImageLockScope() { LockAcquire(ImageLock); }
ImageLockScope::~ImageLockScope() { LockRelease(ImageLock); }

int ResPathStaysInside(const char* path) { return PathStaysInside(path); }

}  // namespace hv
