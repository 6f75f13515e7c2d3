// Read-marks file images: refused, or taken as far as their whole records go, and what is taken round-trips.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "script/read_marks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4 + 524 * 64) return 0;
    std::vector<uint8_t> image(data + 1, data + size);
    // The first byte's low bit makes the count fit the size, so the records themselves get fuzzed.
    if ((data[0] & 1) && image.size() >= 4) {
        const uint32_t count = static_cast<uint32_t>((image.size() - 4) / 524);
        for (int i = 0; i < 4; ++i) image[i] = static_cast<uint8_t>(count >> (8 * i));
    }
    hv::FreeReadMarks(hv::ReadMarksHead());
    if (!hv::ReadMarksLoadImage(image.data(), image.size())) {
        if (hv::ReadMarksHead() != nullptr) __builtin_trap();  // a refused image changed the list
        return 0;
    }
    const std::vector<uint8_t> first = hv::ReadMarksSerialize();
    if (!hv::ReadMarksLoadImage(first.data(), first.size()) || hv::ReadMarksSerialize() != first) __builtin_trap();
    // Look-ups and updates over what was loaded.
    for (hv::ReadMark* m = hv::ReadMarksHead(); m; m = m->next) {
        // Look-ups key on a path's base name, so a stored name with a separator is one no path reaches.
        if (std::strpbrk(m->fileName, "/\\")) continue;
        const uint32_t before = hv::GetReadMark(m->blockName, m->fileName);
        hv::UpdateReadMark(m->fileName, m->blockName, m->offset / 2);
        if (hv::GetReadMark(m->blockName, m->fileName) < before) __builtin_trap();  // marks never fall
    }
    hv::FreeReadMarks(hv::ReadMarksHead());
    return 0;
}
