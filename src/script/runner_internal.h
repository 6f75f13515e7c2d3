#pragma once
// Pieces of the runner shared by its files.

#include "script/context.h"

namespace hv {

// The skip-to of the range that starts at p, or null.
inline const char* SkipToFor(const ScriptBlock* block, const char* p) {
    for (int i = 0; i < block->skipCount; ++i)
        if (block->skipRanges[i].skipFrom == p) return block->skipRanges[i].skipTo;
    return nullptr;
}

void ResetArrowCursor();
// True on the thread that runs the chain's contexts (not on a block's own thread, nor on any other).
bool IsChainThread(int32_t chain);
void ClearFocusedButton();

// Resets the block's event and waits for it, at most timeoutMs, ending early when the program quits, the run state
// changes or the block's state is no longer `stateSeen`. Returns the host's wait result.
int WaitBlockEvent(ScriptBlock* block, uint32_t timeoutMs, int32_t stateSeen);

// select and case; each returns the position where the runner goes on.
const char* FlowSelect(ScriptContext* context, ScriptBlock* block, const char* keyword);
const char* FlowCase(ScriptContext* context, ScriptBlock* block, const char* afterKeyword);

}  // namespace hv
