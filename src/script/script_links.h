// What the script engine calls in the folders above it (the commands) and in parts not built yet (the mouse
// cursor): one record of routines, filled by src/app/wiring.cpp. Slots marked "optional" belong to parts not built
// yet.
#pragma once

#include <cstdint>

namespace hv {

struct ScriptBlock;
struct ScriptContext;

// The built-in command dispatcher: 1 when a command stood at *cursor (the cursor then holds where to go on), else 0
// (the cursor holds what a script-defined function call returned).
using CommandDispatchFn = int (*)(ScriptBlock* block, ScriptContext* context, const char** cursor);

struct ScriptLinks {
    // The commands (the dispatcher of the built-in command words and of script-defined function calls).
    CommandDispatchFn commandDispatch;
    // Sets the mouse cursor back to the arrow (select, return, break).
    void (*resetArrowCursor)();
    // The backlog: emptied whenever the start script starts; its line count and scroll position for the script's
    // BacklogRow( and BacklogLine(.
    int (*backlogClear)();
    int32_t (*backlogLineCount)();
    int32_t (*backlogScrollPosition)();
};
extern ScriptLinks g_scriptLinks;

}  // namespace hv
