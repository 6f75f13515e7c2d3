// Expression evaluator over arbitrary statement texts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/expressions.h"
#include "script/variables.h"

namespace {

// Clears the slots in use (each part's run from its first slot), so every input starts from an empty table.
void ClearUsed(int first, int count) {
    hv::VariableTable* table = hv::VarsTable();
    int used = 0;
    while (used < count && table->slots[first + used].inUse) ++used;
    hv::VarsClearSlots(first, used);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    ClearUsed(0, hv::kVarGlobalSlots);
    ClearUsed(hv::kVarFirstLocal, hv::kVarLocalSlots);
    // Statements separated by newlines run one after another over the same table, as a script would.
    char text[4097];
    std::memcpy(text, data, size);
    text[size] = '\0';
    char* start = text;
    for (size_t i = 0; i <= size; ++i) {
        if (text[i] == '\n' || text[i] == '\0') {
            const bool last = text[i] == '\0';
            text[i] = '\0';
            char out[hv::kExprTextSize];
            hv::EvaluateExpression(out, nullptr, start);
            if (std::strlen(out) >= hv::kExprTextSize) __builtin_trap();
            if (last) break;
            start = text + i + 1;
        }
    }
    return 0;
}
