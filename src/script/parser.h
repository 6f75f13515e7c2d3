#pragma once
// Loading script files into contexts and cutting their text into blocks. The text is never compiled: blocks keep
// positions into the loaded text, which stays in its file slot as long as the context lives.

#include "core/sjis.h"
#include "script/context.h"

namespace hv {

// Loads `name` into a new context at the end of a chain and selects its entry block `label` (a chapter or scene;
// none: no block is selected). The chain is `returnTo`'s when given, else the active one. Null on failure (the new
// context is freed).
ScriptContext* LoadScript(const char* name, const char* label, ScriptContext* returnTo);
ScriptContext* LoadScriptInChain(int32_t chain, const char* name, const char* label, ScriptContext* returnTo);
// Loads one more file into the first free slot of `context` and parses it; the slot index, or -1.
int LoadScriptFileInto(const char* name, ScriptContext* context);
// Copies the text held by `record` (path and data) into the first free slot and parses it; the slot, or -1.
int LoadScriptFromMemory(ScriptContext* context, const FileRecord* record);
// Loads every #include of `text` into further slots of the context. 0 when the text is empty or an #include is cut
// off by its end.
int ProcessIncludes(ScriptContext* context, const char* text);
// Cuts the text of `slot` into blocks of the context. 1 when the whole text was scanned, 0 on a parse failure.
int ParseTopLevel(ScriptContext* context, int slot, const char* text);

// The script path for a name: "file:" names stand for the rest, any other name goes behind the data path prefix.
// 0 when the result would not fit `out` (kScriptPathSize bytes).
int ScriptNameToPath(const char* name, char* out);

// Space, TAB, CR, LF, or the full-width space 0x81 0x40; `p` must point into a NUL-terminated text.
inline bool BlankCharacter(const char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || SjisIsFullWidthBlank(p);
}
inline int BlankLength(const char* p) { return static_cast<unsigned char>(*p) == kSjisBlankLead ? 2 : 1; }
const char* SkipBlanks(const char* p);

}  // namespace hv
