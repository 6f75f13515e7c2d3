// Writing resource archives (HVA) with the same format constants the reader uses: the packer tool that builds a game's
// archives and the tests that feed the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv {

struct ArchiveWriterEntry {
    std::string name;  // as the look-up finds it: lower case, '\' between folders, no leading folder of the archive
    std::vector<uint8_t> content;
    uint8_t type = 0;
};

struct ArchiveWriterOptions {
    bool compressed = false;  // every entry a zlib stream (such entries load only whole: keep streamed sound apart)
    bool scrambled = false;   // the head of every entry's data scrambled
    uint32_t key1 = 0x12345678u;
    uint32_t key2 = 0x9ABCDEF1u;
    uint32_t version = 1;
};

// The whole archive file, or nothing when the data would not fit the format's 32-bit sizes. Names are written as given:
// one of kArchiveNameLimit bytes or more makes the reader drop the whole archive, so a packer refuses such names first.
std::vector<uint8_t> BuildArchive(const std::vector<ArchiveWriterEntry>& entries, const ArchiveWriterOptions& options);

// The name a file at `relativePath` (below the archive's folder, '/' or '\' between folders) is found under: the
// look-up's own normalisation ('\' separators, ASCII capitals lowered except after a byte of 0x81 or more).
std::string ArchiveEntryName(const std::string& relativePath);

}  // namespace hv
