#include "script/script_state.h"

#include <cstring>
#include <string>

#include "core/threads.h"
#include "resources/format_constants.h"
#include "script/context.h"
#include "script/parser.h"
#include "script/read_marks.h"
#include "script/script_thread.h"

namespace hv {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kRecordRoom = 1024;  // room per context and per block in the layout
// A region ends with an empty block entry (empty name and scope, identifier 0): the reader finds the end of the
// block list by it, whatever the parse of the current files gives. The writer keeps room for it.
constexpr size_t kEndEntrySize = 12;
constexpr int kOffsetCount = 7;
constexpr int kMaxPathLength = kScriptPathSize - 1;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// ---- writing ----

// Writes into one region; every write is bounded by the region's room less the end entry.
struct RegionWriter {
    uint8_t* base;
    size_t pos;
    size_t limit;
    bool ok = true;

    void Bytes(const void* data, size_t n) {
        if (!ok || n > limit - pos) {
            ok = false;
            return;
        }
        if (n) std::memcpy(base + pos, data, n);
        pos += n;
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        PutU32(b, v);
        Bytes(b, 4);
    }
    // The text and four zero bytes.
    void Text(const char* text, size_t maxLength) {
        Bytes(text, strnlen(text, maxLength));
        static const uint8_t zeros[4] = {};
        Bytes(zeros, 4);
    }
};

bool SavedFileSlot(const ScriptContext* c, int i) {
    return c->fileSlots[i].data && c->fileSlots[i].size > 0 && !c->includeFlags[i];
}

bool MarksReading(const ScriptBlock* b) {
    return b->kind == kBlockChapter || b->kind == kBlockScene || b->kind == kBlockCut;
}

uint32_t Offset(const ScriptBlock* b, const char* p) {
    return p && p >= b->bodyStart ? static_cast<uint32_t>(p - b->bodyStart) : 0;
}

uint32_t IdOf(const ScriptBlock* b) { return b ? b->savedId : 0; }
uint32_t IdOf(const ScriptContext* c) { return c ? c->savedId : 0; }

template <typename Visit>
void ForEachBlock(ScriptContext* c, Visit visit) {
    if (!c->firstBlock.inUse) return;
    for (ScriptBlock* b = &c->firstBlock; b; b = b->next)
        if (b->inUse) visit(b);
}

void WriteBlock(RegionWriter& w, const ScriptBlock* b) {
    w.Text(b->name, kBlockNameSize - 1);
    w.Text(b->scope, kScopeSize - 1);
    w.U32(b->savedId);
    w.U32(b->inUse);
    w.U32(static_cast<uint32_t>(BlockGetState(b)));
    w.U32(b->releaseOnEnd);
    w.U32(0);
    w.U32(static_cast<uint32_t>(b->mode));
    // Whether the block had a thread of its own; a handle means nothing in another run.
    w.U32(b->blockThread ? 1 : 0);
    for (int i = 0; i < kParamCount; ++i) {
        if (!b->paramValues[i][0]) {
            w.U32(0);
            continue;
        }
        w.U32(1);
        w.Text(b->paramValues[i], kParamValueSize - 1);
    }
    const bool inWhile = b->whileCondition && b->whileEnd;
    const bool inSelect = b->selectEnd != nullptr;
    w.U32(Offset(b, b->resume));
    w.U32(inWhile ? Offset(b, b->whileCondition) : 0);
    w.U32(inWhile ? Offset(b, b->whileEnd) : 0);
    w.U32(0);
    w.U32(0);
    w.U32(inSelect ? Offset(b, b->selectStart) : 0);
    w.U32(inSelect ? Offset(b, b->selectEnd) : 0);
    w.U32(IdOf(b->callee));
    w.U32(IdOf(b->caller));
}

// ---- reading ----

struct SavedFile {
    const char* path;
    const uint8_t* text;
    uint32_t size;
};

struct SavedBlock {
    const char* scope;
    uint32_t id, inUse, state, releaseOnEnd, mode;
    const char* params[kParamCount];  // null: empty
    uint32_t offsets[kOffsetCount];
    uint32_t calleeId, callerId;
};

struct SavedContext {
    std::vector<SavedFile> files;
    uint32_t id, layerId, running, currentId, switchToId, returnToId;
    std::vector<SavedBlock> blocks;
};

struct Reader {
    const uint8_t* image;
    size_t pos;
    size_t end;
    bool ok = true;

    uint32_t U32() {
        if (!ok || end - pos < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = GetU32(image + pos);
        pos += 4;
        return v;
    }
    // A text of at most maxLength bytes followed by four zero bytes; null when damaged.
    const char* Text(size_t maxLength) {
        if (!ok) return nullptr;
        const char* start = reinterpret_cast<const char*>(image + pos);
        const size_t room = end - pos;
        const size_t n = strnlen(start, room < maxLength + 1 ? room : maxLength + 1);
        if (n > maxLength || room - n < 4 || GetU32(image + pos + n) != 0) {
            ok = false;
            return nullptr;
        }
        pos += n + 4;
        return start;
    }
};

bool IsBlockState(uint32_t s) {
    switch (s) {
        case kBlockEnded:
        case kBlockRunning:
        case kBlockCalling:
        case kBlockStarted:
        case kBlockParked:
        case kBlockRewind:
        case kBlockRunFromEntry:
        case kBlockPaused:
        case kBlockResume:
        case kBlockStopped: return true;
        default: return false;
    }
}

bool ReadBlock(Reader& r, SavedBlock* b, bool* endOfList) {
    const char* name = r.Text(kBlockNameSize - 1);
    b->scope = r.Text(kScopeSize - 1);
    b->id = r.U32();
    if (!r.ok) return false;
    if (b->id == 0) {
        *endOfList = true;
        return name[0] == '\0' && b->scope[0] == '\0';
    }
    b->inUse = r.U32();
    b->state = r.U32();
    b->releaseOnEnd = r.U32();
    r.U32();  // reserved
    b->mode = r.U32();
    r.U32();  // the thread the block had: its thread is started again by the scene restore
    if (b->inUse > 1 || !IsBlockState(b->state) || b->releaseOnEnd > 1 ||
        (b->mode != kBlockModeNormal && b->mode != kBlockModeProcess))
        return false;
    for (const char*& param : b->params) {
        const uint32_t present = r.U32();
        if (present > 1) return false;
        param = present ? r.Text(kParamValueSize - 1) : nullptr;
    }
    for (uint32_t& offset : b->offsets) offset = r.U32();
    b->calleeId = r.U32();
    b->callerId = r.U32();
    if (!r.ok) return false;
    const uint32_t* o = b->offsets;
    if (o[2] != 0 && o[1] > o[2]) return false;  // a loop's condition lies before its end
    if (o[6] != 0 && o[5] > o[6]) return false;  // so does a select's start
    return true;
}

// Reads and checks the whole image. The layout fixes where each region starts: after the regions before it, each
// 1024 bytes for its context and for each of its blocks plus the texts it holds.
bool ParseImage(const uint8_t* image, size_t size, std::vector<SavedContext>* out) {
    if (!image || size < kHeaderSize || std::memcmp(image, "HVSS", 4) != 0) return false;
    if (GetU32(image + 4) != kFormatMarker) return false;
    const uint32_t total = GetU32(image + 8);
    const uint32_t count = GetU32(image + 12);
    if (total > size || total < kHeaderSize || count > kMaxChainContexts) return false;
    std::vector<uint32_t> contextIds, blockIds;
    size_t start = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        SavedContext c{};
        Reader r{image, start, total};
        if (start >= total) return false;
        uint64_t sourceBytes = 0;
        for (int f = 0; f < kScriptFileSlots; ++f) {
            const uint32_t flag = r.U32();
            if (!r.ok || flag > 1) return false;
            if (!flag) continue;
            SavedFile file{};
            file.path = r.Text(kMaxPathLength);
            file.size = r.U32();
            if (!r.ok || file.path[0] == '\0' || file.size == 0 || file.size > total - r.pos) return false;
            file.text = image + r.pos;
            r.pos += file.size;
            sourceBytes += file.size;
            c.files.push_back(file);
        }
        c.id = r.U32();
        c.layerId = r.U32();
        const uint32_t inUse = r.U32();
        c.running = r.U32();
        c.currentId = r.U32();
        c.switchToId = r.U32();
        c.returnToId = r.U32();
        if (!r.ok || c.id == 0 || inUse != 1 || c.running > 1) return false;
        for (uint32_t id : contextIds)
            if (id == c.id) return false;
        contextIds.push_back(c.id);
        for (bool endOfList = false; !endOfList;) {
            SavedBlock b{};
            if (!ReadBlock(r, &b, &endOfList)) return false;
            if (endOfList) break;
            for (uint32_t id : blockIds)
                if (id == b.id) return false;
            blockIds.push_back(b.id);
            c.blocks.push_back(b);
        }
        const uint64_t room = kRecordRoom * (1 + uint64_t{c.blocks.size()}) + sourceBytes;
        if (room > total - start || r.pos > start + room) return false;
        // The rest of the region is zero.
        for (size_t p = r.pos; p < start + room; ++p)
            if (image[p] != 0) return false;
        start += static_cast<size_t>(room);
        out->push_back(std::move(c));
    }
    return start == total;
}

// Every position restored lies inside the body, up to its closing brace: a save taken before the files changed may
// hold offsets past the body parsed now.
const char* Position(const ScriptBlock* b, uint32_t offset) {
    const ptrdiff_t length = b->bodyEnd + 1 - b->bodyStart;
    const ptrdiff_t o = static_cast<ptrdiff_t>(offset);
    return b->bodyStart + (length < 0 ? 0 : o < length ? o : length);
}

void ApplyBlock(ScriptBlock* b, const SavedBlock& s) {
    std::memcpy(b->scope, s.scope, strnlen(s.scope, kScopeSize - 1));
    b->scope[strnlen(s.scope, kScopeSize - 1)] = '\0';
    b->savedId = s.id;
    b->inUse = s.inUse;
    b->state = static_cast<int32_t>(s.state);
    b->releaseOnEnd = s.releaseOnEnd;
    b->mode = static_cast<int32_t>(s.mode);
    b->blockThread = nullptr;
    for (int i = 0; i < kParamCount; ++i) {
        if (!s.params[i]) continue;
        const size_t n = strnlen(s.params[i], kParamValueSize - 1);
        std::memcpy(b->paramValues[i], s.params[i], n);
        b->paramValues[i][n] = '\0';
    }
    const uint32_t* o = s.offsets;
    b->resume = Position(b, o[0]);
    b->cursor = b->resume;
    // A pair is set when its end is: a select may stand at the body's first byte (offset 0).
    b->whileCondition = o[2] ? Position(b, o[1]) : nullptr;
    b->whileEnd = o[2] ? Position(b, o[2]) : nullptr;
    b->selectStart = o[6] ? Position(b, o[5]) : nullptr;
    b->selectEnd = o[6] ? Position(b, o[6]) : nullptr;
    b->savedCalleeId = s.calleeId;
    b->savedCallerId = s.callerId;
}

ScriptBlock* BlockOfContext(ScriptContext* c, uint32_t id) {
    if (id == 0 || !c->firstBlock.inUse) return nullptr;
    for (ScriptBlock* b = &c->firstBlock; b; b = b->next)
        if (b->savedId == id) return b;
    return nullptr;
}

ScriptContext* ContextOfChain(ScriptContext* head, uint32_t id) {
    if (id == 0) return nullptr;
    for (ScriptContext* c = head; c; c = c->next)
        if (c->inUse && c->savedId == id) return c;
    return nullptr;
}

int FailRestore() {
    StopScriptThreads();
    return 0;
}

}  // namespace

std::vector<uint8_t> SerializeScriptState() {
    ScriptContext* head = &GetScriptSystem().game;
    // Identifiers first: the links written with each record name contexts and blocks written later.
    uint32_t contexts = 0, blocks = 0;
    uint64_t sourceBytes = 0;
    for (ScriptContext* c = head; c; c = c->next) {
        if (!c->inUse) continue;
        c->savedId = ++contexts;
        for (int i = 0; i < kScriptFileSlots; ++i)
            if (SavedFileSlot(c, i)) sourceBytes += c->fileSlots[i].size;
        ForEachBlock(c, [&](ScriptBlock* b) { b->savedId = ++blocks; });
    }
    const uint64_t total = kHeaderSize + kRecordRoom * (uint64_t{contexts} + blocks) + sourceBytes;
    if (total > UINT32_MAX) return {};
    std::vector<uint8_t> image;
    try {
        image.assign(static_cast<size_t>(total), 0);
    } catch (...) {
        return {};
    }
    std::memcpy(image.data(), "HVSS", 4);
    PutU32(image.data() + 4, kFormatMarker);
    PutU32(image.data() + 8, static_cast<uint32_t>(total));
    PutU32(image.data() + 12, contexts);

    size_t start = kHeaderSize;
    for (ScriptContext* c = head; c; c = c->next) {
        if (!c->inUse) continue;
        uint32_t blockCount = 0, ownSource = 0;
        ForEachBlock(c, [&](ScriptBlock*) { ++blockCount; });
        for (int i = 0; i < kScriptFileSlots; ++i)
            if (SavedFileSlot(c, i)) ownSource += c->fileSlots[i].size;
        const size_t room = kRecordRoom * (1 + size_t{blockCount}) + ownSource;
        RegionWriter w{image.data(), start, start + room - kEndEntrySize};
        for (int i = 0; i < kScriptFileSlots; ++i) {
            if (!SavedFileSlot(c, i)) {
                w.U32(0);
                continue;
            }
            const FileRecord& f = c->fileSlots[i];
            w.U32(1);
            w.Text(f.path, kMaxPathLength);
            w.U32(f.size);
            w.Bytes(f.data, f.size);
        }
        w.U32(c->savedId);
        w.U32(static_cast<uint32_t>(c->layerId));
        w.U32(1);
        w.U32(ContextIsRunning(c) ? 1 : 0);
        w.U32(IdOf(c->currentBlock));
        w.U32(IdOf(c->switchTo));
        w.U32(IdOf(c->returnTo));
        bool marked = true;
        ForEachBlock(c, [&](ScriptBlock* b) {
            if (MarksReading(b) && b->name[0] && b->resume && b->resume >= b->bodyStart && b->fileSlot >= 0 &&
                b->fileSlot < kScriptFileSlots)
                marked = marked && UpdateReadMark(c->fileSlots[b->fileSlot].path, b->name, Offset(b, b->resume));
            WriteBlock(w, b);
        });
        // A region whose entries do not fit its room fails the save: the layout cannot hold it.
        if (!w.ok || !marked) return {};
        start += room;
    }
    if (!SaveReadMarks()) return {};
    return image;
}

int ScriptStateImageCheck(const uint8_t* image, size_t size) {
    std::vector<SavedContext> saved;
    return ParseImage(image, size, &saved) ? 1 : 0;
}

int RestoreScriptState(const uint8_t* image, size_t size) {
    std::vector<SavedContext> saved;
    if (!ParseImage(image, size, &saved)) return 0;
    ScriptSystem& system = GetScriptSystem();
    ScriptContext* head = &system.game;
    system.initialised = 1;
    ClearChainStop(kChainGame);
    // The saved paths are complete: they are the paths the files were read from. The data path prefix stays as it
    // is, since the files' #include lines resolve through it.
    for (const SavedContext& s : saved) {
        ScriptContext* last = head;
        while (last->next) last = last->next;
        ScriptContext* c = AllocScriptContext(last);
        if (!c) return FailRestore();
        for (const SavedFile& f : s.files) {
            FileRecord temporary{};
            std::memcpy(temporary.path, f.path, strnlen(f.path, kMaxPathLength));
            temporary.data = const_cast<uint8_t*>(f.text);  // only read: the load copies it
            temporary.size = f.size;
            if (LoadScriptFromMemory(c, &temporary) < 0) return FailRestore();
        }
        c->savedId = s.id;
        c->savedLayerId = static_cast<int32_t>(s.layerId);
        ContextSetRunning(c, s.running != 0);
        c->savedCurrentId = s.currentId;
        c->savedSwitchToId = s.switchToId;
        c->savedReturnToId = s.returnToId;
        // In list order, as far as both lists reach: a changed #include file may have changed the parsed list.
        size_t next = 0;
        if (c->firstBlock.inUse)
            for (ScriptBlock* b = &c->firstBlock; b && next < s.blocks.size(); b = b->next)
                ApplyBlock(b, s.blocks[next++]);
        if (!AssignContextId(&c->layerId)) return FailRestore();
    }
    ScriptContext* running = nullptr;
    for (ScriptContext* c = head; c; c = c->next) {
        if (!c->inUse) continue;
        c->currentBlock = BlockOfContext(c, c->savedCurrentId);
        if (c->firstBlock.inUse)
            for (ScriptBlock* b = &c->firstBlock; b; b = b->next) {
                b->callee = BlockOfContext(c, b->savedCalleeId);
                b->caller = BlockOfContext(c, b->savedCallerId);
            }
        c->switchTo = ContextOfChain(head, c->savedSwitchToId);
        c->returnTo = ContextOfChain(head, c->savedReturnToId);
        if (!running && ContextIsRunning(c)) running = c;
    }
    if (!running) return FailRestore();
    host::Thread* thread = ThreadStart(ScriptThreadMain, 0, running);
    if (!thread) return FailRestore();
    head->thread = thread;
    return 1;
}

}  // namespace hv
