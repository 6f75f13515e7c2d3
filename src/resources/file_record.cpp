/*
 * Opens a path as a record of function pointers, so callers read an archive entry and a loose file
 * in the same way. FileOpen asks the archives first and installs the loose operations when they do
 * not have the path; pack, unpack and release are common to both. The record owns its stream, its
 * loaded data and its pending write, and release frees all three. FileOpenResource puts a path
 * check in front, and the folder and existence look-ups work on the disk directly.
 */
#include "resources/file_record.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/sjis.h"
#include "host/host.h"
#include "resources/archive.h"
#include "resources/core_links.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"

namespace hv {

// Holds everything written since LooseOpenForWriting, because each write replaces the whole file.
// The record owns it through pendingWrite.
struct FileWriteBuffer {
    std::vector<uint8_t> bytes;
};

namespace {

// ---- operations shared by loose files and archive entries (9 to 11) ----

int OpPack(FileRecord* r) {
    if (r == nullptr || r->data == nullptr || r->size == 0) return 0;
    uint8_t* blob = nullptr;
    size_t blobLength = 0;
    // The key comes from the file's name, so OpUnpack must run on a record with the same name.
    if (!PackedBlobEncode(r->data, r->size, uint8_t(FileNameKey(r)), &blob, &blobLength)) return 0;
    // The record's size is 32 bits wide; a longer blob is dropped and the old data stays in place.
    if (blobLength > 0xFFFFFFFFu) {
        ResFree(blob);
        return 0;
    }
    ResFree(r->data);
    r->data = blob;
    r->size = static_cast<uint32_t>(blobLength);
    return 1;
}

int OpUnpack(FileRecord* r) {
    if (r == nullptr || r->data == nullptr) return 0;
    uint8_t* content = nullptr;
    size_t length = 0;
    if (!PackedBlobDecode(r->data, r->size, uint8_t(FileNameKey(r)), &content, &length)) return 0;
    // Freed only after decoding succeeded, so on failure the record still holds what it had.
    ResFree(r->data);
    r->data = content;
    r->size = static_cast<uint32_t>(length);
    return 1;
}

int OpRelease(FileRecord* r) {
    if (r == nullptr) return 0;
    if (r->data) ResFree(r->data);
    if (r->stream) std::fclose(r->stream);
    delete r->pendingWrite;
    // Clears the function pointers too, so the record cannot be used again before another
    // FileOpen. A second FileRelease then finds nothing to free.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    return 1;
}

// ---- loose files ----

int LooseOpenAndSize(FileRecord* r) {
    if (r == nullptr) return 0;
    if (r->stream) {
        std::fclose(r->stream);
        r->stream = nullptr;
    }
    std::FILE* f = host::OpenRead(r->path);
    int64_t size = f ? host::FileSizeOf(f) : -1;
    // An empty file is accepted here, unlike in LooseLoadWhole. On failure the whole record is
    // released, its operations included, so the caller must not call through it afterwards.
    if (f == nullptr || size < 0 || size > int64_t(0xFFFFFFFFu)) {
        if (f) std::fclose(f);
        OpRelease(r);
        return 0;
    }
    r->stream = f;
    r->size = static_cast<uint32_t>(size);
    return 1;
}

}  // namespace

// The previous byte decides whether a capital is a letter: after a double-byte lead it is the
// second half of a character, and lowering it would change that character. A slash needs no such
// test, as its value is never a second byte in Shift-JIS.
void NormalisePathCase(char* path) {
    unsigned char prev = 0;
    for (char* p = path; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/') *p = '\\';
        else if (c >= 'A' && c <= 'Z' && !SjisIsLeadLoose(prev)) *p = static_cast<char>(c + 32);
        prev = c;
    }
}

namespace {

// The data path prefix as FileOpen leaves a path: '/' as '\', ASCII capitals lowered outside double-byte characters.
std::string NormalisedPrefix() {
    std::string p = ResDataPathPrefix();
    NormalisePathCase(p.data());
    return p;
}

// Folds the text alone, so prefix must come from NormalisedPrefix. An empty prefix matches
// everything.
bool StartsWithIgnoringCase(const char* text, const std::string& prefix) {
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
        if (a == 0) return false;
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (a == '/') a = '\\';
        if (a != b) return false;
    }
    return true;
}

int LooseLoadWhole(FileRecord* r) {
    if (r == nullptr) return 0;
    // Loading uses its own stream and closes it, so LooseRead has nothing to read from until
    // openAndSize is called again.
    if (r->stream) {
        std::fclose(r->stream);
        r->stream = nullptr;
    }
    std::FILE* f = host::OpenRead(r->path);
    if (f == nullptr) {
        // A resource named with the data path prefix may also stand in the working folder without it, or below the
        // save root. Only a path that begins with the prefix loses it.
        const std::string prefix = NormalisedPrefix();
        const char* rest = r->path;
        // With prefix "data\" the path "data\img\a.bmp" leaves "img\a.bmp".
        if (!prefix.empty() && StartsWithIgnoringCase(r->path, prefix)) rest = r->path + prefix.size();
        // The rest is looked for below the working folder and the save root only: it must not climb out of them.
        const bool restInside = ResPathStaysInside(rest) != 0;
        // Without a removed prefix this would repeat the open that has just failed.
        if (rest != r->path && restInside && std::strlen(rest) < 256) f = host::OpenRead(rest);
        const char* saveRoot = ResSaveRoot();
        // Tried last, and also for paths that never had the prefix.
        if (f == nullptr && restInside && saveRoot[0] != 0 && std::strlen(rest) < 256) {
            std::string below = std::string(saveRoot) + "/" + rest;
            f = host::OpenRead(below.c_str());
        }
    }
    if (f == nullptr) return 0;
    int64_t size = host::FileSizeOf(f);
    // An empty file counts as a failure. The margin below the 32-bit limit leaves room for the
    // zero bytes added next.
    if (size <= 0 || size > int64_t(0xFFFFFFFFu) - 128) {
        std::fclose(f);
        return 0;
    }
    // At least 64 zero bytes follow the content, so a text file comes zero-terminated.
    auto* buffer = static_cast<uint8_t*>(ResAlloc(size_t(size) + 64));
    if (buffer == nullptr) {
        std::fclose(f);
        return 0;
    }
    // The new buffer belongs to the record before it is filled, so a short read returns 0 without
    // leaking it: release frees it.
    if (r->data) ResFree(r->data);
    r->data = buffer;
    r->size = static_cast<uint32_t>(size);
    size_t got = std::fread(buffer, 1, size_t(size), f);
    std::fclose(f);
    if (got != size_t(size)) return 0;
    if (IsPackedBlob(buffer, size_t(size))) OpUnpack(r);  // a blob that fails to unpack stays as loaded
    return 1;
}

size_t LooseRead(FileRecord* r, void* buffer, size_t itemSize, size_t itemCount) {
    if (r == nullptr || r->stream == nullptr || buffer == nullptr || itemSize == 0) return 0;
    return std::fread(buffer, itemSize, itemCount, r->stream);
}

// Parent folder of an engine path ("" when the path has none).
std::string ParentOf(const char* path) {
    // Cuts at the last separator of either kind: "a\b/c.txt" gives "a\b".
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') cut = p;
    return cut ? std::string(path, size_t(cut - path)) : std::string();
}

size_t LooseWrite(FileRecord* r, const void* buffer, size_t itemSize, size_t itemCount) {
    if (r == nullptr || r->pendingWrite == nullptr || buffer == nullptr || itemSize == 0) return 0;
    // Checked before the multiplication below, which could otherwise wrap.
    if (itemCount > SIZE_MAX / itemSize) return 0;
    std::vector<uint8_t>& bytes = r->pendingWrite->bytes;
    const size_t old = bytes.size();
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + itemSize * itemCount);
    // The whole content so far replaces the file in one atomic step, so the file on disk is never half written.
    if (!host::WriteFileAtomic(r->path, bytes.data(), bytes.size())) {
        // Takes the new bytes back out, so the buffer again matches the last content written.
        bytes.resize(old);
        return 0;
    }
    return itemCount;
}

int LooseSeek(FileRecord* r, long offset, int origin) {
    if (r == nullptr || r->stream == nullptr) return -1;
    // Maps the engine's origin values to the C library's; an unknown one is refused below.
    int whence = origin == kSeekStart     ? SEEK_SET
                 : origin == kSeekCurrent ? SEEK_CUR
                 : origin == kSeekEnd     ? SEEK_END
                                          : -1;
    if (whence < 0) return -1;
    return std::fseek(r->stream, offset, whence) == 0 ? 0 : -1;
}

long LooseTell(FileRecord* r) {
    if (r == nullptr) return -1;
    // Writes always append, so the number of bytes held is the position.
    if (r->pendingWrite) return static_cast<long>(r->pendingWrite->bytes.size());
    if (r->stream == nullptr) return -1;
    return std::ftell(r->stream);
}

int LooseClose(FileRecord* r) {
    if (r == nullptr) return -1;
    // Nothing is left to flush, since each LooseWrite has already put its content on disk. Without
    // any write the file is neither created nor emptied.
    if (r->pendingWrite) {
        delete r->pendingWrite;
        r->pendingWrite = nullptr;
        return 0;
    }
    if (r->stream == nullptr) return -1;
    int rc = std::fclose(r->stream);
    r->stream = nullptr;
    return rc;
}

int LooseOpenForWriting(FileRecord* r) {
    if (r == nullptr) return 0;
    if (r->stream) {
        std::fclose(r->stream);
        r->stream = nullptr;
    }
    delete r->pendingWrite;
    r->pendingWrite = nullptr;
    const std::string parent = ParentOf(r->path);
    // The parent folder must already exist; none is created. A refusal releases the record.
    if (r->path[0] == 0 || host::IsDirectory(r->path) || (!parent.empty() && !host::IsDirectory(parent.c_str()))) {
        OpRelease(r);
        return 0;
    }
    r->pendingWrite = new (std::nothrow) FileWriteBuffer;
    if (r->pendingWrite == nullptr) {
        OpRelease(r);
        return 0;
    }
    return 1;
}

int LooseDelete(FileRecord* r) {
    if (r == nullptr) return 0;
    // An open stream can make the platform refuse the deletion, so it is closed first.
    if (r->stream) {
        std::fclose(r->stream);
        r->stream = nullptr;
    }
    return host::DeleteFile(r->path) ? 1 : 0;
}

void InstallLooseOperations(FileRecord* r) {
    r->openAndSize = LooseOpenAndSize;
    r->loadWhole = LooseLoadWhole;
    r->read = LooseRead;
    r->write = LooseWrite;
    r->seek = LooseSeek;
    r->tell = LooseTell;
    r->close = LooseClose;
    r->openForWriting = LooseOpenForWriting;
    r->deleteFile = LooseDelete;
}

// Goes back to the latest star on a mismatch and lets it take one more byte, without recursion.
// For "*.bmp" on "a.b.bmp" the first dot matches but the text fails at the second one; the star
// then grows to "a.b" and the rest fits. A question mark takes one byte, so a double-byte
// character needs two.
bool WildcardMatch(const char* pattern, const char* name) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : int(c); };
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool HasWildcard(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

}  // namespace

// Success does not mean the file exists: a missing loose file shows up in openAndSize or
// loadWhole. Old contents are overwritten and not freed, so a record in use must be released
// first.
int FileOpen(const char* path, FileRecord* record) {
    if (path == nullptr || record == nullptr) return 0;
    size_t length = std::strlen(path);
    if (length >= kFileRecordPathSize) return 0;
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->handle = -1;
    std::memcpy(record->path, path, length + 1);
    // Archives come first, so an entry hides a loose file of the same path. This call also
    // normalises record->path, which the loose operations then use.
    if (!ArchiveOpenEntry(record)) InstallLooseOperations(record);
    record->pack = OpPack;
    record->unpack = OpUnpack;
    record->release = OpRelease;
    return 1;
}

int FileRelease(FileRecord* record) { return OpRelease(record); }

// The sum wraps at 32 bits and ignores letter order; "a" gives seed - 97. The name must not be
// null.
uint32_t FileNameKeyOf(const char* name) {
    uint32_t sum = 0, length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p, ++length) sum += *p;
    return (kFileNameKeySeed - sum) * length;
}

// Uses the part after the last separator, so moving a file to another folder keeps its key while
// renaming it can change it.
uint32_t FileNameKey(const FileRecord* record) {
    if (record == nullptr) return 0;
    const char* name = record->path;
    for (const char* p = record->path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return FileNameKeyOf(name);
}

int FileOpenFirstMatch(const char* folder, const char* pattern, FileRecord* record) {
    if (folder == nullptr || pattern == nullptr || record == nullptr) return 0;
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    std::vector<std::string> names;
    if (!host::ListRegularFiles(folder, &names)) return 0;
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.' || !WildcardMatch(pattern, name.c_str())) continue;
        std::string path = std::string(folder) + "\\" + name;
        // A first match that is too long ends the search; later names are not tried.
        if (path.size() >= 260) return 0;
        return FileOpen(path.c_str(), record);
    }
    return 0;
}

int ResourcePathAllowed(const char* path) {
    if (ResPathStaysInside(path)) return 1;
    if (path == nullptr) return 0;
    // Below the save folder: its root, a separator, then a relative path that stays inside.
    const char* root = ResSaveRoot();
    size_t n = std::strlen(root);
    while (n > 1 && (root[n - 1] == '/' || root[n - 1] == '\\')) --n;
    // With root "save" the path "save\1.dat" passes and "save2\1.dat" does not, because a
    // separator must follow the root. An unset root allows nothing.
    if (n == 0 || std::strncmp(path, root, n) != 0 || (path[n] != '/' && path[n] != '\\')) return 0;
    return ResPathStaysInside(path + n + 1);
}

int FileOpenResource(const char* path, FileRecord* record) {
    if (!ResourcePathAllowed(path)) {
        // Leaves no stale pointers behind on refusal, but the operations are null too, so callers
        // must test the result.
        if (record) std::memset(static_cast<void*>(record), 0, sizeof *record);
        return 0;
    }
    return FileOpen(path, record);
}

// Looks at the disk alone: a name found just inside an archive gives 0.
int FileExists(const char* path) {
    if (path == nullptr || path[0] == 0) return 0;
    if (!HasWildcard(path)) return (host::IsRegularFile(path) || host::IsDirectory(path)) ? 1 : 0;
    std::string parent = ParentOf(path);
    // "save\*.dat" splits into folder "save" and pattern "*.dat"; wildcards in the folder part are
    // refused below.
    const char* pattern = path + (parent.empty() ? 0 : parent.size() + 1);
    if (HasWildcard(parent.c_str())) return 0;
    const char* folder = parent.empty() ? "." : parent.c_str();
    std::vector<std::string> names;
    if (!host::ListRegularFiles(folder, &names)) return 0;
    std::vector<std::string> folders;
    host::ListFolders(folder, &folders);
    // Folders count as matches too, as they do for a plain path.
    names.insert(names.end(), folders.begin(), folders.end());
    for (const std::string& name : names)
        if (WildcardMatch(pattern, name.c_str())) return 1;
    return 0;
}

int FileReadToBuffer(const char* path, size_t length, void* destination) {
    if (destination == nullptr) return 0;
    FileRecord record;
    if (!FileOpenResource(path, &record)) return 0;
    int ok = record.loadWhole(&record);
    if (ok) {
        // Fills the rest with zeros: a 3-byte file read with length 8 ends in five of them, and a
        // longer file is cut. When loading fails the destination is left untouched.
        std::memset(destination, 0, length);
        std::memcpy(destination, record.data, length < record.size ? length : record.size);
    }
    // Needed after a failed load as well, since the record can still own a buffer or an archive
    // stream.
    record.release(&record);
    return ok;
}

}  // namespace hv
