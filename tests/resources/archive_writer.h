// Test helper: the engine's archive writer under the tests' names, and plain file writes for fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/archive_writer.h"

namespace hv::test {

using hv::ArchiveWriterEntry;
using hv::ArchiveWriterOptions;
using hv::BuildArchive;

// Writes the bytes to a file (plain write, for fixtures).
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace hv::test
