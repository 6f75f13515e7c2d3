#include "script/read_marks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/settings.h"
#include "host/host.h"
#include "resources/file_record.h"
#include "resources/packed_blob.h"
#include "script/variables.h"

namespace hv {

namespace {

// Script threads update marks while the parser of another thread reads them; records are only appended, but the
// list is walked and grown under this lock so that neither ever sees half a record.
std::mutex g_marksLock;
ReadMark* g_head = nullptr;
ReadMark* g_tail = nullptr;
// The records of the program's list by key; the keys name the records' own fields, so a look-up allocates nothing.
// The list keeps the records' order for the file.
struct MarkKey {
    std::string_view file;
    std::string_view block;
    bool operator==(const MarkKey&) const = default;
};
struct MarkKeyHash {
    size_t operator()(const MarkKey& k) const {
        return std::hash<std::string_view>()(k.file) * 31 ^ std::hash<std::string_view>()(k.block);
    }
};
std::unordered_map<MarkKey, ReadMark*, MarkKeyHash> g_index;

// The base name of a script path (after the last '/' or '\'); false when empty or longer than its field.
bool BaseNameOf(const char* path, const char** base, size_t* length) {
    if (path == nullptr) return false;
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    const size_t n = strnlen(b, kReadMarkFileNameSize);
    if (n == 0 || n >= kReadMarkFileNameSize) return false;
    *base = b;
    *length = n;
    return true;
}

bool BlockNameOk(const char* name, size_t* length) {
    if (name == nullptr) return false;
    *length = strnlen(name, kReadMarkBlockNameSize);
    return *length != 0 && *length < kReadMarkBlockNameSize;
}

ReadMark* FindLocked(const char* base, size_t baseLength, const char* block, size_t blockLength) {
    auto found = g_index.find(MarkKey{{base, baseLength}, {block, blockLength}});
    return found == g_index.end() ? nullptr : found->second;
}

// The first record of a key in list order is the one found (a file may repeat a key).
void IndexLocked(ReadMark* m) { g_index.emplace(MarkKey{m->fileName, m->blockName}, m); }

ReadMark* NewMark(uint32_t offset, const char* base, size_t baseLength, const char* block, size_t blockLength) {
    ReadMark* m = HeapNew64<ReadMark>();
    if (m == nullptr) return nullptr;
    m->offset = offset;
    std::memcpy(m->fileName, base, baseLength);
    std::memcpy(m->blockName, block, blockLength);
    return m;
}

void AppendLocked(ReadMark* m) {
    if (g_tail) g_tail->next = m;
    else g_head = m;
    g_tail = m;
    IndexLocked(m);
}

void FreeListLocked(ReadMark* head) {
    while (head) {
        ReadMark* next = head->next;
        HeapFreeSafe(head);
        head = next;
    }
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr size_t kNameOffset = 4, kBlockOffset = 4 + kReadMarkFileNameSize;

int MarksFilePath(char* out, size_t size) {
    if (g_settings.saveRoot[0] == '\0') return 0;  // no save folder yet: never write below the file-system root
    const int n = std::snprintf(out, size, "%s/common/bkmk.qzf", g_settings.saveRoot);
    return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

int UpdateReadMark(const char* scriptPath, const char* blockName, uint32_t offset) {
    const char* base = nullptr;
    size_t baseLength = 0, blockLength = 0;
    if (!BaseNameOf(scriptPath, &base, &baseLength) || !BlockNameOk(blockName, &blockLength)) return 0;
    std::lock_guard<std::mutex> hold(g_marksLock);
    if (ReadMark* m = FindLocked(base, baseLength, blockName, blockLength)) {
        if (offset > m->offset) m->offset = offset;
        return 1;
    }
    ReadMark* m = NewMark(offset, base, baseLength, blockName, blockLength);
    if (m == nullptr) return 0;
    AppendLocked(m);
    return 1;
}

uint32_t GetReadMark(const char* blockName, const char* scriptPath) {
    const char* base = nullptr;
    size_t baseLength = 0, blockLength = 0;
    if (!BaseNameOf(scriptPath, &base, &baseLength) || !BlockNameOk(blockName, &blockLength)) return 0;
    std::lock_guard<std::mutex> hold(g_marksLock);
    const ReadMark* m = FindLocked(base, baseLength, blockName, blockLength);
    return m ? m->offset : 0;
}

ReadMark* ReadMarksHead() {
    std::lock_guard<std::mutex> hold(g_marksLock);
    return g_head;
}

void FreeReadMarks(ReadMark* head) {
    std::lock_guard<std::mutex> hold(g_marksLock);
    if (head == g_head) {
        g_head = g_tail = nullptr;
        g_index.clear();
    }
    FreeListLocked(head);
}

std::vector<uint8_t> ReadMarksSerialize() {
    std::lock_guard<std::mutex> hold(g_marksLock);
    uint32_t count = 0;
    for (const ReadMark* m = g_head; m; m = m->next) ++count;
    std::vector<uint8_t> image(4 + size_t{kReadMarkRecordSize} * count, 0);
    PutU32(image.data(), count);
    uint8_t* r = image.data() + 4;
    for (const ReadMark* m = g_head; m; m = m->next, r += kReadMarkRecordSize) {
        PutU32(r, m->offset);
        std::memcpy(r + kNameOffset, m->fileName, strnlen(m->fileName, kReadMarkFileNameSize - 1));
        std::memcpy(r + kBlockOffset, m->blockName, strnlen(m->blockName, kReadMarkBlockNameSize - 1));
        // the link word stays 0
    }
    return image;
}

int ReadMarksLoadImage(const uint8_t* image, size_t size) {
    if (image == nullptr || size < 4) return 0;
    // A file shorter than its count (cut by a crash or a full disk) keeps the whole records it holds: refusing it
    // would leave the list empty, and the next save would then write this run's marks over the player's history.
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(GetU32(image), (size - 4) / kReadMarkRecordSize));
    // Every record is checked before the list changes.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = image + 4 + size_t{kReadMarkRecordSize} * i;
        const char* name = reinterpret_cast<const char*>(r + kNameOffset);
        const char* block = reinterpret_cast<const char*>(r + kBlockOffset);
        if (strnlen(name, kReadMarkFileNameSize) >= kReadMarkFileNameSize ||
            strnlen(block, kReadMarkBlockNameSize) >= kReadMarkBlockNameSize)
            return 0;
    }
    ReadMark* head = nullptr;
    ReadMark* tail = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = image + 4 + size_t{kReadMarkRecordSize} * i;
        const char* name = reinterpret_cast<const char*>(r + kNameOffset);
        const char* block = reinterpret_cast<const char*>(r + kBlockOffset);
        ReadMark* m = NewMark(GetU32(r), name, std::strlen(name), block, std::strlen(block));
        if (m == nullptr) {
            FreeListLocked(head);
            return 0;
        }
        if (tail) tail->next = m;
        else head = m;
        tail = m;
    }
    std::lock_guard<std::mutex> hold(g_marksLock);
    FreeListLocked(g_head);
    g_index.clear();
    g_head = head;
    g_tail = tail;
    for (ReadMark* m = g_head; m; m = m->next) IndexLocked(m);
    return 1;
}

int SaveReadMarks() {
    if (!g_engine.savingEnabled.load(std::memory_order_relaxed)) return 1;
    char path[kFileRecordPathSize];
    if (!MarksFilePath(path, sizeof path)) return 0;
    // The record replaces the file atomically: a failed save leaves the previous marks on disk.
    return WriteCommonFile(path, ReadMarksSerialize());
}

int LoadReadMarks() {
    if (!g_engine.savingEnabled.load(std::memory_order_relaxed)) return 1;
    FreeReadMarks(ReadMarksHead());
    char path[kFileRecordPathSize];
    if (!MarksFilePath(path, sizeof path)) return 0;
    FileRecord record;
    if (!FileOpen(path, &record)) return 0;
    int ok = record.loadWhole(&record);
    // The file is always written packed: one that is still packed after loading did not unpack, and is damaged.
    if (ok && IsPackedBlob(record.data, record.size)) ok = 0;
    if (ok) ok = ReadMarksLoadImage(record.data, record.size);
    FileRelease(&record);
    return ok;
}

}  // namespace hv
