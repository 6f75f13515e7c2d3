// HVSS script-state images: the reader must refuse or take any bytes without reading outside them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "resources/format_constants.h"
#include "script/script_state.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // The first byte says whether the header is made to fit, so that the regions themselves get fuzzed.
    std::vector<uint8_t> image(data + 1, data + size);
    if ((data[0] & 1) && image.size() >= 16) {
        std::memcpy(image.data(), "HVSS", 4);
        PutU32(image.data() + 4, hv::kFormatMarker);
        PutU32(image.data() + 8, static_cast<uint32_t>(image.size()));
    }
    hv::ScriptStateImageCheck(image.data(), image.size());
    return 0;
}
