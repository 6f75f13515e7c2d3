/*
 * Builds a complete archive in memory, the exact inverse of what ParseIndex and the entry reads
 * undo. Index and data grow side by side, so an entry's offset is simply the data size before it
 * is added; the header goes in front last, once the index size is known. Any change to the key,
 * name or scramble arithmetic must be made in the reader as well.
 */
#include "resources/archive_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "resources/archive.h"
#include "resources/file_record.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"

namespace hv {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t ByteSum(uint32_t x) { return (x & 0xFF) + (x >> 8 & 0xFF) + (x >> 16 & 0xFF) + (x >> 24); }

}  // namespace

std::vector<uint8_t> BuildArchive(const std::vector<ArchiveWriterEntry>& entries, const ArchiveWriterOptions& o) {
    std::vector<uint8_t> index, data;
    const uint32_t product = o.key1 * o.key2;
    for (size_t n = 0; n < entries.size(); ++n) {
        const ArchiveWriterEntry& e = entries[n];
        if (e.name.size() > 0xFFFFFFFFu || e.content.size() > 0xFFFFFFFFu) return {};
        std::vector<uint8_t> stored = e.content;
        if (o.compressed) {
            uint8_t* z = nullptr;
            // A zero length with no block is accepted and stores nothing; otherwise the block is
            // this function's to free.
            long length = CompressBuffer(e.content.data(), e.content.size(), &z);
            if (length < 0 || (length > 0 && z == nullptr)) {
                std::free(z);
                return {};
            }
            stored.assign(z, z + length);
            std::free(z);
        }
        const uint32_t hash = ArchiveNameHash(e.name.c_str());
        // The size before compression: it goes into the index and into the scramble key, so the
        // reader can form the key before inflating.
        const uint32_t unpacked = uint32_t(e.content.size());
        if (o.scrambled) {
            // The reader undoes this as (Tinv[byte] - key - position) over the first name length + 4096 bytes.
            const uint8_t key = uint8_t((hash + product) * unpacked);
            // Measured with strlen and not size(), because the reader takes the length of the
            // decoded name the same way.
            const size_t limit = std::min(stored.size(), std::strlen(e.name.c_str()) + 4096);
            // With key 5, a byte of 10 at position 3 becomes table entry 18. The position part
            // repeats after 256 bytes.
            for (size_t i = 0; i < limit; ++i) stored[i] = kSubstitutionTable[uint8_t(stored[i] + key + uint8_t(i))];
        }
        // Keeps the offsets and sizes within their 32-bit fields.
        if (uint64_t(data.size()) + stored.size() > 0xFFFFFFFFu) return {};
        Put32(index, uint32_t(e.name.size()));
        for (size_t i = 0; i < e.name.size(); ++i)
            index.push_back(uint8_t(uint8_t(e.name[i]) + uint8_t(kArchiveNameStep * i) + uint8_t(ByteSum(product)) +
                                    uint8_t(ByteSum(uint32_t(n)))));
        index.push_back(e.type);
        // Fills the four bytes between type and offset that the reader skips.
        Put32(index, 0);
        Put32(index, uint32_t(data.size()));
        Put32(index, uint32_t(stored.size()));
        Put32(index, unpacked);
        data.insert(data.end(), stored.begin(), stored.end());
    }
    // The fields up to the index size must add up to kArchiveHeaderSize: 3 + 4 + 4 + 4 + 1 + 1 + 4
    // + 16 + 4 = 41.
    std::vector<uint8_t> out = {'H', 'V', 'A'};
    Put32(out, o.version);
    Put32(out, o.key1);
    Put32(out, o.key2);
    out.push_back(o.compressed ? 1 : 0);
    out.push_back(o.scrambled ? 1 : 0);
    Put32(out, uint32_t(entries.size()));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    Put32(out, uint32_t(index.size()));
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string ArchiveEntryName(const std::string& relativePath) {
    std::string name = relativePath;
    // Works in place, since normalising never changes the length.
    NormalisePathCase(name.data());
    return name;
}

}  // namespace hv
