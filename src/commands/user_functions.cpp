// Calls of script-defined functions: a statement that begins with the name of a function block binds its arguments
// to the function's parameters and makes the function the callee of the calling block.
#include <cstdio>
#include <cstring>

#include "commands/command_args.h"
#include "commands/dispatcher.h"
#include "core/helpers.h"
#include "core/sjis.h"
#include "script/context.h"
#include "script/variables.h"

namespace hv {

namespace {

ScriptBlock* FindFunction(ScriptContext* context, const char* position) {
    if (!context) return nullptr;
    for (ScriptBlock* b = &context->firstBlock; b; b = b->next) {
        if (!b->inUse || b->kind != kBlockFunction || !b->name[0]) continue;
        size_t n = std::strlen(b->name);
        if (std::strncmp(position, b->name, n) == 0 && IsCommandDelimiter(position + n)) return b;
    }
    return nullptr;
}

// The function is already on a chain of calls (running, calling, or run by a process): binding into its
// one record again would overwrite the bindings and the caller link it still needs, and the outer call would never
// come back.
bool IsActive(const ScriptBlock* function, const ScriptBlock* caller) {
    if (BlockGetState(function) != kBlockEnded) return true;
    for (const ScriptBlock* b = caller; b; b = b->caller)
        if (b == function) return true;
    return false;
}

// Copies at most size - 1 bytes, cut at a character boundary.
void CopyCut(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    size_t n = 0;
    while (text[n]) {
        int len = SjisCharLength(text + n);
        if (n + static_cast<size_t>(len) >= size) break;
        n += static_cast<size_t>(len);
    }
    std::memcpy(field, text, n);
}

bool BindVariable(const char* name, const char* value) {
    VariableSlot* slot = VarGetOrCreate(name);
    if (!slot) return false;
    if (IsNumber(value)) {
        int32_t number = ArgToInt(value);
        slot->type = kVarNumber;
        slot->number = number;
        std::memset(slot->text, 0, sizeof slot->text);
        std::snprintf(slot->text, sizeof slot->text, "%d", number);
    } else {
        slot->type = kVarString;
        CopyCut(slot->text, sizeof slot->text, value);
    }
    return true;
}

}  // namespace

const char* CallUserFunction(ScriptContext* context, ScriptBlock* caller, const char* position) {
    ScriptBlock* function = FindFunction(context, position);
    if (!function) return position;
    if (IsActive(function, caller) || function == caller) return position;
    const char* behind = position;
    char buffer[kArgTextSize];
    if (!CmdArgList(&behind, buffer)) return position;

    char* p = buffer;
    for (int i = 0; i <= function->lastParamIndex && i < kParamCount; ++i) {
        const char* name = function->paramNames[i];
        const bool variable = name[0] == '#' || name[0] == '$';
        ArgMode mode = variable || function->paramKinds[i] == 1 ? kArgQuoted : kArgPlain;
        const char* value = CmdNextArg(&p, caller, nullptr, 0, mode);
        if (!value) continue;
        // The value may point into the very field or variable it is bound to (f(#a) for a parameter #a, or a
        // parameter passed on to itself): it is copied before the field is cleared.
        char copy[kVarTextSize];
        CopyCut(copy, sizeof copy, value);
        if (variable) {
            if (BindVariable(name, copy)) CopyCut(function->paramValues[i], sizeof function->paramValues[i], name);
        } else {
            CopyCut(function->paramValues[i], sizeof function->paramValues[i], copy);
        }
    }

    caller->callee = function;
    function->caller = caller;
    function->resume = function->bodyStart;
    BlockSetState(function, kBlockRunning);
    BlockSetState(caller, kBlockCalling);
    function->mode = caller->mode;
    function->releaseOnEnd = 0;
    std::memset(function->scope, 0, sizeof function->scope);
    std::memcpy(function->scope, caller->scope, sizeof function->scope - 1);
    return behind;
}

}  // namespace hv
