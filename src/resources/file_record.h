// The one way the engine reads and writes a file: a caller-owned record prepared for a path, whose twelve operations
// read an archive entry when an archive holds the path and a loose file otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace hv {

struct ArchiveEntry;
struct FileRecord;
struct FileWriteBuffer;  // pending content of a loose file opened for writing

inline constexpr size_t kFileRecordPathSize = 264;

// Origins of the seek operation.
inline constexpr int kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2;

struct FileRecord {
    char path[kFileRecordPathSize];  // as passed, zero-terminated; normalised in place by the archive look-up
    uint32_t size;                   // of the open file or entry, or of the loaded buffer
    int64_t handle;                  // -1 when none
    std::FILE* stream;               // the open loose file, or the open archive file of an entry
    uint8_t* data;                   // buffer of a whole-file load, pack or unpack (a heap block); freed by release

    // The operations, in this order. Read and write return items transferred; seek 0 or -1; tell the position or -1;
    // close the C close result or -1; the others 1/0.
    int (*openAndSize)(FileRecord* record);
    int (*loadWhole)(FileRecord* record);
    size_t (*read)(FileRecord* record, void* buffer, size_t itemSize, size_t itemCount);
    size_t (*write)(FileRecord* record, const void* buffer, size_t itemSize, size_t itemCount);
    int (*seek)(FileRecord* record, long offset, int origin);
    long (*tell)(FileRecord* record);
    int (*close)(FileRecord* record);
    int (*openForWriting)(FileRecord* record);
    int (*deleteFile)(FileRecord* record);
    int (*pack)(FileRecord* record);
    int (*unpack)(FileRecord* record);
    int (*release)(FileRecord* record);

    const ArchiveEntry* archiveEntry;  // the entry read, or null for a loose file
    // Loose files opened for writing: what has been written so far. Each write replaces the file on disk atomically
    // with the whole content, so a crash at any point leaves either the old or a complete new file.
    FileWriteBuffer* pendingWrite;
};

// Prepares the record (zeroes it, looks the path up in the archives, installs the operations). Does not touch the
// disk. 0 for a null path or record, or a path of 264 bytes or more.
int FileOpen(const char* path, FileRecord* record);
// The path form that file look-ups compare, in place: '/' becomes '\' and ASCII capitals are lowered, except a
// byte after a byte above 0x80 (the loose Shift-JIS rule: it may be a trail byte).
void NormalisePathCase(char* path);
// FileOpen for the game's own resources: scripts and their includes, images and the ReadFile( expression; the sound
// and movie loaders open their files through it as well. A path that is absolute or climbs out with ".." is refused like
// a missing file (0, the record zeroed), unless it lies below the save folder; names from scripts and saves can thus
// reach nothing outside the game folder and the save folder.
int FileOpenResource(const char* path, FileRecord* record);
// 1 when FileOpenResource takes the path.
int ResourcePathAllowed(const char* path);
// Prepares the record for the first regular file in `folder` whose name matches `pattern` (* and ?, letter case
// ignored), taking the names in sorted order; 0 when none matches.
int FileOpenFirstMatch(const char* folder, const char* pattern, FileRecord* record);
// 1 when a file or folder of that name exists (as an archive entry or on disk); a pattern with * or ? in its last
// part matches the names of files and folders alike.
int FileExists(const char* path);
// Loads the file whole (unpacking a packed blob), zeroes `length` bytes of destination and copies at most length.
int FileReadToBuffer(const char* path, size_t length, void* destination);
// 32-bit key of the packed-blob scramble, from the name after the last '\' or '/' of the record's path.
uint32_t FileNameKey(const FileRecord* record);
// The same key for a bare name (already normalised as FileOpen normalises it).
uint32_t FileNameKeyOf(const char* name);

// Null-tolerant calls through the record's operations, for callers that may hold a zero record.
int FileRelease(FileRecord* record);

}  // namespace hv
