/*
 * Builds an in-memory list of archives and lets a file record read one entry as though it were a
 * file of its own. A scan passes each file through ScanFile, which parses header and index and
 * appends the record to the list. ArchiveOpenEntry searches that list, opens a separate stream on
 * the owning archive and installs the Entry functions in the record. Those functions derive their
 * position from the stream and the entry's base, so no cursor is stored. Open records point into
 * the list, so they must be closed before ArchiveFreeAll runs.
 */
#include "resources/archive.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "resources/core_links.h"
#include "resources/file_record.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"

namespace hv {

namespace {

ArchiveRecord* g_first = nullptr;
ArchiveRecord* g_last = nullptr;
bool g_scanned = false;

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter; four bytes must be readable.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Adds the four bytes of x, so 0x00000102 gives 3. The sum can reach 1020; callers keep its low 8
// bits.
uint32_t ByteSum(uint32_t x) { return (x & 0xFF) + (x >> 8 & 0xFF) + (x >> 16 & 0xFF) + (x >> 24); }

// Also cleans up a list that ParseIndex left half built, and leaves the record itself allocated.
// The next pointer is taken before its block is freed.
void FreeEntries(ArchiveRecord* a) {
    for (ArchiveEntry* e = a->entries; e != nullptr;) {
        ArchiveEntry* next = e->next;
        ResFree(e->name);
        ResFree(e);
        e = next;
    }
    a->entries = a->lastEntry = nullptr;
}

// Needs kArchiveHeaderSize readable bytes at h. The fields are packed without padding (version at
// 3, keys at 7 and 11, flags at 15 and 16, index size at 37), which is why they are read by offset
// and not through a struct.
bool ParseHeader(const uint8_t* h, ArchiveRecord* a) {
    if (std::memcmp(h, "HVA", 3) != 0 || ReadLe32(h + 3) != 1) return false;
    // The fourth byte copied is the literal's terminator, so magic is a proper string.
    std::memcpy(a->magic, "HVA", 4);
    a->version = 1;
    a->key1 = ReadLe32(h + 7);
    a->key2 = ReadLe32(h + 11);
    a->compressed = h[15];
    a->scrambled = h[16];
    a->entryCount = ReadLe32(h + 17);
    for (int i = 0; i < 4; ++i) a->reserved[i] = ReadLe32(h + 21 + 4 * i);
    a->indexSize = ReadLe32(h + 37);
    return true;
}

// Reads the index bytes into entries. Every length is checked against the index before it is used; an index that does
// not hold its entries fails whole. An entry whose data does not fit the file is kept, marked broken.
bool ParseIndex(ArchiveRecord* a, const uint8_t* index, uint64_t fileSize) {
    // Summed in 64 bits: an index size of 0xFFFFFFFF plus 41 would wrap to 40 in 32 bits and pass
    // the check below. The upper limit exists because entries store this value in a 32-bit field.
    const uint64_t dataStart = kArchiveHeaderSize + uint64_t(a->indexSize);
    if (dataStart > fileSize || dataStart > 0xFFFFFFFFu) return false;
    const uint64_t dataAreaSize = fileSize - dataStart;
    const uint8_t keyStep = uint8_t(ByteSum(a->key1 * a->key2));
    size_t pos = 0;
    const size_t end = a->indexSize;
    for (uint32_t n = 0; n < a->entryCount; ++n) {
        // pos never passes end, so this subtraction cannot wrap; the later checks rely on the same
        // rule.
        if (end - pos < 4) return false;
        uint32_t length = ReadLe32(index + pos);
        pos += 4;
        if (length >= kArchiveNameLimit || end - pos < length) return false;
        // Zero-filled, and length is below the limit, so the name is terminated whatever bytes the
        // index holds.
        char name[kArchiveNameLimit] = {};
        // Name bytes carry three additions modulo 256: one growing with the character position,
        // one from the keys and one from the entry's number. Entry n therefore decodes correctly
        // only at its own place in the index.
        const uint8_t entryStep = uint8_t(ByteSum(n));
        for (uint32_t i = 0; i < length; ++i)
            name[i] = char(uint8_t(index[pos + i] - uint8_t(kArchiveNameStep * i) - keyStep - entryStep));
        pos += length;
        // The fixed part is 17 bytes: type (1), four bytes that are skipped, then offset, stored
        // size and unpacked size (4 each).
        if (end - pos < 17) return false;
        const uint8_t type = index[pos];
        const uint32_t offset = ReadLe32(index + pos + 5);
        const uint32_t stored = ReadLe32(index + pos + 9);
        const uint32_t unpacked = ReadLe32(index + pos + 13);
        pos += 17;
        // Data past the end of the file (a cut download) or an impossible unpacked size loses this entry only.
        const bool broken = uint64_t(offset) + stored > dataAreaSize ||
                            (a->compressed && uint64_t(unpacked) > uint64_t(stored) * kInflateMaxRatio);

        auto* e = static_cast<ArchiveEntry*>(ResAlloc(sizeof(ArchiveEntry)));
        // Can be shorter than length when the decoded name contains a zero byte; pos has already
        // moved by the full length, so the next entry still lines up.
        size_t nameLength = std::strlen(name);
        // The extra bytes are zeroed by ResAlloc and terminate the name, since the copy below
        // leaves the terminator out.
        char* held = static_cast<char*>(ResAlloc(nameLength + 64));
        if (e == nullptr || held == nullptr) {
            ResFree(e);
            ResFree(held);
            return false;
        }
        std::memcpy(held, name, nameLength);
        e->name = held;
        e->type = type;
        e->scrambled = a->scrambled;
        e->compressed = a->compressed;
        e->dataOffset = offset;
        e->storedSize = stored;
        e->unpackedSize = unpacked;
        e->dataStart = static_cast<uint32_t>(dataStart);
        // Hashes the decoded name, because ArchiveOpenEntry hashes the plain path it looks for.
        e->nameHash = ArchiveNameHash(held);
        e->broken = broken ? 1 : 0;
        // Needs nameHash from above. The product wraps at 32 bits, and an unpacked size of 0 gives
        // key 0.
        e->contentKey = (e->nameHash + a->key1 * a->key2) * unpacked;
        // A 10-character name gives a limit of 4106: with 10000 stored bytes the first 4106 are
        // descrambled, with 500 stored bytes all of them.
        e->descrambleLength = stored < nameLength + 4096 ? stored : static_cast<uint32_t>(nameLength + 4096);
        // Linking at the tail keeps index order, so FindIn returns the earlier of two entries with
        // the same name. Entries linked before a later failure stay on the record for the caller
        // to free.
        e->prev = a->lastEntry;
        if (a->lastEntry) a->lastEntry->next = e;
        else a->entries = e;
        a->lastEntry = e;
    }
    return true;
}

// Both separators count, so "game/sub\data.hva" gives the file name "data.hva". Text that does not
// fit is cut and still terminated.
void SetNames(ArchiveRecord* a, const char* fullPath) {
    std::snprintf(a->fullPath, sizeof a->fullPath, "%s", fullPath);
    const char* base = fullPath;
    for (const char* p = fullPath; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::snprintf(a->fileName, sizeof a->fileName, "%s", base);
}

// Keeps scan order, which decides which archive wins when several hold the same name.
void Append(ArchiveRecord* a) {
    a->prev = g_last;
    if (g_last) g_last->next = a;
    else g_first = a;
    g_last = a;
}

// Reads one candidate file; returns false only when memory runs out.
bool ScanFile(const std::string& enginePath) {
    std::FILE* f = host::OpenRead(enginePath.c_str());  // null for FIFOs, devices and folders
    if (f == nullptr) return true;
    const int64_t fileSize = host::FileSizeOf(f);
    uint8_t header[kArchiveHeaderSize];
    bool ok = fileSize >= int64_t(kArchiveHeaderSize) && std::fread(header, 1, sizeof header, f) == sizeof header;
    ArchiveRecord probe{};
    // The order matters: header is unset unless ok holds, and ok also proves that the file size
    // minus the header size cannot wrap. Bounding the index by the file keeps a false size from
    // causing a huge allocation.
    if (!ok || !ParseHeader(header, &probe) || uint64_t(probe.indexSize) > uint64_t(fileSize) - kArchiveHeaderSize) {
        std::fclose(f);
        return true;
    }
    std::string full = host::FullPath(enginePath.c_str());
    // When the full path does not fit the record's field, the engine path is stored instead; if
    // that is too long as well, the file is skipped.
    if (full.size() >= sizeof probe.fullPath) full = enginePath;
    if (full.size() >= sizeof probe.fullPath) {
        std::fclose(f);
        return true;
    }
    auto* a = static_cast<ArchiveRecord*>(ResAlloc(sizeof(ArchiveRecord)));
    if (a == nullptr) {
        std::fclose(f);
        return false;
    }
    *a = probe;
    SetNames(a, full.c_str());
    std::vector<uint8_t> index;
    bool indexOk = true;
    // A failed allocation here drops this one archive, and the scan goes on with the next file.
    try {
        index.resize(a->indexSize);
    } catch (...) {
        indexOk = false;
    }
    // The header read left the stream at the first index byte, so no seek is needed.
    indexOk = indexOk && std::fread(index.data(), 1, index.size(), f) == index.size() &&
              ParseIndex(a, index.data(), uint64_t(fileSize));
    std::fclose(f);
    if (!indexOk) {
        FreeEntries(a);
        ResFree(a);
        return true;
    }
    Append(a);
    return true;
}

// Normalises the path in place and returns the start of the name, or null when the path has no name.
char* NormalisePath(char* path) {
    // Must run before the skip below, which knows only backslashes: "./Data/A.png" becomes
    // ".\data\a.png", and the returned pointer stands at "data\a.png" within the same buffer.
    NormalisePathCase(path);
    char* name = path;
    while (*name == '.' || *name == '\\') ++name;
    return *name ? name : nullptr;
}

// The hash rules out most entries before any text is compared. It must come from ArchiveNameHash
// on the same name.
const ArchiveEntry* FindIn(const ArchiveRecord* a, const char* name, size_t nameLength, uint32_t hash) {
    for (const ArchiveEntry* e = a->entries; e; e = e->next)
        if (e->nameHash == hash && std::strncmp(e->name, name, nameLength) == 0) return e;
    return nullptr;
}

// ---- entry operations ----

uint64_t EntryBase(const ArchiveEntry* e) { return uint64_t(e->dataStart) + e->dataOffset; }

// Position relative to the entry's first byte, or -1 when the stream cannot tell its own.
long EntryPosition(FileRecord* r) {
    long at = std::ftell(r->stream);
    if (at < 0) return -1;
    return static_cast<long>(at - static_cast<long>(EntryBase(r->archiveEntry)));
}

// Opens nothing, since ArchiveOpenEntry has already set the stream. For a compressed entry the
// size is the unpacked one, while EntryRead and EntrySeek count stored bytes.
int EntryOpenAndSize(FileRecord* r) {
    if (r == nullptr || r->archiveEntry == nullptr || r->archiveEntry->broken) return 0;
    r->size = r->archiveEntry->compressed ? r->archiveEntry->unpackedSize : r->archiveEntry->storedSize;
    return 1;
}

// position is where bytes[0] lies within the entry; the key changes with it, so a read from the
// middle must pass its true start. With a descramble length of 4106, ten bytes read at 4100 have
// their first six changed and the rest left alone.
void Descramble(const ArchiveEntry* e, uint8_t* bytes, size_t count, uint64_t position) {
    if (!e->scrambled) return;
    const uint8_t key = uint8_t(e->contentKey);
    for (size_t i = 0; i < count && position + i < e->descrambleLength; ++i)
        bytes[i] = uint8_t(kSubstitutionInverse.v[bytes[i]] - key - uint8_t(position + i));
}

int EntryLoadWhole(FileRecord* r) {
    if (r == nullptr || r->stream == nullptr || r->archiveEntry == nullptr || r->archiveEntry->broken) return 0;
    const ArchiveEntry* e = r->archiveEntry;
    // Starts from the entry's first byte wherever earlier reads or seeks left the stream.
    if (std::fseek(r->stream, static_cast<long>(EntryBase(e)), SEEK_SET) != 0) return 0;
    // The extra byte keeps the request above zero for an empty entry and leaves a zero behind the
    // content.
    auto* stored = static_cast<uint8_t*>(ResAlloc(size_t(e->storedSize) + 1));
    if (stored == nullptr) return 0;
    if (std::fread(stored, 1, e->storedSize, r->stream) != e->storedSize) {
        ResFree(stored);
        return 0;
    }
    // Has to come before inflating, because the writer compresses first and scrambles the result.
    Descramble(e, stored, e->storedSize, 0);
    uint8_t* result = stored;
    uint32_t size = e->storedSize;
    if (e->compressed) {
        auto* inflated = static_cast<uint8_t*>(ResAlloc(size_t(e->unpackedSize) + 1));
        size_t produced = 0;
        // Output shorter than the recorded size counts as failure even when the decompressor
        // reports success.
        if (inflated == nullptr || !DecompressBuffer(inflated, e->unpackedSize, stored, e->storedSize, &produced) ||
            produced != e->unpackedSize) {
            ResFree(inflated);
            ResFree(stored);
            return 0;
        }
        ResFree(stored);
        result = inflated;
        size = e->unpackedSize;
    }
    // The old data is released only now, so each failure above leaves the record's data and size
    // as they were.
    if (r->data) ResFree(r->data);
    r->data = result;
    r->size = size;
    return 1;
}

size_t EntryRead(FileRecord* r, void* buffer, size_t itemSize, size_t itemCount) {
    if (r == nullptr || r->stream == nullptr || r->archiveEntry == nullptr || r->archiveEntry->broken ||
        buffer == nullptr || itemSize == 0)
        return 0;
    const ArchiveEntry* e = r->archiveEntry;
    long position = EntryPosition(r);
    if (position < 0 || uint64_t(position) >= e->storedSize) return 0;
    // Caps the product at the largest value instead of letting it wrap to a small one.
    uint64_t want = itemCount > UINT64_MAX / itemSize ? UINT64_MAX : uint64_t(itemSize) * itemCount;
    uint64_t left = e->storedSize - uint64_t(position);
    // Stops at the entry's end, so a read never runs into the next entry. With 10 bytes left,
    // asking for five 4-byte items reads 10 bytes and returns 2.
    size_t bytes = static_cast<size_t>(want < left ? want : left);
    size_t got = std::fread(buffer, 1, bytes, r->stream);
    Descramble(e, static_cast<uint8_t*>(buffer), got, uint64_t(position));
    return got / itemSize;
}

// Entries are read-only, so zero items are ever written.
size_t EntryWrite(FileRecord*, const void*, size_t, size_t) { return 0; }

int EntrySeek(FileRecord* r, long offset, int origin) {
    if (r == nullptr || r->stream == nullptr || r->archiveEntry == nullptr || r->archiveEntry->broken) return -1;
    const ArchiveEntry* e = r->archiveEntry;
    int64_t target;
    // Targets count from the entry's first byte. For an entry at 1000 with 200 stored bytes, -50
    // from the end gives target 150 and stream position 1150. A target past the end is accepted,
    // and EntryRead then returns 0.
    if (origin == kSeekStart) target = offset;
    else if (origin == kSeekCurrent) target = int64_t(EntryPosition(r)) + offset;
    else if (origin == kSeekEnd) target = int64_t(e->storedSize) + offset;
    else return -1;
    if (target < 0) return -1;  // never before the entry's first byte
    return std::fseek(r->stream, static_cast<long>(int64_t(EntryBase(e)) + target), SEEK_SET) == 0 ? 0 : -1;
}

long EntryTell(FileRecord* r) {
    if (r == nullptr || r->stream == nullptr || r->archiveEntry == nullptr) return -1;
    return EntryPosition(r);
}

int EntryClose(FileRecord* r) {
    if (r == nullptr || r->stream == nullptr) return -1;
    int rc = std::fclose(r->stream);
    r->stream = nullptr;
    // With this cleared the other entry operations fail, so the record needs a new FileOpen.
    // Loaded data stays until release.
    r->archiveEntry = nullptr;
    return rc;
}

int EntryRefuse(FileRecord*) { return 0; }

}  // namespace

// Letter order does not count: "ab" and "ba" both give (seed - 195) * 2, which is why FindIn
// compares the text too. An empty name gives 0.
uint32_t ArchiveNameHash(const char* name) {
    if (name == nullptr) return 0;
    uint32_t sum = 0, length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p, ++length) sum += *p;
    return (kArchiveNameHashSeed - sum) * length;
}

int ArchiveScanFolder(const char* folder) {
    if (folder == nullptr) return 0;
    std::vector<std::string> names;
    // A folder that cannot be listed counts as one without archives, not as a failure.
    if (!host::ListRegularFiles(folder, &names)) return 1;
    const bool here = std::strcmp(folder, ".") == 0;
    for (const std::string& name : names) {
        std::string path = here ? name : std::string(folder) + "/" + name;
        if (!ScanFile(path)) return 0;
    }
    return 1;
}

int ArchiveScanAll() {
    if (g_scanned) return 0;
    // Set before the scan, so a scan that fails is not repeated until ArchiveFreeAll clears the
    // flag.
    g_scanned = true;
    return ArchiveScanFolder(".");
}

const ArchiveRecord* ArchiveList() { return g_first; }

void ArchiveFreeAll() {
    for (ArchiveRecord* a = g_first; a;) {
        ArchiveRecord* next = a->next;
        ArchiveRecordFree(a);
        a = next;
    }
    g_first = g_last = nullptr;
    g_scanned = false;
}

// The bytes must be the whole archive, because size is what entry data is checked against. Names
// are copied, so the caller may drop the bytes afterwards. The record is not put on the list, so
// ArchiveOpenEntry does not find it.
ArchiveRecord* ArchiveReadIndexFromMemory(const uint8_t* data, size_t size, const char* fullPath) {
    if (data == nullptr || size < kArchiveHeaderSize) return nullptr;
    ArchiveRecord probe{};
    if (!ParseHeader(data, &probe) || uint64_t(probe.indexSize) > uint64_t(size) - kArchiveHeaderSize) return nullptr;
    auto* a = static_cast<ArchiveRecord*>(ResAlloc(sizeof(ArchiveRecord)));
    if (a == nullptr) return nullptr;
    *a = probe;
    SetNames(a, fullPath ? fullPath : "");
    if (!ParseIndex(a, data + kArchiveHeaderSize, uint64_t(size))) {
        FreeEntries(a);
        ResFree(a);
        return nullptr;
    }
    return a;
}

// Does not unlink the record from the list, so it suits records from ArchiveReadIndexFromMemory;
// ArchiveFreeAll resets the list ends itself.
void ArchiveRecordFree(ArchiveRecord* archive) {
    if (archive == nullptr) return;
    FreeEntries(archive);
    ResFree(archive);
}

// When this returns 0 the path stays normalised but no operation is installed, and FileOpen then
// falls back to the loose ones.
int ArchiveOpenEntry(FileRecord* record) {
    if (record == nullptr) return 0;
    char* name = NormalisePath(record->path);
    if (name == nullptr || g_first == nullptr) return 0;
    size_t prefixLength = 0;
    // The first folder is taken as the archive's name: "data\img\a.png" gives prefix "data" and
    // entry name "img\a.png".
    if (char* sep = std::strchr(name, '\\')) {
        prefixLength = size_t(sep - name);
        name = sep + 1;
    }
    // Points back into the path and is not terminated at its end, so it must be used together with
    // prefixLength.
    const char* prefix = prefixLength ? name - prefixLength - 1 : "";
    const size_t nameLength = std::strlen(name);
    const uint32_t hash = ArchiveNameHash(name);
    const ArchiveEntry* found = nullptr;
    const ArchiveRecord* owner = nullptr;
    for (const ArchiveRecord* a = g_first; a && !found; a = a->next) {
        // Compares just the prefix's length, so "data" accepts "data.hva"; a length of 0 accepts
        // every archive.
        if (std::strncmp(a->fileName, prefix, prefixLength) != 0) continue;
        if ((found = FindIn(a, name, nameLength, hash))) owner = a;
    }
    // Second pass, when no archive matching the prefix held the name: all archives are tried,
    // still without the first folder.
    for (const ArchiveRecord* a = g_first; a && !found && prefixLength; a = a->next)
        if ((found = FindIn(a, name, nameLength, hash))) owner = a;
    if (found == nullptr) return 0;
    // A stream per record keeps the positions of two open entries of one archive independent.
    std::FILE* f = host::OpenRead(owner->fullPath);
    if (f == nullptr) return 0;
    // Entry positions start at 0, so the stream starts at the entry's first byte.
    if (std::fseek(f, static_cast<long>(EntryBase(found)), SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    record->stream = f;
    record->archiveEntry = found;
    record->openAndSize = EntryOpenAndSize;
    record->loadWhole = EntryLoadWhole;
    record->read = EntryRead;
    record->write = EntryWrite;
    record->seek = EntrySeek;
    record->tell = EntryTell;
    record->close = EntryClose;
    record->openForWriting = EntryRefuse;
    record->deleteFile = EntryRefuse;
    return 1;
}

}  // namespace hv
