#pragma once
// The save folder below the settings' save root: "common" (global variables, read marks), "images" (images that
// saved nodes generated) and one folder per slot, named by its number in four digits.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "save/save_jobs.h"

namespace hv {

constexpr int32_t kFirstSlot = 1;
constexpr int32_t kLastSlot = 9999;
constexpr int32_t kPreviousChoiceSlot = 9999;  // saved by game scripts, deleted by every load; it has no thumbnail
constexpr size_t kSavePathSize = 264;          // as a file record's path

// The files of a slot, in the order that SlotExists checks them.
enum SlotFile : int32_t {
    kSlotThumbnail,  // thum.qzf, a 100 x 75 raw image
    kSlotScript,     // script.qzf, the script state
    kSlotFrames,     // frames.qzf, the scene snapshot
    kSlotBacklog,    // bklg.qzf
    kSlotVariables,  // val.qzf, the local variables
    kSlotFileCount,
};

inline bool SlotNumberValid(int32_t slot) { return slot >= kFirstSlot && slot <= kLastSlot; }

// Paths below the save root, into `out` (kSavePathSize bytes). 0 when the root is empty, the slot number lies
// outside 1..9999, or the path would not fit.
int SlotFolderPath(int32_t slot, char* out);        // "<root>/0012"
int StagedSlotFolderPath(int32_t slot, char* out);  // "<root>/0012.new": a slot's new files are written there whole
int SlotFilePath(int32_t slot, SlotFile file, char* out);
// The same file in the staged folder: the base name stays, so a packed blob's key holds after the swap.
int StagedSlotFilePath(int32_t slot, SlotFile file, char* out);
int CommonVariablesPath(char* out);  // "<root>/common/val.qzf"
int ReadMarksPath(char* out);        // "<root>/common/bkmk.qzf"
// "<root>/images/SSSSTTT_NNNN.qzf": serial (four digits, from 0), the millisecond counter at writing, slot.
int GeneratedImagePath(int32_t serial, uint32_t timeMs, int32_t slot, char* out);
// The name a saved record gives that image: "images/" and the file's base name.
int GeneratedImageRecordName(int32_t serial, uint32_t timeMs, int32_t slot, char* out);

// Makes the save root, "common" and "images"; with a slot (not 0) also the slot's folder. 0 when the root is empty,
// the slot number is neither 0 nor 1..9999, or a folder cannot be made.
int EnsureSaveFolders(int32_t slot);
// 1 when the slot's thumbnail (not asked of slot 9999), script, frames, backlog and variables files and the common
// variables file all exist. 0 for slot numbers outside 1..9999.
int SlotExists(int32_t slot);
// Deletes the slot's files and its generated images; the slot folder and the common files stay. 1, also when files were missing; 0 for slot numbers outside 1..9999.
int DeleteSlot(int32_t slot);

// The base names, in lower case and sorted, of the files and folders in "images" that are named as the slot's
// generated images. 0 when the folder cannot be listed.
int ListSlotImageNames(int32_t slot, std::vector<std::string>* names);
// The name a path or name is listed under there: its base name in lower case.
std::string SlotImageKey(const std::string& path);
// Deletes the slot's generated images other than the files `keep` names (paths as GeneratedImagePath makes them).
void DeleteSlotImagesExcept(int32_t slot, const std::vector<std::string>& keep);

// Writes a slot's files whole, as packed blobs: each image (indexed by SlotFile; an empty one is not written) goes to
// the slot's staged folder under its final base name, then the staged folder replaces the slot folder in one step,
// so a failure or a crash leaves either the old slot or the new one, never a mix. The files are packed and written
// side by side (save/save_jobs.h), together with the jobs of `alongside` (the files the slot names), and the slot is
// replaced only once all of them have succeeded. 1/0; after a failure the old slot stands as it was.
int WriteSlotFiles(int32_t slot, const std::span<const uint8_t> (&images)[kSlotFileCount],
                   const std::vector<SaveJob>& alongside = {});
int WriteSlotFiles(int32_t slot, const std::vector<uint8_t> (&images)[kSlotFileCount]);

}  // namespace hv
