// HVSG / HVSL variables images: the loaders must refuse or take any bytes, and what they take must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "resources/format_constants.h"
#include "script/variables.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16 + 1024 * 64) return 0;
    // The first byte picks the part and whether the header is made to fit, so the records themselves get fuzzed.
    const uint8_t mode = data[0];
    std::vector<uint8_t> image(data + 1, data + size);
    const bool locals = mode & 1;
    if ((mode & 2) && image.size() >= 16) {
        const uint32_t count = static_cast<uint32_t>((image.size() - 16) / 1024);
        std::memcpy(image.data(), locals ? "HVSL" : "HVSG", 4);
        PutU32(image.data() + 4, hv::kFormatMarker);
        PutU32(image.data() + 8, 16 + 1024 * count);
        PutU32(image.data() + 12, count);
    }
    auto load = [&](const std::vector<uint8_t>& v) {
        return locals ? hv::VarsLoadLocals(v.data(), v.size()) : hv::VarsLoadGlobals(v.data(), v.size());
    };
    auto save = [&] { return locals ? hv::VarsSerializeLocals() : hv::VarsSerializeGlobals(); };
    hv::VarsClearGlobals();
    hv::VarsClearLocals();
    if (!load(image)) {
        if (!save().empty() && save().size() != 16) __builtin_trap();  // a refused image changed the table
        return 0;
    }
    const std::vector<uint8_t> first = save();
    if (!load(first) || save() != first) __builtin_trap();
    return 0;
}
