// Loading a shared library one library at a time: what it needs first, each by a dlopen of its own.
//
// A dlopen holds the dynamic loader's lock from the first file mapped to the last constructor run. FFmpeg and the
// libraries it needs are well over a hundred; loaded by one dlopen they hold that lock for tens of milliseconds, and
// every other thread that loads, unloads or looks up a library, or registers a thread-local destructor, waits that
// long. Loaded bottom-up, one library a call, no thread waits longer than the largest single library takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hv {

// Reads `size` bytes at `offset` of the file into `out`; false when the file holds fewer.
using ElfReadAt = bool (*)(void* user, uint64_t offset, size_t size, void* out);

// The names a shared object needs (its DT_NEEDED entries, in their order), read through `read`. Empty for anything
// that is not a 64-bit little-endian ELF object with a dynamic section; entries outside the file are left out.
std::vector<std::string> ElfNeededNames(ElfReadAt read, void* user);

// Loads `soname` after every library it needs that is not loaded yet, depth first, each with a dlopen of its own
// (RTLD_NOW | RTLD_LOCAL), and keeps them loaded. The libraries are found in the loader's search path of the program;
// one that is not found there or does not load alone (it relies on a library it does not name) is left to the load of
// the library that needs it. Returns the handle of `soname`, null when it did not load.
void* LoadLibraryTree(const char* soname);

}  // namespace hv
