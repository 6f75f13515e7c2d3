// Raw HVSI image reader, on unpacked bytes.
#include <cstddef>
#include <cstdint>

#include "resources/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hv::Surface* s = hv::SurfaceFromRawBytes(data, size);
    if (s != nullptr) {
        // Touch the last real pixel and the spare row through the row table.
        volatile uint32_t sink = s->rows[s->bufferHeight - 1][s->bufferWidth - 1];
        sink = s->rows[4 * s->bufferHeight - 1][s->bufferWidth - 1];
        (void)sink;
    }
    hv::SurfaceFree(&s);
    return 0;
}
