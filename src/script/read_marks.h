#pragma once
// Read marks: the furthest byte offset ever reached in each chapter, scene and cut, keyed by the script file's base
// name and the block's name; kept across games and runs in the common folder.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv {

constexpr unsigned kReadMarkFileNameSize = 260;   // base name, 259 bytes and NUL
constexpr unsigned kReadMarkBlockNameSize = 256;  // block name, 255 bytes and NUL
constexpr unsigned kReadMarkRecordSize = 524;     // one record of the read-marks file

struct ReadMark {
    uint32_t offset;  // bytes from the block's bodyStart
    char fileName[kReadMarkFileNameSize];
    char blockName[kReadMarkBlockNameSize];
    ReadMark* next;
};

// `scriptPath` is the path of the block's file record; only its base name (after the last '/' or '\') counts.
// Marks never decrease. 0 when the base name or block name is empty, or on allocation failure.
int UpdateReadMark(const char* scriptPath, const char* blockName, uint32_t offset);
// The stored offset, 0 when there is none.
uint32_t GetReadMark(const char* blockName, const char* scriptPath);

// The read-marks file "<save folder>/common/bkmk.qzf": written atomically, loaded once per run. Both return 1 when
// saving is disabled. A load that finds the file damaged leaves the list empty and returns 0.
int SaveReadMarks();
int LoadReadMarks();
// Frees every record of a list; FreeReadMarks(ReadMarksHead()) empties the program's list.
void FreeReadMarks(ReadMark* head);
ReadMark* ReadMarksHead();

// The file image itself (unpacked): count, then the records in list order.
std::vector<uint8_t> ReadMarksSerialize();
// Replaces the list from an image. An image shorter than its count gives the whole records it holds; one without a
// count, or whose names are not terminated inside their fields, is refused with 0 and the list stays as it was.
int ReadMarksLoadImage(const uint8_t* image, size_t size);

}  // namespace hv
