#pragma once
// Script variables: one table of fixed slots, global (`#name`) and local (`$name`), and their file images.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv {

constexpr int kVarGlobalSlots = 2048;
constexpr int kVarLocalSlots = 1024;
constexpr int kVarFirstLocal = kVarGlobalSlots;
constexpr int kVarSlotCount = kVarGlobalSlots + kVarLocalSlots;
constexpr size_t kVarNameSize = 128;  // 127 bytes and NUL, including the leading '#' or '$'
constexpr size_t kVarTextSize = 512;  // 511 bytes and NUL

enum VariableType : uint8_t { kVarUnset = 0, kVarString = 1, kVarNumber = 2 };

struct VariableSlot {
    uint32_t inUse;           // 1 while the slot holds a variable
    uint8_t type;             // VariableType
    char name[kVarNameSize];  // full name with its '#' or '$'
    double number;
    char text[kVarTextSize];  // string value
};

// Slots 0..2047 global, 2048..3071 local. The slots in use of each part form an unbroken run from its first slot,
// since slots are only ever freed all together; a slot pointer stays valid until its part is cleared.
struct VariableTable {
    VariableSlot slots[kVarSlotCount];
};

// The table, allocated and zeroed on first use, kept until the program ends; null only when it cannot be had.
VariableTable* VarsTable();

// Exact look-up (bytes and length) in the part named by the first character; creation takes the lowest free slot
// (type unset, number 0). Null for a name without '#' / '$', an empty or overlong (> 127 bytes) name, a full part.
VariableSlot* VarGetOrCreate(const char* name);
VariableSlot* VarFind(const char* name);
inline VariableSlot* VariableFind(const char* name) { return VarFind(name); }

// Setters that keep the slot's invariants: a string is cut at 511 bytes. They run no system-variable side effect.
void VarSetNumber(VariableSlot* slot, double value);
void VarSetString(VariableSlot* slot, const char* text);
// Number of a variable, or `fallback` when it does not exist (a string variable reads as its stored number).
double VarGetNumber(const char* name, double fallback);
// String of a variable, or null when it does not exist.
const char* VarGetString(const char* name);

void VarsClearSlots(int firstSlot, int count);
void VarsClearGlobals();
void VarsClearLocals();

// Restart: clear the globals, reload them from the common variables file (when saving is enabled), then
// VarsInitSystem. 0 only when the table cannot be had.
int VarsInitLoadCommon();
// Write the common variables file atomically; 1 also when saving is disabled.
int VarsSaveCommon();
// Writes an image as a packed file at `path` below the save folder's "common" folder (made when missing), replacing
// the old file atomically; 1/0. The variables and the read marks are stored this way.
int WriteCommonFile(const char* path, const std::vector<uint8_t>& image);

// Images in the HVSG / HVSL formats (unpacked; the files hold them as packed blobs).
std::vector<uint8_t> VarsSerializeGlobals();
std::vector<uint8_t> VarsSerializeLocals();
// Replace the part from an image. An image whose magic, marker, total size or count does not fit its length is
// refused with 0 and the table is left exactly as it was.
int VarsLoadGlobals(const uint8_t* image, size_t size);
int VarsLoadLocals(const uint8_t* image, size_t size);

// Image-seen mark: "bg/ev01.png" sets the global #ev01 to 1. 0 for paths under 6 bytes, else 1.
int MarkImageSeen(const char* imagePath);

// Ties the engine settings to their #SYSTEM_ variables (after the common file was loaded). Returns 1.
int VarsInitSystem();

}  // namespace hv
