/*
 * Owns the records of the script system: two static contexts, each the head of a chain, the heap
 * contexts linked behind them, and the block list inside each context. Records are zeroed on
 * allocation, given an event and appended; a parse then enters its named blocks in the index,
 * which look-ups use in place of a list walk. State and running words are shared between threads,
 * so they are written with release stores that also wake the waiters. Freeing runs in the opposite
 * direction: threads are stopped first, then the layer and the chain links go, and memory is
 * released only when no other thread is left that could read it.
 */
#include "script/context.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "scene/scene_node.h"

namespace hv {

// Keys name the block's own name field (blocks never move), so a look-up allocates nothing. Parses append under the
// script-load lock while other threads of the context look blocks up: the maps have a lock of their own, taken last.
struct BlockKey {
    int32_t kind;
    int32_t fileSlot;  // -1 in the map of every slot
    std::string_view name;
    bool operator==(const BlockKey&) const = default;
};

// Kind and slot are mixed in so that equal names of different kinds or files tend to land apart. A
// collision does no harm, since the key's equality decides. The casts through uint32_t keep the
// slot -1 from being sign-extended.
struct BlockKeyHash {
    size_t operator()(const BlockKey& k) const {
        size_t h = std::hash<std::string_view>()(k.name);
        return h ^ (static_cast<size_t>(static_cast<uint32_t>(k.kind)) * 0x9E3779B97F4A7C15ull) ^
               (static_cast<size_t>(static_cast<uint32_t>(k.fileSlot)) << 20);
    }
};

struct BlockIndex {
    std::mutex lock;
    std::unordered_map<BlockKey, ScriptBlock*, BlockKeyHash> byName;
    std::unordered_map<BlockKey, ScriptBlock*, BlockKeyHash> bySlotAndName;
};

namespace {

ScriptSystem g_scriptSystem;

// How long freeing a context waits for each block thread that still runs one of its blocks.
constexpr uint32_t kBlockThreadJoinMs = 10000;

bool IsStatic(const ScriptContext* c) { return c == &g_scriptSystem.game || c == &g_scriptSystem.system; }

// The event is manual reset and starts out set, so a wait on it returns at once until someone
// resets it. On failure *event is null.
bool MakeEvent(host::Event** event) {
    *event = host::EventCreate(true, false);
    if (!*event) return false;
    host::EventSet(*event);
    return true;
}

void FreeSections(PreSection* s) {
    while (s) {
        PreSection* next = s->next;
        delete s;
        s = next;
    }
}

// Asks every block thread of the context to stop and joins it. False when one is still alive afterwards.
bool StopBlockThreads(ScriptContext* context) {
    bool allEnded = true;
    host::Thread* self = host::CurrentThread();
    // All threads are told to stop before the first join, so they wind down side by side. The
    // calling thread is left out of both passes, as it cannot wait for its own end. The state is
    // set before the event, so a woken thread already reads kBlockEnded.
    for (ScriptBlock* b = &context->firstBlock; b; b = b->next) {
        if (!b->blockThread || b->blockThread == self) continue;
        BlockSetState(b, kBlockEnded);
        if (b->event) host::EventSet(b->event);
    }
    for (ScriptBlock* b = &context->firstBlock; b; b = b->next) {
        if (!b->blockThread || b->blockThread == self) continue;
        if (host::ThreadJoin(b->blockThread, kBlockThreadJoinMs)) {
            ThreadForget(nullptr, b->blockThread);
            b->blockThread = nullptr;
        } else {
            allEnded = false;
        }
    }
    return allEnded;
}

void Unlink(ScriptContext* context) {
    if (context->prev) context->prev->next = context->next;
    if (context->next) context->next->prev = context->prev;
    context->prev = context->next = nullptr;
}

}  // namespace

ScriptSystem& GetScriptSystem() { return g_scriptSystem; }

// The release store pairs with the acquire load in BlockGetState: what the caller wrote before
// this call is visible to a thread that sees the new state. The wake must follow the store, or a
// waiter could check the old value and sleep on.
void BlockSetState(ScriptBlock* b, int32_t state) {
    std::atomic_ref<int32_t>(b->state).store(state, std::memory_order_release);
    host::WakeAllWaiters();
}

void ContextSetRunning(ScriptContext* c, bool running) {
    std::atomic_ref<uint32_t>(c->running).store(running ? 1u : 0u, std::memory_order_release);
    host::WakeAllWaiters();
}

// Zeroes the links, the event and the table pointers as well without releasing them, so whatever
// the block owns must be freed before. Zero also means the state kBlockEnded.
void ResetScriptBlock(ScriptBlock* block) {
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    block->mode = kBlockModeNormal;
    block->releaseOnEnd = 1;
}

void ResetScriptContext(ScriptContext* context) {
    // Kept across the memset, which would otherwise turn every heap context into one of the game
    // chain, whose value is 0.
    int32_t chain = context->chain;
    std::memset(static_cast<void*>(context), 0, sizeof *context);
    ResetScriptBlock(&context->firstBlock);
    context->layerId = -1;
    // The chain of a static context is what it heads; a heap context keeps the chain it was made in.
    context->chain = context == &g_scriptSystem.system ? kChainSystem
                     : context == &g_scriptSystem.game ? kChainGame
                                                       : chain;
}

ScriptContext* ActiveStaticContext() {
    return g_engine.runState == kRunStateSystemScript ? &g_scriptSystem.system : &g_scriptSystem.game;
}

ScriptContext* ChainHead(int32_t chain) {
    return chain == kChainSystem ? &g_scriptSystem.system : &g_scriptSystem.game;
}

// A static head that is not in use is taken itself; otherwise a heap context is linked behind
// `last`. That must be the tail of its chain, because its next pointer is overwritten.
ScriptContext* AllocScriptContext(ScriptContext* last) {
    if (!last) return nullptr;
    ScriptContext* context;
    if (IsStatic(last) && !last->inUse) {
        context = last;
        ResetScriptContext(context);
    } else {
        context = new (std::nothrow) ScriptContext;
        if (!context) return nullptr;
        // Set before the reset, which carries the chain of a heap context over.
        context->chain = last->chain;
        ResetScriptContext(context);
        context->prev = last;
        last->next = context;
    }
    context->inUse = 1;
    if (!MakeEvent(&context->event)) {
        Unlink(context);
        if (!IsStatic(context)) delete context;
        else ResetScriptContext(context);
        return nullptr;
    }
    return context;
}

ScriptBlock* AllocScriptBlock(ScriptContext* context) {
    if (!context) return nullptr;
    ScriptBlock* block;
    if (!context->firstBlock.inUse) {
        block = &context->firstBlock;
        ResetScriptBlock(block);
    } else {
        block = new (std::nothrow) ScriptBlock;
        if (!block) return nullptr;
        ResetScriptBlock(block);
        // lastBlock only shortens the way: the loop still walks to the real end, so a block is
        // never linked into the middle of the list.
        ScriptBlock* tail = context->lastBlock ? context->lastBlock : &context->firstBlock;
        while (tail->next) tail = tail->next;
        tail->next = block;
        block->prev = tail;
    }
    context->lastBlock = block;
    block->inUse = 1;
    block->context = context;
    // Without an event the append is undone, so the list never holds a block that lacks one.
    if (!MakeEvent(&block->event)) {
        if (block != &context->firstBlock) {
            block->prev->next = nullptr;
            context->lastBlock = block->prev;
            delete block;
        } else {
            ResetScriptBlock(block);
        }
        return nullptr;
    }
    return block;
}

void IndexBlocks(ScriptContext* context, ScriptBlock* after) {
    if (!context || !context->firstBlock.inUse) return;
    if (!context->blockIndex) {
        context->blockIndex = new (std::nothrow) BlockIndex;
        // Without an index every look-up walks the list, as it would without one; nothing is lost.
        if (!context->blockIndex) return;
        // A new index has to take in the whole list, since blocks in front of `after` may stem
        // from parses for which no index could be allocated.
        after = nullptr;
    }
    BlockIndex* index = context->blockIndex;
    std::lock_guard<std::mutex> hold(index->lock);
    for (ScriptBlock* b = after ? after->next : &context->firstBlock; b; b = b->next) {
        if (!b->inUse || !b->name[0] || !b->kind) continue;
        // emplace keeps an entry already there: an earlier block of the same key stays the one found.
        index->byName.emplace(BlockKey{b->kind, -1, b->name}, b);
        // A scene (kind 2) "Main" in slot 3 is entered as (2, -1, "Main") and (2, 3, "Main"). A
        // later "Main" in slot 5 adds only (2, 5, "Main"), so a search of any slot still finds the
        // one in slot 3.
        index->bySlotAndName.emplace(BlockKey{b->kind, b->fileSlot, b->name}, b);
    }
}

// A null result with *indexed true means that the index has no such block; with *indexed false it
// says nothing, and the caller must search the list.
ScriptBlock* IndexedBlock(ScriptContext* context, int32_t kind, int fileSlot, const char* name, bool* indexed) {
    *indexed = context && context->blockIndex;
    if (!*indexed || !name || !*name) return nullptr;
    BlockIndex* index = context->blockIndex;
    std::lock_guard<std::mutex> hold(index->lock);
    auto& map = fileSlot >= 0 ? index->bySlotAndName : index->byName;
    auto found = map.find(BlockKey{kind, fileSlot >= 0 ? fileSlot : -1, name});
    return found == map.end() ? nullptr : found->second;
}

void FreeScriptBlocks(ScriptBlock* first) {
    if (!first) return;
    // The index goes before the blocks because its keys view their name fields.
    if (ScriptContext* owner = first->context; owner && first == &owner->firstBlock) {
        delete owner->blockIndex;
        owner->blockIndex = nullptr;
    }
    ScriptBlock* b = first;
    while (b) {
        ScriptBlock* next = b->next;
        FreeSections(b->preSections);
        delete[] b->skipRanges;
        if (b->event) host::EventDestroy(b->event);
        // The first block is a member of its context and not a heap object, so it is reset below
        // instead of deleted.
        if (b != first) delete b;
        b = next;
    }
    ResetScriptBlock(first);
}

void FreeScriptContext(ScriptContext* context) {
    if (!context) return;
    if (context->event) host::EventSet(context->event);
    bool threadsEnded = StopBlockThreads(context);
    // The script thread is not joined, only checked: if it is still alive, the records are kept
    // just as for a block thread that did not end.
    if (context->thread && context->thread != host::CurrentThread()) {
        if (host::ThreadIsAlive(context->thread)) threadsEnded = false;
        else ThreadForget(nullptr, context->thread);
    }
    context->thread = nullptr;
    if (context->layerId != -1) RemoveLayer(context->layerId);
    context->layerId = -1;
    // Done before the decision to keep the records, so that look-ups along the chain no longer
    // reach a context that is only kept for its thread.
    Unlink(context);
    if (!threadsEnded) {
        // A thread that did not stop may still read the blocks and the text: they are kept, never freed under it.
        std::fprintf(stderr, "script: a thread of a freed script context did not end; its records are kept\n");
        if (IsStatic(context)) {
            // The static record is reused; its heap blocks and texts stay allocated for the thread that holds them.
            ResetScriptContext(context);
        }
        return;
    }
    FreeScriptBlocks(&context->firstBlock);
    context->lastBlock = nullptr;
    for (int i = 0; i < kScriptFileSlots; ++i)
        if (context->fileSlots[i].release) context->fileSlots[i].release(&context->fileSlots[i]);
    if (context->event) host::EventDestroy(context->event);
    context->event = nullptr;
    if (IsStatic(context)) ResetScriptContext(context);
    else delete context;
}

ScriptContext* FindContextById(int32_t layerId) {
    for (ScriptContext* c = ActiveStaticContext(); c; c = c->next)
        if (c->inUse && c->layerId == layerId) return c;
    return nullptr;
}

ScriptContext* FindContextByKey(int32_t savedLayerId) {
    for (ScriptContext* c = ActiveStaticContext(); c; c = c->next)
        if (c->inUse && c->savedLayerId == savedLayerId) return c;
    return nullptr;
}

// Blocks start with savedId 0, so a search for 0 returns the first block in use that was never
// given an id.
ScriptBlock* FindBlockById(uint32_t id) {
    for (ScriptContext* c = ActiveStaticContext(); c; c = c->next)
        for (ScriptBlock* b = &c->firstBlock; b; b = b->next)
            if (b->inUse && b->savedId == id) return b;
    return nullptr;
}

ScriptContext* FindContextOfBlock(const ScriptBlock* block) {
    if (!block || !block->inUse) return nullptr;
    return block->context;
}

// Nothing is reserved: the same slot is returned again until its data is filled. -1 means that all
// slots are taken.
int FindFreeFileSlot(const ScriptContext* context) {
    if (!context) return -1;
    for (int i = 0; i < kScriptFileSlots; ++i)
        if (!context->fileSlots[i].data) return i;
    return -1;
}

int AssignContextId(int32_t* layerId) {
    if (!layerId) return 0;
    // Held from the check to AddLayer, so that no other thread under this lock can take the id in
    // between.
    ScopedLock lock(SceneLock);
    int32_t id = -1;
    // Each draw reseeds with the attempt added: reseeding with the same second and address alone would draw the
    // same taken id again until the clock's second changes.
    for (unsigned attempt = 0;; ++attempt) {
        host::RandSeed(static_cast<unsigned>(host::UnixSeconds()) +
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(layerId)) + attempt);
        id = host::Rand();
        if (id != -1 && !FindLayer(id)) break;
        // Gives up with 0 and leaves *layerId untouched. If AddLayer fails instead, *layerId
        // already holds the drawn id, so callers must go by the return value.
        if (attempt > 1000000) return 0;
    }
    *layerId = id;
    return AddLayer(id) ? 1 : 0;
}

int BlockRunsWithoutDrawSync(const ScriptBlock* block) {
    return block && (block->mode == kBlockModeProcess || block->kind == kBlockAnonymous);
}

void BlockMousePosition(const ScriptBlock* block, int32_t* x, int32_t* y) {
    *x = block->mouseX;
    *y = block->mouseY;
}

host::Event* BlockEvent(const ScriptBlock* block) { return block->event; }

void ProcessBlockResume(ScriptBlock* block) { ThreadResume(block->blockThread, nullptr); }

// Only asks for the end and does not wait. blockThread stays set until ProcessBlockThreadEnded,
// which belongs after the returned thread has ended.
host::Thread* ProcessBlockStop(ScriptBlock* block) {
    BlockSetState(block, 0);
    if (block->event) host::EventSet(block->event);
    return block->blockThread;
}

void ProcessBlockThreadEnded(ScriptBlock* block) {
    ThreadForget(nullptr, block->blockThread);
    block->blockThread = nullptr;
}

int BlockPastReadMark(const ScriptBlock* block) {
    // The kinds are compared one by one because they are not separate bits: kBlockAnonymous is 10
    // and would pass a mask test for kBlockScene, 2.
    if (block->kind != kBlockChapter && block->kind != kBlockScene && block->kind != kBlockCut) return 0;
    if (!block->cursor || !block->bodyStart || block->cursor < block->bodyStart) return 0;
    // The mark itself does not count as past: with a readMark of 120, a cursor 120 bytes into the
    // body gives 0 and one at 121 gives 1. The check above keeps the difference from going
    // negative and wrapping in the unsigned cast.
    return static_cast<uint64_t>(block->cursor - block->bodyStart) > block->readMark ? 1 : 0;
}

int BlockInWhileLoop(const ScriptBlock* block) { return block->whileCondition ? 1 : 0; }

}  // namespace hv
