// Runs one image decoder as SurfaceLoad runs it: the whole file in a zero-padded heap block, an empty surface, then
// the row table. A decoder that succeeds must leave a surface whose last pixel can be read; one that refuses must
// leave the surface empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/heap.h"
#include "resources/file_record.h"
#include "resources/image_decoders.h"
#include "resources/surface.h"

template <typename Decode>
int RunImageDecoder(const uint8_t* data, size_t size, Decode decode) {
    hv::FileRecord record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.data = static_cast<uint8_t*>(hv::HeapAllocZero64(size + 64));
    if (record.data == nullptr) return 0;
    if (size) std::memcpy(record.data, data, size);
    record.size = static_cast<uint32_t>(size);
    hv::Surface* s = hv::SurfaceNew();
    if (decode(&record, s)) {
        if (!hv::SurfaceBuildRows(s)) __builtin_trap();
        volatile uint32_t sink = s->rows[s->bufferHeight - 1][s->bufferWidth - 1];
        (void)sink;
    } else if (s->pixels != nullptr) {
        __builtin_trap();
    }
    hv::SurfaceFree(&s);
    hv::HeapFreeSafe(record.data);
    return 0;
}
