// HVSB backlog blocks, as the load road hands them over: a packed file's content, or bytes whose unpacking failed.
// The reader must refuse or take any bytes without reading outside them, and what it takes must be a backlog whose
// page walks stay inside the buffer, whose lines fit a page row, and which writes the same cells back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"
#include "text/backlog.h"
#include "text/backlog_internal.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void CheckBacklog() {
    const hv::BacklogBlock* b = hv::Backlog();
    if (b->writePos < 0 || b->writePos > hv::kBacklogCells || b->lines < 0) __builtin_trap();
    int32_t run = 0, breaks = 0;
    for (int32_t i = 0; i < b->writePos; ++i) {
        const uint16_t c = b->cells[i];
        if (c == 0) __builtin_trap();
        if (c == hv::kCellMarker) {
            // A whole marker: its closing cell follows, and it takes no column.
            do {
                if (++i >= b->writePos) __builtin_trap();
            } while (b->cells[i] != hv::kCellMarker);
            continue;
        }
        if (c == hv::kCellBreak || c == hv::kCellWrap || c == hv::kCellRuleBreak) {
            run = 0;
            ++breaks;
        } else if (c >= 0x20 && ++run > hv::kBacklogRowCells) {
            __builtin_trap();
        }
    }
    if (breaks != b->lines) __builtin_trap();
    // Every scroll position the routines allow selects cells inside the buffer.
    for (int32_t scroll : {0, -1, -17, hv::kBacklogRows - b->lines}) {
        if (scroll > 0) continue;
        hv::Backlog()->scroll = scroll;
        int32_t first = 0, last = -1;
        if (hv::BacklogSelectPage(b, &first, &last) && (first < 0 || last >= b->writePos)) __builtin_trap();
    }
    hv::Backlog()->scroll = 0;
    // The cells go out as they are and come back the same.
    size_t size = 0;
    uint8_t* block = hv::BacklogSerialize(&size);
    if (!block) return;
    std::vector<uint16_t> before(b->cells, b->cells + b->writePos);
    if (!hv::BacklogRestore(block, size)) __builtin_trap();
    if (static_cast<size_t>(b->writePos) != before.size() ||
        std::memcmp(before.data(), b->cells, before.size() * 2) != 0) {
        __builtin_trap();
    }
    hv::HeapFreeSafe(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = hv::BacklogInitFromText("");
    if (!started || size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 2) {
        // A packed file: unpacked with the key of its name as the file record does; what fails to unpack is read
        // as it stands.
        uint8_t* content = nullptr;
        size_t length = 0;
        if (hv::PackedBlobDecode(bytes.data(), bytes.size(), data[0], &content, &length)) {
            bytes.assign(content, content + length);
            hv::HeapFreeSafe(content);
        }
    }
    // The first byte says whether the header is made to fit, so that the cells themselves get fuzzed.
    if ((data[0] & 1) && bytes.size() >= 20) {
        std::memcpy(bytes.data(), "HVSB", 4);
        PutU32(bytes.data() + 4, hv::kFormatMarker);
    }
    hv::BacklogClear();
    const int taken = hv::BacklogCheckBlock(bytes.data(), bytes.size());
    if (hv::BacklogRestore(bytes.data(), bytes.size()) != taken) __builtin_trap();  // the load road checks first
    if (taken) CheckBacklog();
    return 0;
}
