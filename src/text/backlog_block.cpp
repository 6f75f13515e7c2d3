// The backlog block of a save slot: "HVSB", the format marker, the total size, the column and line counts, then the
// cells in use, little-endian. A restored block is checked against the bytes it came in and its cells are mended, so
// that whatever a file holds, the page walks stay inside the buffer and no line is longer than a row of the page.
#include <cstring>

#include "core/heap.h"
#include "core/threads.h"
#include "resources/format_constants.h"
#include "text/backlog.h"

namespace hv {

namespace {

constexpr size_t kHeaderSize = 20;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t CellAt(const uint8_t* cells, size_t i) {
    return static_cast<uint16_t>(cells[2 * i] | (cells[2 * i + 1] << 8));
}

bool IsBreakCell(uint16_t c) { return c == kCellBreak || c == kCellWrap || c == kCellRuleBreak; }

// The closing cell of a whole marker opening at `i`: 16, 17, class bytes, 17, file bytes, 16, with no control code
// inside; 0 when there is none.
size_t MarkerEnd(const uint8_t* cells, size_t i, size_t count) {
    size_t q = i + 1;
    if (q >= count || CellAt(cells, q) != kCellMarkerSep) return 0;
    for (++q; q < count; ++q) {
        const uint16_t c = CellAt(cells, q);
        if (c == kCellMarkerSep) break;
        if (c < 0x20 || c > 0xFF) return 0;
    }
    for (++q; q < count; ++q) {
        const uint16_t c = CellAt(cells, q);
        if (c == kCellMarker) return q;
        if (c < 0x20 || c > 0xFF) return 0;
    }
    return 0;
}

}  // namespace

uint8_t* BacklogSerialize(size_t* size) {
    ScopedLock lock(SceneLock);
    const BacklogBlock* b = Backlog();
    int32_t count = 0;
    if (b) {
        while (count < b->writePos && b->cells[count] != 0) ++count;
    }
    const size_t total = kHeaderSize + 2 * static_cast<size_t>(count);
    auto* block = static_cast<uint8_t*>(HeapAllocZero64(total));
    if (!block) return nullptr;
    std::memcpy(block, "HVSB", 4);
    PutU32(block + 4, kFormatMarker);
    PutU32(block + 8, static_cast<uint32_t>(total));
    PutU32(block + 12, static_cast<uint32_t>(b ? b->column : 0));
    PutU32(block + 16, static_cast<uint32_t>(b ? b->lines : 0));
    for (int32_t i = 0; i < count; ++i) {
        block[kHeaderSize + 2 * i] = static_cast<uint8_t>(b->cells[i]);
        block[kHeaderSize + 2 * i + 1] = static_cast<uint8_t>(b->cells[i] >> 8);
    }
    if (size) *size = total;
    return block;
}

int BacklogCheckBlock(const uint8_t* block, size_t size) {
    if (!block || size < kHeaderSize || block[0] == 0) return 0;
    return std::memcmp(block, "HVSB", 4) == 0 && GetU32(block + 4) == kFormatMarker ? 1 : 0;
}

int BacklogRestore(const uint8_t* block, size_t size) {
    // Refused before anything changes: what is shown stays as it was.
    if (!BacklogCheckBlock(block, size)) return 0;
    ScopedLock lock(SceneLock);
    BacklogBlock* b = Backlog();
    if (!b) return 0;
    BacklogClear();
    const uint32_t total = GetU32(block + 8);
    size_t count = total >= kHeaderSize ? (total - kHeaderSize) / 2 : 0;
    // The total may claim more than the file holds.
    if (count > (size - kHeaderSize) / 2) count = (size - kHeaderSize) / 2;
    if (count > static_cast<size_t>(kBacklogCells)) count = kBacklogCells;
    const uint8_t* cells = block + kHeaderSize;
    // The counts follow from the cells: the fields may say anything.
    int32_t lines = 0, column = 0, out = 0;
    auto put = [&](uint16_t c) {
        if (out >= kBacklogCells) return false;
        b->cells[out++] = c;
        return true;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint16_t c = CellAt(cells, i);
        if (c == kCellMarker) {
            const size_t end = MarkerEnd(cells, i, count);
            if (end == 0) continue;  // half a marker is dropped cell by cell
            if (static_cast<size_t>(kBacklogCells - out) < end - i + 1) break;
            for (size_t q = i; q <= end; ++q) put(CellAt(cells, q));
            i = end;
            continue;
        }
        if (IsBreakCell(c)) {
            if (!put(c)) break;
            ++lines;
            column = 0;
            continue;
        }
        if (c < 0x20) continue;  // 0, a stray 17 and other control codes were never written
        if (column >= kBacklogRowCells) {
            if (!put(kCellWrap)) break;
            ++lines;
            column = 0;
        }
        if (!put(c)) break;
        ++column;
    }
    b->writePos = out;
    b->lines = lines;
    b->column = column;
    b->dirty = 0;
    return 1;
}

}  // namespace hv
