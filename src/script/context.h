#pragma once
// Script contexts and blocks: one context per loaded chapter (its files, its blocks, its scene layer), chained per
// script thread; one block per parsed definition, interpreted in place by the runner.

#include <atomic>
#include <cstdint>

#include "resources/file_record.h"

namespace host {
struct Event;
struct Thread;
}  // namespace host

namespace hv {

constexpr int kScriptFileSlots = 64;
constexpr int kBlockNameSize = 256;  // 255 bytes and NUL
constexpr int kScopeSize = 128;      // 127 bytes and NUL
constexpr int kParamCount = 16;
constexpr int kParamNameSize = 64;    // 63 bytes and NUL
constexpr int kParamValueSize = 128;  // 127 bytes and NUL
constexpr int kSkipRangeCount = 1024;
constexpr int kPreNameSize = 128;       // 127 bytes and NUL
constexpr int kPreLabelSize = 128;      // 127 bytes and NUL
constexpr int kScriptPathSize = 260;    // 259 bytes and NUL
constexpr int kMaxChainContexts = 256;  // contexts of one chain, its static head included; a chapter call beyond fails

enum BlockKind : int32_t {
    kBlockChapter = 1,
    kBlockScene = 2,
    kBlockCut = 4,
    kBlockFunction = 8,
    kBlockAnonymous = 10,
};

enum BlockState : int32_t {
    kBlockEnded = 0,
    kBlockRunning = 1,
    kBlockCalling = 2,
    kBlockStarted = 16,
    kBlockParked = 17,
    kBlockRewind = 18,
    kBlockRunFromEntry = 19,
    kBlockPaused = 20,
    kBlockResume = 21,
    kBlockStopped = 22,
};

enum BlockMode : int32_t { kBlockModeNormal = 1, kBlockModeProcess = 2 };

// Which script thread a context belongs to. Fixed when the context is made; never inferred from the run state.
enum ScriptChain : int32_t { kChainGame = 0, kChainSystem = 1 };

// One stretch of a body that the runner jumps over: a nested definition or a preformatted text.
struct SkipRange {
    const char* skipFrom;
    const char* skipTo;
};

// One [label] section of a <PRE name> text.
struct PreSection {
    char preName[kPreNameSize];
    char label[kPreLabelSize];
    const char* textStart;
    const char* textEnd;  // last character of the section text
    PreSection* prev;
    PreSection* next;
};

struct ScriptContext;
struct BlockIndex;

struct ScriptBlock {
    uint32_t inUse;
    int32_t state;          // BlockState; read and written across threads only through BlockGetState / BlockSetState
    uint32_t releaseOnEnd;  // 1: the scene objects of the scope go when the block ends
    uint32_t buttonHeld;
    int32_t mode;  // BlockMode
    int32_t kind;  // BlockKind
    int32_t fileSlot;
    host::Thread* blockThread;  // the block's own thread (process and text-window blocks), null none
    host::Event* event;         // manual reset; requests and the runner signal it to wake the block
    char name[kBlockNameSize];
    char scope[kScopeSize];
    int32_t lastParamIndex;
    int32_t paramKinds[kParamCount];  // 1 quoted, 2 plain
    char paramNames[kParamCount][kParamNameSize];
    char paramValues[kParamCount][kParamValueSize];
    // Positions into the text of the block's file slot. bodyEnd is the last character before the closing brace.
    const char* bodyStart;
    const char* entry;
    const char* bodyEnd;
    const char* cursor;
    const char* resume;
    const char* whileCondition;  // null: no active while loop
    const char* whileEnd;
    const char* selectStart;  // null: no active select
    const char* selectEnd;
    // Nested definitions and preformatted texts that the runner jumps over, at most kSkipRangeCount. The table is
    // allocated with its first range (most blocks have none) and freed with the block.
    SkipRange* skipRanges;
    int32_t skipCount;
    uint32_t readMark;
    uint32_t savedId, savedCalleeId, savedCallerId;
    PreSection* preSections;
    int32_t mouseX, mouseY;
    ScriptBlock* callee;
    ScriptBlock* caller;
    ScriptBlock* next;
    ScriptBlock* prev;
    ScriptContext* context;  // the context whose block list holds this block
};

struct ScriptContext {
    uint32_t inUse;
    uint32_t running;  // read and written across threads only through ContextIsRunning / ContextSetRunning
    uint32_t noComUninit;
    host::Thread* thread;  // the chain's script thread (set on the chain's first context), null none
    host::Event* event;
    int32_t layerId;  // -1 none
    int32_t savedLayerId;
    uint32_t savedId;
    uint32_t savedCurrentId, savedSwitchToId, savedReturnToId;
    int32_t includeFlags[kScriptFileSlots];
    FileRecord fileSlots[kScriptFileSlots];  // a slot is free while its data buffer is empty
    ScriptBlock firstBlock;
    ScriptBlock* currentBlock;
    ScriptContext* switchTo;
    ScriptContext* returnTo;
    ScriptContext* next;
    ScriptContext* prev;
    int32_t chain;           // ScriptChain
    ScriptBlock* lastBlock;  // tail of the block list, so that a parse appends in constant time
    BlockIndex* blockIndex;  // the blocks of every finished parse by kind and name; null: none made yet
};

// The two static contexts and the initialised flag.
struct ScriptSystem {
    uint32_t initialised;
    ScriptContext game;
    ScriptContext system;
};

ScriptSystem& GetScriptSystem();

// Words shared between a block's own thread and the threads that send it requests.
inline int32_t BlockGetState(const ScriptBlock* b) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(b->state)).load(std::memory_order_acquire);
}
void BlockSetState(ScriptBlock* b, int32_t state);  // stores and wakes every waiter of the block
inline bool ContextIsRunning(const ScriptContext* c) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(c->running)).load(std::memory_order_acquire) != 0;
}
void ContextSetRunning(ScriptContext* c, bool running);  // stores and wakes every waiter

// Records.
ScriptContext* AllocScriptContext(ScriptContext* last);  // appended after `last`, in `last`'s chain
ScriptBlock* AllocScriptBlock(ScriptContext* context);
void ResetScriptContext(ScriptContext* context);
void ResetScriptBlock(ScriptBlock* block);
// Stops and joins every block thread of the context first; a context whose threads do not end is kept (never
// freed under a live thread) and reported on standard error. The static contexts are only reset.
void FreeScriptContext(ScriptContext* context);
void FreeScriptBlocks(ScriptBlock* first);  // the context's first block: its block index goes too

// The name index of a context's blocks. A parse that succeeded adds the blocks it appended after `after` (all of the
// list when null); the first block of a kind and name in list order stays the one found. The look-up is the first
// block of that kind and name (in that file slot when `fileSlot` >= 0), null when none; `indexed` tells whether
// the context has an index at all (without one, the caller walks the list).
void IndexBlocks(ScriptContext* context, ScriptBlock* after);
ScriptBlock* IndexedBlock(ScriptContext* context, int32_t kind, int fileSlot, const char* name, bool* indexed);

// Look-ups over the active chain (the system chain while a system script runs, else the game chain).
ScriptContext* ActiveStaticContext();
ScriptContext* ChainHead(int32_t chain);
ScriptContext* FindContextById(int32_t layerId);
ScriptContext* FindContextByKey(int32_t savedLayerId);
ScriptBlock* FindBlockById(uint32_t id);
ScriptContext* FindContextOfBlock(const ScriptBlock* block);
int FindFreeFileSlot(const ScriptContext* context);
int AssignContextId(int32_t* layerId);

// What the scene asks of a block it is handed (its link record holds these): whether the block runs without the
// frame sync (process and anonymous blocks), its mouse position, its event; a process node's block resumed, asked to
// end (returning its thread) and its ended thread forgotten.
int BlockRunsWithoutDrawSync(const ScriptBlock* block);
void BlockMousePosition(const ScriptBlock* block, int32_t* x, int32_t* y);
host::Event* BlockEvent(const ScriptBlock* block);
void ProcessBlockResume(ScriptBlock* block);
host::Thread* ProcessBlockStop(ScriptBlock* block);
void ProcessBlockThreadEnded(ScriptBlock* block);
// A chapter, scene or cut block whose position lies past its read mark; a block inside a while loop.
int BlockPastReadMark(const ScriptBlock* block);
int BlockInWhileLoop(const ScriptBlock* block);

}  // namespace hv
