#pragma once
// The statements that pass control from one block to another. Each returns the position where the runner goes on.

#include "script/context.h"

namespace hv {

const char* CallChapter(ScriptContext* context, ScriptBlock* block, const char* keyword);
const char* CallScene(ScriptContext* context, ScriptBlock* block, const char* keyword);
const char* CallCut(ScriptContext* context, ScriptBlock* block, const char* keyword);
const char* CallPlain(ScriptContext* context, ScriptBlock* block, const char* keyword);  // `call`
const char* ShiftScene(ScriptContext* context, ScriptBlock* block, const char* keyword);
const char* ShiftCut(ScriptContext* context, ScriptBlock* block, const char* keyword);

// First block of the context of kind `kind` with that exact name, in `fileSlot` (-1: any slot); null none.
ScriptBlock* FindBlockByName(ScriptContext* context, int32_t kind, int fileSlot, const char* name);

}  // namespace hv
