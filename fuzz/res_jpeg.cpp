// The jpeg decoder as SurfaceLoad runs it: the whole file in a zero-padded heap block, an empty surface, then the
// row table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/heap.h"
#include "resources/file_record.h"
#include "resources/image_decoders.h"
#include "resources/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hv::FileRecord record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.data = static_cast<uint8_t*>(hv::HeapAllocZero64(size + 64));
  if (record.data == nullptr) return 0;
  if (size) std::memcpy(record.data, data, size);
  record.size = static_cast<uint32_t>(size);
  hv::Surface* s = hv::SurfaceNew();
  if (hv::JpegLoadToSurface(&record, s)) {
    if (!hv::SurfaceBuildRows(s)) __builtin_trap();
    volatile uint32_t sink = s->rows[s->bufferHeight - 1][s->bufferWidth - 1];
    (void)sink;
  } else if (s->pixels != nullptr) {
    __builtin_trap();  // a refusing decoder leaves the surface empty
  }
  hv::SurfaceFree(&s);
  hv::HeapFreeSafe(record.data);
  return 0;
}
