#pragma once
// The block runner: interprets a block's text in place, statement by statement.

#include <atomic>
#include <cstdint>

#include "script/context.h"
#include "script/script_links.h"

namespace hv {

constexpr int kStatementSize = 512;  // an expression statement, 511 bytes and NUL
constexpr int kTokenSize = 256;      // an argument token, 255 bytes and NUL

// Statements the runners may still run, over all threads; below 0 (the default) there is no limit. When it runs out
// every chain is asked to stop. A guard for tools that run untrusted scripts unattended.
extern std::atomic<int64_t> g_statementBudget;

// Runs the block until it ends, calls another block, waits for a process request, or the engine leaves the running
// range. 0 when there is no block, else 1.
int RunBlock(ScriptContext* context, ScriptBlock* block);
// 1 and the new cursor when a control-flow keyword stands at *cursor, else 0.
int ScriptFlowDispatch(ScriptBlock* block, ScriptContext* context, const char** cursor);
// The speed-scaled wait behind `wait`. Returns 1.
int ScriptWait(ScriptBlock* block, int milliseconds);
// Cuts the expression statement at the block's cursor into a 512-byte buffer, moves the cursor behind it and
// returns its integer value.
int ScanStatement(ScriptBlock* block);
// The full node name of `name` below `scope` (kScopeSize bytes out). 0 for an empty name or a result that does not
// fit (out is then empty).
int ResolveObjectName(const char* name, const char* scope, char* out);
// One command run outside any script, under `scope` (node restore).
int RunStatementString(const char* scope, ScriptContext* context, const char** cursor);

// The argument token of the call, shift, wait and debugmessage statements: after `p` skip blanks, copy up to a blank
// or the end (at most 255 bytes; a longer token is cut there and the rest passed over). *end receives the position
// behind the token and the blanks that follow it.
void ReadArgumentToken(const char* p, char* token, const char** end);
// Trailing characters: the call statements, wait and debugmessage remove ';', '}' and '/' one after another.
void TrimCallToken(char* token);
// The shift statements remove one trailing ';' only.
void TrimShiftToken(char* token);

}  // namespace hv
