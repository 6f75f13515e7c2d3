/*
 * Maps slot numbers to paths below the save root, and creates, checks, deletes and replaces the
 * files of a slot there. Paths are built in one helper that refuses an empty root, so the routines
 * above it give up before touching the disk when no root is set. A save is packed into a staging
 * folder beside the slot's own, and the two are swapped once every write has succeeded. Generated
 * images live in one folder shared by the slots, where the slot number at the end of the name
 * tells whose they are. Routines that delete or swap clear the host's path cache afterwards.
 */
#include "save/save_folder.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/settings.h"
#include "host/host.h"
#include "resources/file_record.h"
#include "resources/packed_blob.h"

namespace hv {

namespace {

// Indexed by SlotFile, so the order here must follow the values of that enumeration.
const char* const kSlotFileNames[kSlotFileCount] = {"thum.qzf", "script.qzf", "frames.qzf", "bklg.qzf", "val.qzf"};

// The save root, with the rest formatted behind it and a '/' between; 0 when the root is empty (files would land at
// the file-system root) or the path does not fit.
[[gnu::format(printf, 2, 3)]] int RootPath(char* out, const char* format, ...) {
    if (!out) return 0;
    out[0] = '\0';
    const char* root = g_settings.saveRoot;
    if (root[0] == '\0') return 0;
    int n = std::snprintf(out, kSavePathSize, "%s/", root);
    if (n <= 0 || static_cast<size_t>(n) >= kSavePathSize) return 0;
    va_list args;
    va_start(args, format);
    // The result is the length the text would have needed, so a cut path is seen by comparing, not
    // by looking at the buffer. With the root "data", n is 5 and the rest starts at out + 5; n + m
    // must stay below kSavePathSize to leave room for the terminator.
    const int m = std::vsnprintf(out + n, kSavePathSize - n, format, args);
    va_end(args);
    if (m < 0 || static_cast<size_t>(n + m) >= kSavePathSize) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

bool FileOf(int32_t slot, SlotFile file) { return SlotNumberValid(slot) && file >= 0 && file < kSlotFileCount; }

// The previous-choice slot is complete without a thumbnail; if it were asked for one, SlotExists
// would report that slot as missing.
bool NeedsFile(int32_t slot, SlotFile file) { return !(file == kSlotThumbnail && slot == kPreviousChoiceSlot); }

// Threads that write a save's files: the writes wait mostly for the disk, the frames' packing has threads of its own.
constexpr unsigned kWriteThreads = 4;

bool EnsureFolder(const char* path) { return host::IsDirectory(path) || host::MakeDirs(path); }

// "*_0012.qzf" for slot 12, the letter case of the extension ignored.
bool IsImageOfSlot(const std::string& name, int32_t slot) {
    char suffix[32];
    const int n = std::snprintf(suffix, sizeof suffix, "_%04d.qzf", slot);
    if (n <= 0 || name.size() < static_cast<size_t>(n)) return false;
    // Only the tail is compared: for slot 12 the last 9 characters of "0003123456_0012.qzf" match,
    // whatever serial and time stand before them.
    return strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

// One image as a packed blob at `path`, packed straight from the image (the blob's key is the file's base name).
bool WritePacked(const char* path, std::span<const uint8_t> image) {
    FileRecord record;
    if (image.empty() || !FileOpen(path, &record)) return false;
    if (!record.openForWriting(&record)) {
        FileRelease(&record);
        return false;
    }
    uint8_t* blob = nullptr;
    size_t blobLength = 0;
    if (!PackedBlobEncode(image.data(), image.size(), static_cast<uint8_t>(FileNameKey(&record)), &blob, &blobLength) ||
        blobLength > UINT32_MAX) {
        // The blob has not been handed to the record yet, so it is freed here on its own.
        HeapFreeSafe(blob);
        FileRelease(&record);
        return false;
    }
    record.data = blob;
    record.size = static_cast<uint32_t>(blobLength);
    // With elements of one byte the count returned is a count of bytes, so a short write shows as
    // a mismatch and fails the file.
    bool ok = record.write(&record, record.data, 1, record.size) == record.size;
    FileRelease(&record);
    return ok;
}

void DeleteStagedFiles(int32_t slot) {
    char path[kSavePathSize];
    for (int f = 0; f < kSlotFileCount; ++f)
        if (StagedSlotFilePath(slot, static_cast<SlotFile>(f), path)) host::DeleteFile(path);
    // rmdir removes only an empty folder: if anything but the slot files lies in it, the folder
    // stays. It is a direct system call, hence the conversion to a local path.
    if (StagedSlotFolderPath(slot, path)) rmdir(host::LocalPath(path).c_str());
}

}  // namespace

int SlotFolderPath(int32_t slot, char* out) { return SlotNumberValid(slot) && RootPath(out, "%04d", slot); }

int StagedSlotFolderPath(int32_t slot, char* out) { return SlotNumberValid(slot) && RootPath(out, "%04d.new", slot); }

int SlotFilePath(int32_t slot, SlotFile file, char* out) {
    return FileOf(slot, file) && RootPath(out, "%04d/%s", slot, kSlotFileNames[file]);
}

int StagedSlotFilePath(int32_t slot, SlotFile file, char* out) {
    return FileOf(slot, file) && RootPath(out, "%04d.new/%s", slot, kSlotFileNames[file]);
}

int CommonVariablesPath(char* out) { return RootPath(out, "common/val.qzf"); }

int ReadMarksPath(char* out) { return RootPath(out, "common/bkmk.qzf"); }

int GeneratedImagePath(int32_t serial, uint32_t timeMs, int32_t slot, char* out) {
    // Serial 3, time 123456 and slot 12 give "images/0003123456_0012.qzf" below the root. The
    // ending must stay in the form IsImageOfSlot looks for, or the image is no longer found when
    // its slot is listed or deleted.
    return SlotNumberValid(slot) && serial >= 0 && RootPath(out, "images/%04d%u_%04d.qzf", serial, timeMs, slot);
}

int GeneratedImageRecordName(int32_t serial, uint32_t timeMs, int32_t slot, char* out) {
    if (!out || !SlotNumberValid(slot) || serial < 0) return 0;
    // The same name as GeneratedImagePath builds but without the root; the two formats must change
    // together, or a record names a file that is not there.
    const int n = std::snprintf(out, kSavePathSize, "images/%04d%u_%04d.qzf", serial, timeMs, slot);
    return n > 0 && static_cast<size_t>(n) < kSavePathSize;
}

int EnsureSaveFolders(int32_t slot) {
    if (slot != 0 && !SlotNumberValid(slot)) return 0;
    char path[kSavePathSize];
    if (g_settings.saveRoot[0] == '\0' || !EnsureFolder(g_settings.saveRoot)) return 0;
    if (!RootPath(path, "common") || !EnsureFolder(path)) return 0;
    if (!RootPath(path, "images") || !EnsureFolder(path)) return 0;
    // Slot 0 asks for the shared folders only.
    if (slot == 0) return 1;
    return SlotFolderPath(slot, path) && EnsureFolder(path);
}

int SlotExists(int32_t slot) {
    if (!SlotNumberValid(slot)) return 0;
    char path[kSavePathSize];
    for (int f = 0; f < kSlotFileCount; ++f) {
        const SlotFile file = static_cast<SlotFile>(f);
        if (!NeedsFile(slot, file)) continue;
        if (!SlotFilePath(slot, file, path) || !host::IsRegularFile(path)) return 0;
    }
    return CommonVariablesPath(path) && host::IsRegularFile(path);
}

// Leaves the slot's folder and the common files in place. The result is 1 for a valid slot even
// when a deletion failed, so it does not prove that the files are gone.
int DeleteSlot(int32_t slot) {
    if (!SlotNumberValid(slot)) return 0;
    char path[kSavePathSize];
    for (int f = 0; f < kSlotFileCount; ++f) {
        const SlotFile file = static_cast<SlotFile>(f);
        // A missing file is no error; slot 9999's thumbnail is left alone, as it never has one.
        if (NeedsFile(slot, file) && SlotFilePath(slot, file, path)) host::DeleteFile(path);
    }
    // Every image of the slot, in one listing: a file that cannot be deleted stops nothing, and a folder among the
    // images is passed over.
    char images[kSavePathSize];
    std::vector<std::string> names;
    if (RootPath(images, "images") && host::ListRegularFiles(images, &names)) {
        for (const std::string& name : names) {
            if (!IsImageOfSlot(name, slot)) continue;
            if (RootPath(path, "images/%s", name.c_str())) host::DeleteFile(path);
        }
    }
    host::ClearPathCache();
    return 1;
}

int ListSlotImageNames(int32_t slot, std::vector<std::string>* names) {
    if (!names || !SlotNumberValid(slot)) return 0;
    names->clear();
    char images[kSavePathSize];
    std::vector<std::string> files, folders;
    if (!RootPath(images, "images") || !host::ListRegularFiles(images, &files) || !host::ListFolders(images, &folders))
        return 0;
    // Folders count too, because a folder with such a name also occupies it. The names are stored
    // as keys, so they must be compared with the result of SlotImageKey and not with a raw path.
    for (const std::vector<std::string>* list : {&files, &folders})
        for (const std::string& name : *list) {
            if (IsImageOfSlot(name, slot)) names->push_back(SlotImageKey(name));
        }
    std::sort(names->begin(), names->end());
    return 1;
}

std::string SlotImageKey(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string key = slash == std::string::npos ? path : path.substr(slash + 1);
    // Lowers ASCII letters only, so "images/0003123456_0012.QZF" becomes "0003123456_0012.qzf".
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return key;
}

void DeleteSlotImagesExcept(int32_t slot, const std::vector<std::string>& keep) {
    if (!SlotNumberValid(slot)) return;
    char images[kSavePathSize], path[kSavePathSize];
    std::vector<std::string> names;
    if (!RootPath(images, "images") || !host::ListRegularFiles(images, &names)) return;
    for (const std::string& name : names) {
        if (!IsImageOfSlot(name, slot) || !RootPath(path, "images/%s", name.c_str())) continue;
        bool kept = false;
        // The comparison is exact, letter case included: entries of `keep` must be full paths with
        // the root in front, as GeneratedImagePath builds them. An empty list deletes every image
        // of the slot.
        for (const std::string& k : keep) kept = kept || k == path;
        if (!kept) host::DeleteFile(path);
    }
    host::ClearPathCache();
}

int WriteSlotFiles(int32_t slot, const std::vector<uint8_t> (&images)[kSlotFileCount]) {
    std::span<const uint8_t> views[kSlotFileCount];
    for (int f = 0; f < kSlotFileCount; ++f) views[f] = images[f];
    return WriteSlotFiles(slot, views);
}

int WriteSlotFiles(int32_t slot, const std::span<const uint8_t> (&images)[kSlotFileCount],
                   const std::vector<SaveJob>& alongside) {
    if (!EnsureSaveFolders(slot)) return 0;
    char staged[kSavePathSize], target[kSavePathSize];
    if (!StagedSlotFolderPath(slot, staged) || !SlotFolderPath(slot, target)) return 0;
    // What an interrupted save left there is not part of this one.
    DeleteStagedFiles(slot);
    if (!host::MakeDirs(staged)) return 0;
    // The frames first: by far the largest, they are packed while the other files are written.
    static constexpr SlotFile kOrder[] = {kSlotFrames, kSlotScript, kSlotBacklog, kSlotVariables, kSlotThumbnail};
    static_assert(std::size(kOrder) == kSlotFileCount);
    std::vector<SaveJob> jobs;
    bool ok = true;
    // An empty image means that the file is not written, so the new folder will lack it. After the
    // first failure `ok` stays false and no further job is added.
    for (const SlotFile file : kOrder) {
        const std::span<const uint8_t> image = images[file];
        if (image.empty()) continue;
        char path[kSavePathSize];
        ok = ok && image.size() <= UINT32_MAX && StagedSlotFilePath(slot, file, path);
        // The job owns a copy of the path, since the buffer ends with this pass of the loop. The
        // image is captured as a view, so the caller's bytes must stay alive and unchanged until
        // the jobs have run.
        if (ok) jobs.push_back([image, where = std::string(path)] { return WritePacked(where.c_str(), image); });
    }
    // The caller's jobs share the fate of the slot files: if one fails, the swap is not made and
    // the slot keeps its former folder. What these jobs wrote is not deleted here; that is left to
    // the caller.
    jobs.insert(jobs.end(), alongside.begin(), alongside.end());
    ok = ok && RunSaveJobs(jobs, kWriteThreads) && host::SwapFolder(staged, target);
    if (!ok) DeleteStagedFiles(slot);
    host::ClearPathCache();
    return ok ? 1 : 0;
}

}  // namespace hv
