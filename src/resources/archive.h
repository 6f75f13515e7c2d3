// Resource archives (HVA): found in the working folder at start-up by the magic at the head of each file; their
// indexes are held in memory for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

struct FileRecord;

inline constexpr size_t kArchiveHeaderSize = 41;
inline constexpr size_t kArchiveNameLimit = 260;  // index names of this length or more break the index

struct ArchiveEntry {
    char* name;  // descrambled, in a zeroed heap block
    uint8_t type;
    uint8_t scrambled;
    uint8_t compressed;
    uint32_t descrambleLength;  // min(stored size, name length + 4096)
    uint32_t contentKey;        // (name hash + key1 * key2) * unpacked size; low byte used
    uint32_t dataOffset;        // from the start of the data area
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint32_t dataStart;  // 41 + index size
    uint32_t nameHash;
    // 1 when the entry's data lies past the end of the archive file or cannot unpack to its size: the look-up still
    // finds it, and every read of it fails.
    uint8_t broken;
    ArchiveEntry* prev;
    ArchiveEntry* next;
};

struct ArchiveRecord {
    char magic[4];
    uint32_t version;
    uint32_t key1;
    uint32_t key2;
    uint8_t compressed;
    uint8_t scrambled;
    uint32_t entryCount;
    uint32_t reserved[4];  // read and kept, not used
    uint32_t indexSize;
    char fileName[260];  // the part of the full path after the last separator
    char fullPath[260];
    ArchiveEntry* entries;  // index order
    ArchiveEntry* lastEntry;
    ArchiveRecord* prev;
    ArchiveRecord* next;
};

// Reads every archive of the working folder; once per process (0 when called again, or when memory runs out).
int ArchiveScanAll();
// Same scan over another folder (tests, tools); archives found are appended to the same list.
int ArchiveScanFolder(const char* folder);
// Looks the record's path up (normalising it in place); on success the record reads the entry. 1/0.
int ArchiveOpenEntry(FileRecord* record);
uint32_t ArchiveNameHash(const char* name);
// The archive list in scan order (null when none).
const ArchiveRecord* ArchiveList();
// Frees every archive record and entry and allows a new scan (tests and shutdown).
void ArchiveFreeAll();

// Reads one archive from bytes already in memory (the index reader behind the scan; also the fuzz entry). The record
// and its entries are owned by the caller: free with ArchiveRecordFree. Null when the bytes are not a version-1
// archive or the index does not fit.
ArchiveRecord* ArchiveReadIndexFromMemory(const uint8_t* data, size_t size, const char* fullPath);
void ArchiveRecordFree(ArchiveRecord* archive);

}  // namespace hv
