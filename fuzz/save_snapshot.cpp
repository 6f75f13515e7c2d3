// Scene snapshots and their node records, as a load reads them from a slot's "frames" file: the check must refuse
// or take any bytes without reading outside them. The record parts of text windows, sounds and movies are read by
// their own folders' readers through the wiring.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/wiring.h"
#include "resources/format_constants.h"
#include "save/node_record.h"
#include "save/scene_snapshot.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool wired = (hv::WireSubsystems(), true);
    (void)wired;
    if (size < 1 || size > hv::kNodeRecordSize + 1) return 0;
    // The input is one node record (the rest of its 102,400 bytes zero); the first byte says whether it also goes
    // through a snapshot whose header fits it.
    std::vector<uint8_t> record(hv::kNodeRecordSize, 0);
    std::memcpy(record.data(), data + 1, size - 1);
    hv::NodeRecordCheck(record.data(), record.size());
    if (data[0] & 1) {
        std::vector<uint8_t> blob(16 + hv::kNodeRecordSize, 0);
        std::memcpy(blob.data(), "HVSF", 4);
        PutU32(blob.data() + 4, hv::kFormatMarker);
        PutU32(blob.data() + 8, static_cast<uint32_t>(blob.size()));
        PutU32(blob.data() + 12, 1);
        std::memcpy(blob.data() + 16, record.data(), record.size());
        hv::SceneSnapshotCheck(blob.data(), blob.size());
    } else {
        hv::SceneSnapshotCheck(data + 1, size - 1);
    }
    return 0;
}
