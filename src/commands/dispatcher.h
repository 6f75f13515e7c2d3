// The command dispatcher: the 75 built-in command words of the script language, their argument descriptions and
// handlers, and the calls of script-defined functions.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

struct ScriptBlock;
struct ScriptContext;

inline constexpr int kCommandWordCount = 75;
inline constexpr int kMaxCommandArgs = 16;

// The arguments of one command, read by its row's description before its handler runs. Values point into the
// dispatcher's argument buffer, a variable slot or a parameter value and stay valid while the handler runs.
struct CommandArgs {
    const char* word = nullptr;  // the command word in the block's text
    const char* values[kMaxCommandArgs] = {};
    int count = 0;
    std::string statement;       // creation commands: the rebuilt statement that the node keeps for replay
    const char* next = nullptr;  // where the block goes on behind the statement
};

using CommandHandler = void (*)(ScriptContext* context, ScriptBlock* block, CommandArgs& args);

// One word of the table. `args` holds one reading mode per argument (see ArgMode), "" for an empty list, or null for
// a command that reads no list (Draw). A null handler is a word whose subsystem is not in the engine yet: its
// statement is read and passed over.
struct CommandRow {
    const char* word;
    uint8_t length;
    const char* args;
    bool rebuild;
    CommandHandler handler;
};

extern const CommandRow kCommandTable[kCommandWordCount];

// The row of the command word at p (followed by a command delimiter), or null.
const CommandRow* MatchCommandWord(const char* p);

// 1 when a command word stands at *cursor: it has run and the cursor holds where the runner goes on. Else 0 after a
// call of a script-defined function was tried; the cursor then holds what that returned (unchanged: no call).
int ScriptCommandDispatch(ScriptBlock* block, ScriptContext* context, const char** cursor);

// A call of a script-defined function at position: the position behind the argument list when a function was
// called, else position.
const char* CallUserFunction(ScriptContext* context, ScriptBlock* caller, const char* position);

// True for the blank and '(' bytes that may follow a command word or a function name.
bool IsCommandDelimiter(const char* p);

}  // namespace hv
