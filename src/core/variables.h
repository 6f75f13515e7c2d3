#pragma once
// The variable table: one table of fixed slots, global (`#name`) and local (`$name`). Every folder reads and sets
// variables here (the engine's #SYSTEM_ and $SYSTEM_ variables among them); their file images and the expressions
// that name them are the script engine's.

#include <cstddef>
#include <cstdint>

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

// A slot's in-use word, read with acquire: a slot's name and value are complete before it says 1. Loaders that fill
// a cleared part directly publish each slot with VarSlotPublish once it is whole.
uint32_t VarSlotInUse(const VariableSlot& slot);
void VarSlotPublish(VariableSlot& slot);

}  // namespace hv
