// Test helper: writes HVA archives with the engine's own format constants (compressed or not, scrambled or not).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

struct ArchiveWriterEntry {
    std::string name;  // as stored in the index (normally lower case with '\' separators)
    std::vector<uint8_t> content;
    uint8_t type = 0;
};

struct ArchiveWriterOptions {
    bool compressed = false;
    bool scrambled = false;
    uint32_t key1 = 0x12345678u;
    uint32_t key2 = 0x9ABCDEF1u;
    uint32_t version = 1;
};

std::vector<uint8_t> BuildArchive(const std::vector<ArchiveWriterEntry>& entries, const ArchiveWriterOptions& options);
// Writes the bytes to a file (plain write, for fixtures).
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace hv::test
