#include "core/variables.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace hv {

namespace {

// Creation and clearing take this lock so that two threads naming new variables at once never share a slot. Look-ups
// read inUse with acquire: a slot's name is complete before inUse says so. Values stay plain words, unlocked.
std::mutex g_slotsLock;

// The part a name belongs to: [first, first + count). False for a name that is no variable.
bool PartOf(const char* name, int* first, int* count) {
    if (name == nullptr) return false;
    if (name[0] == '#') {
        *first = 0;
        *count = kVarGlobalSlots;
        return true;
    }
    if (name[0] == '$') {
        *first = kVarFirstLocal;
        *count = kVarLocalSlots;
        return true;
    }
    return false;
}

// Scans the in-use run of the part; returns the match, or null with *firstFree set (-1 when the part is full).
VariableSlot* Scan(VariableTable* table, const char* name, size_t length, int first, int count, int* firstFree) {
    *firstFree = -1;
    for (int i = first; i < first + count; ++i) {
        VariableSlot& slot = table->slots[i];
        if (!VarSlotInUse(slot)) {
            *firstFree = i;
            return nullptr;
        }
        if (slot.name[0] != '\0' && std::strncmp(slot.name, name, kVarNameSize) == 0 &&
            std::strlen(slot.name) == length)
            return &slot;
    }
    return nullptr;
}

VariableSlot* LookUp(const char* name, bool create) {
    int first = 0, count = 0;
    if (!PartOf(name, &first, &count)) return nullptr;
    // Longer names are refused rather than cut, so two long names never meet in one slot.
    const size_t length = strnlen(name, kVarNameSize);
    if (length >= kVarNameSize) return nullptr;
    VariableTable* table = VarsTable();
    if (table == nullptr) return nullptr;
    int firstFree = -1;
    if (VariableSlot* found = Scan(table, name, length, first, count, &firstFree)) return found;
    if (!create) return nullptr;
    std::lock_guard<std::mutex> hold(g_slotsLock);
    // Another thread may have created it (or taken the free slot) meanwhile.
    if (VariableSlot* found = Scan(table, name, length, first, count, &firstFree)) return found;
    if (firstFree < 0) return nullptr;
    VariableSlot& slot = table->slots[firstFree];
    std::memset(&slot, 0, sizeof slot);
    std::memcpy(slot.name, name, length);
    slot.type = kVarUnset;
    VarSlotPublish(slot);
    return &slot;
}

void CopyString(char* destination, size_t size, const char* source) {
    size_t n = source ? strnlen(source, size - 1) : 0;
    if (n) std::memcpy(destination, source, n);
    std::memset(destination + n, 0, size - n);
}

}  // namespace

uint32_t VarSlotInUse(const VariableSlot& slot) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(slot.inUse)).load(std::memory_order_acquire);
}

void VarSlotPublish(VariableSlot& slot) { std::atomic_ref<uint32_t>(slot.inUse).store(1, std::memory_order_release); }

VariableTable* VarsTable() {
    // Zeroed once; 3072 slots, about 2 MB, kept until the program ends. From calloc, so the pages come from the system
    // already zero and count against the process's memory only as slots are used.
    static VariableTable* const table = static_cast<VariableTable*>(std::calloc(1, sizeof(VariableTable)));
    return table;
}

VariableSlot* VarGetOrCreate(const char* name) { return LookUp(name, true); }

VariableSlot* VarFind(const char* name) { return LookUp(name, false); }

void VarSetNumber(VariableSlot* slot, double value) {
    if (slot == nullptr) return;
    slot->type = kVarNumber;
    slot->number = value;
}

void VarSetString(VariableSlot* slot, const char* text) {
    if (slot == nullptr) return;
    if (text != slot->text) CopyString(slot->text, kVarTextSize, text);
    slot->type = kVarString;
}

double VarGetNumber(const char* name, double fallback) {
    const VariableSlot* slot = VarFind(name);
    return slot ? slot->number : fallback;
}

const char* VarGetString(const char* name) {
    const VariableSlot* slot = VarFind(name);
    return slot ? slot->text : nullptr;
}

void VarsClearSlots(int firstSlot, int count) {
    VariableTable* table = VarsTable();
    if (table == nullptr || count <= 0 || firstSlot < 0 || firstSlot >= kVarSlotCount) return;
    if (count > kVarSlotCount - firstSlot) count = kVarSlotCount - firstSlot;
    std::lock_guard<std::mutex> hold(g_slotsLock);
    for (int i = firstSlot; i < firstSlot + count; ++i) {
        VariableSlot& slot = table->slots[i];
        // A slot still zero is left untouched: its page, never written, stays the system's zero page.
        uint64_t numberBits = 0;
        std::memcpy(&numberBits, &slot.number, sizeof numberBits);
        if (!VarSlotInUse(slot) && slot.type == 0 && slot.name[0] == 0 && numberBits == 0 && slot.text[0] == 0)
            continue;
        std::atomic_ref<uint32_t>(slot.inUse).store(0, std::memory_order_release);
        std::memset(&slot, 0, sizeof slot);
    }
}

void VarsClearGlobals() { VarsClearSlots(0, kVarGlobalSlots); }

void VarsClearLocals() { VarsClearSlots(kVarFirstLocal, kVarLocalSlots); }

}  // namespace hv
