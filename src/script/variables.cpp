#include "script/variables.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/settings.h"
#include "core/system_variables.h"
#include "host/host.h"
#include "resources/file_record.h"
#include "resources/format_constants.h"
#include "script/expressions.h"

namespace hv {

namespace {

// Set while a variables image is being loaded on this thread. ApplySystemVariable asks for the common variables file
// after each setting it applies; during a load that would rewrite the file with a half-filled table, so the request
// is only noted, and the load writes once at its end.
thread_local int t_loadingImage = 0;
thread_local int t_commonWriteAsked = 0;

// One writer of the common file at a time. It keeps the image it last wrote (or read) and the path it wrote it to,
// so that a table that did not change is not written again.
std::mutex g_commonWriteMutex;
std::vector<uint8_t> g_commonImage;
std::string g_commonImagePath;

// ---- HVSG / HVSL images ----

constexpr size_t kImageHeaderSize = 16;
constexpr size_t kImageRecordSize = 1024;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutDouble(uint8_t* p, double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double GetDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t{p[i]} << (8 * i);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::vector<uint8_t> Serialize(const char magic[4], int first, int count) {
    VariableTable* table = VarsTable();
    uint32_t used = 0;
    if (table != nullptr)
        while (used < static_cast<uint32_t>(count) && VarSlotInUse(table->slots[first + used])) ++used;
    std::vector<uint8_t> image(kImageHeaderSize + kImageRecordSize * used, 0);
    std::memcpy(image.data(), magic, 4);
    PutU32(image.data() + 4, kFormatMarker);
    PutU32(image.data() + 8, static_cast<uint32_t>(image.size()));
    PutU32(image.data() + 12, used);
    for (uint32_t i = 0; i < used; ++i) {
        const VariableSlot& slot = table->slots[first + i];
        uint8_t* record = image.data() + kImageHeaderSize + kImageRecordSize * i;
        const size_t n = strnlen(slot.name, kVarNameSize - 1);
        const size_t m = strnlen(slot.text, kVarTextSize - 1);
        record[0] = slot.type;
        std::memcpy(record + 1, slot.name, n);
        PutDouble(record + 5 + n, slot.number);
        std::memcpy(record + 13 + n, slot.text, m);
    }
    return image;
}

// Where a record's fields lie, after checking that they are whole and terminated inside the record.
struct RecordView {
    uint8_t type;
    const char* name;
    size_t nameLength;
    double number;
    const char* text;
    size_t textLength;
};

bool ParseRecord(const uint8_t* record, char prefix, RecordView* out) {
    if (record[0] > kVarNumber) return false;
    const char* name = reinterpret_cast<const char*>(record + 1);
    const size_t n = strnlen(name, kVarNameSize);
    if (n == 0 || n >= kVarNameSize || name[0] != prefix) return false;
    const char* text = reinterpret_cast<const char*>(record + 13 + n);
    const size_t m = strnlen(text, kVarTextSize);
    if (m >= kVarTextSize) return false;
    out->type = record[0];
    out->name = name;
    out->nameLength = n;
    out->number = GetDouble(record + 5 + n);
    out->text = text;
    out->textLength = m;
    return true;
}

// `prefix` is the first character of every name of the part ('#' or '$'). The magic letters are not compared (the
// first byte only must not be 0); the marker, sizes and records are.
bool CheckImage(const uint8_t* image, size_t size, char prefix, int count) {
    if (image == nullptr || size < kImageHeaderSize || image[0] == 0) return false;
    if (GetU32(image + 4) != kFormatMarker) return false;
    const uint32_t total = GetU32(image + 8);
    const uint32_t records = GetU32(image + 12);
    if (records > static_cast<uint32_t>(count)) return false;
    if (total != kImageHeaderSize + kImageRecordSize * records || total > size) return false;
    for (uint32_t i = 0; i < records; ++i) {
        RecordView view;
        if (!ParseRecord(image + kImageHeaderSize + kImageRecordSize * i, prefix, &view)) return false;
    }
    return true;
}

int LoadImage(const uint8_t* image, size_t size, char prefix, int first, int count) {
    // Everything is checked before the first slot changes: a refused image leaves the table as it was.
    if (!CheckImage(image, size, prefix, count)) return 0;
    const uint32_t records = GetU32(image + 12);
    VariableTable* table = VarsTable();
    if (table == nullptr) return 0;

    ++t_loadingImage;
    VarsClearSlots(first, count);
    for (uint32_t i = 0; i < records; ++i) {
        RecordView view{};
        ParseRecord(image + kImageHeaderSize + kImageRecordSize * i, prefix, &view);
        VariableSlot& slot = table->slots[first + i];
        slot.type = view.type;
        std::memcpy(slot.name, view.name, view.nameLength);
        slot.number = view.number;
        std::memcpy(slot.text, view.text, view.textLength);
        VarSlotPublish(slot);
        ApplySystemVariable(slot.name);
    }
    if (--t_loadingImage == 0 && t_commonWriteAsked) {
        t_commonWriteAsked = 0;
        VarsSaveCommon();
    }
    return 1;
}

int CommonFilePath(char* out, size_t size) {
    if (g_settings.saveRoot[0] == '\0') return 0;  // no save folder yet: never write below the file-system root
    const int n = std::snprintf(out, size, "%s/common/val.qzf", g_settings.saveRoot);
    return n > 0 && static_cast<size_t>(n) < size;
}

void SetNumberVariable(const char* name, double value) {
    if (VariableSlot* slot = VarGetOrCreate(name)) VarSetNumber(slot, value);
}

void SetStringVariable(const char* name, const char* text) {
    if (VariableSlot* slot = VarGetOrCreate(name)) VarSetString(slot, text);
}

int32_t TruncatedOf(const VariableSlot* slot) { return ExprTruncate(slot->number); }

}  // namespace

std::vector<uint8_t> VarsSerializeGlobals() { return Serialize("HVSG", 0, kVarGlobalSlots); }

std::vector<uint8_t> VarsSerializeLocals() { return Serialize("HVSL", kVarFirstLocal, kVarLocalSlots); }

int VarsLoadGlobals(const uint8_t* image, size_t size) { return LoadImage(image, size, '#', 0, kVarGlobalSlots); }

int VarsLoadLocals(const uint8_t* image, size_t size) {
    return LoadImage(image, size, '$', kVarFirstLocal, kVarLocalSlots);
}

int VarsLocalsImageCheck(const uint8_t* image, size_t size) {
    return CheckImage(image, size, '$', kVarLocalSlots) ? 1 : 0;
}

int VarsInitLoadCommon() {
    if (VarsTable() == nullptr) return 0;
    VarsClearGlobals();
    if (g_engine.savingEnabled.load(std::memory_order_relaxed)) {
        char path[kFileRecordPathSize];
        FileRecord record;
        // A missing, unreadable or refused file leaves the globals empty: the game starts with the defaults.
        const bool named = CommonFilePath(path, sizeof path);
        {
            std::lock_guard<std::mutex> lock(g_commonWriteMutex);
            g_commonImage.clear();
            g_commonImagePath.clear();
        }
        if (named && FileOpen(path, &record)) {
            // The file already holds what the settings applied during the load would write back.
            ++t_loadingImage;
            const int loaded = record.loadWhole(&record) && VarsLoadGlobals(record.data, record.size);
            --t_loadingImage;
            t_commonWriteAsked = 0;
            FileRelease(&record);
            if (loaded) {
                std::lock_guard<std::mutex> lock(g_commonWriteMutex);
                g_commonImage = VarsSerializeGlobals();
                g_commonImagePath = path;
            }
        }
    }
    VarsInitSystem();
    return 1;
}

int WriteCommonFile(const char* path, const std::vector<uint8_t>& image) {
    if (g_coreLinks.createSaveFolders && !g_coreLinks.createSaveFolders()) return 0;
    char folder[kPathSize + 16];  // the root fits its field, so the folder always fits
    std::snprintf(folder, sizeof folder, "%s/common", g_settings.saveRoot);
    if (!host::MakeDirs(folder)) return 0;
    FileRecord record;
    if (!FileOpen(path, &record)) return 0;
    if (!record.openForWriting(&record)) {
        FileRelease(&record);  // an archive entry refuses writing with its stream still open
        return 0;
    }
    record.data = static_cast<uint8_t*>(HeapAllocZero64(image.size()));
    if (record.data == nullptr) {
        FileRelease(&record);
        return 0;
    }
    std::memcpy(record.data, image.data(), image.size());
    record.size = static_cast<uint32_t>(image.size());
    // The record writes the whole content to a temporary file and renames it over the old one, so a failed or
    // interrupted save leaves the previous file intact.
    int ok = record.pack(&record);
    if (ok) ok = record.write(&record, record.data, 1, record.size) == record.size;
    FileRelease(&record);
    return ok;
}

int VarsSaveCommon() {
    if (!g_engine.savingEnabled.load(std::memory_order_relaxed)) return 1;
    if (t_loadingImage) {
        t_commonWriteAsked = 1;  // written once the load is done
        return 1;
    }
    char path[kFileRecordPathSize];
    if (!CommonFilePath(path, sizeof path)) return 0;
    std::lock_guard<std::mutex> lock(g_commonWriteMutex);
    std::vector<uint8_t> image = VarsSerializeGlobals();
    if (image == g_commonImage && g_commonImagePath == path) return 1;
    if (!WriteCommonFile(path, image)) return 0;
    g_commonImage = std::move(image);
    g_commonImagePath = path;
    return 1;
}

int MarkImageSeen(const char* imagePath) {
    if (imagePath == nullptr) return 0;
    const size_t length = strnlen(imagePath, 4096);
    if (length < 6) return 0;
    const char* base = imagePath;
    size_t baseLength = length;
    if (length >= 4 && imagePath[length - 4] == '.') {
        char ext[4];
        for (int i = 0; i < 3; ++i) {
            const char c = imagePath[length - 3 + i];
            ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
        ext[3] = '\0';
        if (!std::strcmp(ext, "jpg") || !std::strcmp(ext, "png") || !std::strcmp(ext, "bmp")) baseLength -= 4;
    }
    for (size_t i = 0; i < baseLength; ++i)
        if (imagePath[i] == '/') base = imagePath + i + 1;
    baseLength -= static_cast<size_t>(base - imagePath);
    if (baseLength < 2 || base[0] != 'e' || base[1] != 'v') {
        if (baseLength < 2 || base[0] != 'b' || base[1] != 'g') return 1;
    }
    // "#<base>=TRUE": a base name that does not fit a variable name makes no mark.
    char statement[kVarNameSize + 8];
    if (1 + baseLength >= kVarNameSize) return 1;
    statement[0] = '#';
    std::memcpy(statement + 1, base, baseLength);
    std::memcpy(statement + 1 + baseLength, "=TRUE", 6);
    EvaluateExpression(nullptr, nullptr, statement);
    return 1;
}

int VarsInitSystem() {
    if (VariableSlot* v = VarFind("#SYSTEM_text_speed"))
        g_engine.textSpeedFactor = static_cast<float>(v->number * 0.001);
    else SetNumberVariable("#SYSTEM_text_speed", static_cast<double>(g_engine.textSpeedFactor.load()) * 1000.0);

    if (VariableSlot* v = VarFind("#SYSTEM_keep_skip")) g_engine.keepSkip = TruncatedOf(v);
    else SetNumberVariable("#SYSTEM_keep_skip", g_engine.keepSkip.load());

    if (VariableSlot* v = VarFind("#SYSTEM_skip_absolute")) g_engine.skipAbsolute = TruncatedOf(v);
    else SetNumberVariable("#SYSTEM_skip_absolute", g_engine.skipAbsolute.load());

    if (VariableSlot* v = VarFind("#SYSTEM_play_speed")) SetPlaySpeed(TruncatedOf(v));
    else SetNumberVariable("#SYSTEM_play_speed", g_engine.playSpeedIndex.load());

    SetStringVariable("#SYSTEM_save_path", g_settings.saveRoot);

    if (VariableSlot* v = VarFind("#SYSTEM_auto_wait_per_character"))
        g_engine.autoWaitPerCharacter = static_cast<uint32_t>(TruncatedOf(v));
    else SetNumberVariable("#SYSTEM_auto_wait_per_character", g_engine.autoWaitPerCharacter.load());

    if (VariableSlot* v = VarFind("#SYSTEM_auto_text_break_voice")) g_engine.autoTextBreakVoice = TruncatedOf(v);
    else SetNumberVariable("#SYSTEM_auto_text_break_voice", g_engine.autoTextBreakVoice.load());

    if (VariableSlot* v = VarFind("#SYSTEM_click_break_voice")) g_engine.clickBreakVoice = TruncatedOf(v);
    else SetNumberVariable("#SYSTEM_click_break_voice", g_engine.clickBreakVoice.load());

    SetStringVariable("#SYSTEM_information_os", g_engine.systemInfo.os);
    SetStringVariable("#SYSTEM_information_cpu", g_engine.systemInfo.processor);
    SetStringVariable("#SYSTEM_information_memory", g_engine.systemInfo.memory);
    SetStringVariable("#SYSTEM_information_video", g_engine.systemInfo.adapter);
    SetStringVariable("#SYSTEM_information_directx", g_engine.systemInfo.directx);
    SetStringVariable("#SYSTEM_version", "1.01");
    return 1;
}

}  // namespace hv
