#pragma once
// The script threads: the chain thread that runs a chain of contexts, and the thread of a block that runs on its own
// (process and text-window blocks). Start and stop of the game's script.

#include "script/context.h"

namespace hv {

// Restart: loads the start script and starts the game's script thread at "main". 1/0.
int StartMainScript();
// Clears the running flags of the chains, joins their threads and frees their contexts; saves the read marks.
int StopScriptThreads();
// Ends a block: state 0, and the scene objects of its scope go when releaseOnEnd is set. Returns 0.
int EndBlock(ScriptBlock* block, ScriptContext* context);
// Between two statements: waits while the run state does not let the block's chain run. 0 when the run state left
// the running range or the program quits, else 1.
int WaitForRunState(ScriptContext* context, int runStateAtStart);
// True while the run state lets a thread of `chain` run script code: 256 for the game chain, 400 for the system one.
bool RunStateLetsChainRun(int32_t chain, int runState);
// True once a stop of the chain was asked for; its threads leave at their next test.
bool ChainStopRequested(int32_t chain);
// Asks every thread of a chain to leave at its next test; cleared by the next start of the chain.
void RequestChainStop(int32_t chain);
void ClearChainStop(int32_t chain);

// 1 while the game chain's thread is blocked in a select with none of the input it waits for pending, or once the
// game's script has run (its chain thread ended): nothing more happens then without input. 0 before the game
// started and while its script runs or waits for anything else. For the main thread (the input file's idle step).
int ScriptWaitsForInput();

// Starts the system chain's thread on `context` (its first context, loaded); 1/0. On 0 nothing runs it.
int StartSystemChainThread(ScriptContext* context);
// Frees every context of the system chain (no thread may run it).
void FreeSystemChain();

unsigned ScriptThreadMain(void* context);
unsigned ParallelBlockThread(void* block);
// Starts a block on its own thread (process blocks, text-window blocks), at once or suspended (a process node
// resumes it once it exists). The thread is recorded in the block, so that freeing the context stops and joins it.
// 1/0.
int StartBlockThread(ScriptBlock* block, bool runNow = true);

}  // namespace hv
