/*
 * Builds a file record around a heap copy of the given bytes with 64 zero bytes behind them, and
 * frees that block with the object.
 */
#include "resources_test_support.h"

#include "core/heap.h"

namespace hv::test {

LoadedRecord::LoadedRecord(const std::vector<uint8_t>& bytes) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.handle = -1;
    record.data = static_cast<uint8_t*>(hv::HeapAllocZero64(bytes.size() + 64));
    if (!bytes.empty()) std::memcpy(record.data, bytes.data(), bytes.size());
    record.size = uint32_t(bytes.size());
}

LoadedRecord::~LoadedRecord() { hv::HeapFreeSafe(record.data); }

}  // namespace hv::test
