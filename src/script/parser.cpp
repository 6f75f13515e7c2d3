#include "script/parser.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/heap.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "core/sjis.h"
#include "core/threads.h"
#include "script/read_marks.h"
#include "script/runner_internal.h"

namespace hv {

namespace {

// Nested definitions deeper than this make the parse fail instead of exhausting the stack.
constexpr int kMaxNesting = 64;

using LoadLockGuard = ScopedLock;

bool IsKeywordAt(const char* p, const char* word, size_t len) {
    return std::strncmp(p, word, len) == 0 && BlankCharacter(p + len);
}

// Which definition keyword stands at p (followed by a blank); its kind and length, or 0.
int32_t DefinitionKeyword(const char* p, size_t* len) {
    if (IsKeywordAt(p, "chapter", 7)) return *len = 7, kBlockChapter;
    if (IsKeywordAt(p, "scene", 5)) return *len = 5, kBlockScene;
    if (IsKeywordAt(p, "cut", 3)) return *len = 3, kBlockCut;
    if (IsKeywordAt(p, "function", 8)) return *len = 8, kBlockFunction;
    return 0;
}

// Copies [from, to) into out, cut to `cap - 1` bytes at a character boundary.
void CopyCut(char* out, size_t cap, const char* from, const char* to) {
    size_t n = 0;
    for (const char* p = from; p < to;) {
        size_t len = static_cast<size_t>(SjisCharLength(p));
        if (len == 0 || n + len > cap - 1 || p + len > to) break;
        p += len;
        n += len;
    }
    std::memcpy(out, from, n);
    out[n] = 0;
}

bool AddSkipRange(ScriptBlock* block, const char* from, const char* to) {
    // A full table is refused (the parse fails) rather than letting the runner execute the nested text.
    if (block->skipCount >= kSkipRangeCount) return false;
    if (!block->skipRanges) {
        block->skipRanges = new (std::nothrow) SkipRange[kSkipRangeCount];
        if (!block->skipRanges) return false;
    }
    block->skipRanges[block->skipCount++] = SkipRange{from, to};
    return true;
}

// Function parameters from the first '(' after p. Returns the position after the list, or null.
const char* ParseParameters(ScriptBlock* block, const char* p) {
    p = std::strchr(p, '(');
    if (!p) return nullptr;
    ++p;
    for (int i = 0; i < kParamCount; ++i) {
        p = SkipBlanks(p);
        if (p[0] == '/' && (p[1] == '/' || p[1] == '*')) {
            SkipCommentOrNewline(&p);
            p = SkipBlanks(p);
        }
        if (*p == ')') {
            block->lastParamIndex = i;
            return p + 1;
        }
        if (!*p) return nullptr;
        bool quoted = *p == '"';
        if (quoted) ++p;
        const char* name = p;
        while (*p && *p != ')' && *p != ',' && !(quoted && *p == '"')) p += SjisCharLength(p);
        CopyCut(block->paramNames[i], kParamNameSize, name, p);
        block->paramKinds[i] = quoted ? 1 : 2;
        if (quoted && *p == '"') p = SkipBlanks(p + 1);
        if (*p == ')') {
            block->lastParamIndex = i;
            return p + 1;
        }
        if (!*p) return nullptr;
        if (*p == ',') ++p;
    }
    // Sixteen parameters and still no ')': the rest of the list is passed over.
    p = std::strchr(p, ')');
    if (!p) return nullptr;
    block->lastParamIndex = kParamCount - 1;
    return p + 1;
}

// An anonymous block from the '{' at p: groups of braces separated only by line breaks form one block. Returns
// its last closing brace, or null.
const char* ParseAnonymousBlock(ScriptContext* context, const ScriptBlock* owner, const char* p) {
    ScriptBlock* block = AllocScriptBlock(context);
    if (!block) return nullptr;
    block->kind = kBlockAnonymous;
    block->fileSlot = owner->fileSlot;
    block->bodyStart = block->entry = block->cursor = block->resume = p + 1;
    const char* close = FindBlockEndStrict(p);
    if (!close) return nullptr;
    for (;;) {
        const char* q = close + 1;
        while (*q == '\r' || *q == '\n') ++q;
        if (*q != '{') break;
        const char* next = FindBlockEndStrict(q);
        if (!next) return nullptr;
        close = next;
    }
    block->bodyEnd = close - 1;
    block->scope[0] = 0;
    return close;
}

// Preformatted sections of a block's body whose closing brace is `close`.
bool ParsePreSections(ScriptContext* context, ScriptBlock* block, const char* close) {
    // The scan stops four bytes before the closing brace (offsets, so that a short body needs no pointer before it).
    auto inside = [close](const char* at) { return close - at > 4; };
    const char* p = block->cursor;
    bool quoted = false;
    while (inside(p) && *p) {
        if (const char* to = SkipToFor(block, p)) {
            p = to;
            continue;
        }
        if (*p == '"') quoted = !quoted;
        if (p[0] == '<' && StartsWithNoCase(p + 1, "PRE") && BlankCharacter(p + 4)) {
            const char* from = p;
            p = SkipBlanks(p + 4);
            const char* nameStart = p;
            while (*p && *p != '>' && !BlankCharacter(p)) p += SjisCharLength(p);
            char preName[kPreNameSize];
            CopyCut(preName, sizeof preName, nameStart, p);
            const char* to = nullptr;
            while (inside(p) && *p) {
                if (p[0] == '/' && StartsWithNoCase(p + 1, "PRE>")) {
                    to = p + 5;
                    break;
                }
                if (*p == '[') {
                    p = SkipBlanks(p + 1);
                    PreSection* section = new (std::nothrow) PreSection{};
                    if (!section) return false;
                    std::memcpy(section->preName, preName, sizeof preName);
                    PreSection** tail = &block->preSections;
                    PreSection* prev = nullptr;
                    while (*tail) prev = *tail, tail = &(*tail)->next;
                    section->prev = prev;
                    *tail = section;
                    const char* labelStart = p;
                    while (*p && *p != ']' && !BlankCharacter(p)) p += SjisCharLength(p);
                    CopyCut(section->label, kPreLabelSize, labelStart, p);
                    if (*p == ']') ++p;
                    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
                    section->textStart = p;
                    while (*p && *p != '[' && !(p[0] == '/' && StartsWithNoCase(p + 1, "PRE>"))) {
                        if (*p == '{') {
                            const char* end = ParseAnonymousBlock(context, block, p);
                            if (!end) return false;
                            p = end + 1;
                            continue;
                        }
                        p += SjisCharLength(p);
                    }
                    section->textEnd = p - 1;
                    continue;
                }
                if (!SkipCommentOrNewline(&p)) p += SjisCharLength(p);
            }
            if (!to) return false;
            if (!AddSkipRange(block, from, to)) return false;
            p = to;
            continue;
        }
        if (!quoted && SkipCommentOrNewline(&p)) continue;
        p += SjisCharLength(p);
    }
    return true;
}

const char* ParseDefinition(ScriptContext* context, int slot, int32_t kind, const char* afterKeyword, int depth);

// Nested definitions of the body [bodyStart, close): each gets a skip range and a block of its own.
bool ParseNested(ScriptContext* context, int slot, ScriptBlock* block, const char* close, int depth) {
    const char* p = block->bodyStart;
    bool quoted = false;
    while (close - p > 10 && *p) {
        if (*p == '"') quoted = !quoted;
        if (!BlankCharacter(p)) {
            const char* q = p;
            if (!quoted && SkipCommentOrNewline(&q)) {
                p = (q[-1] == '\r' || q[-1] == '\n') ? q - 1 : q;
                continue;
            }
            p += SjisCharLength(p);
            continue;
        }
        const char* kw = p + BlankLength(p);
        size_t len = 0;
        int32_t nestedKind = quoted ? 0 : DefinitionKeyword(kw, &len);
        if (!nestedKind) {
            p += BlankLength(p);
            continue;
        }
        const char* to = FindBlockEndStrict(kw);
        if (!to || !AddSkipRange(block, kw, to)) return false;
        if (nestedKind != kBlockChapter || slot == 0) {
            if (!ParseDefinition(context, slot, nestedKind, kw + len, depth + 1)) return false;
        }
        p = to;
    }
    return true;
}

// One definition whose keyword ends at afterKeyword. Returns its closing brace, or null on a parse failure.
const char* ParseDefinition(ScriptContext* context, int slot, int32_t kind, const char* afterKeyword, int depth) {
    if (depth > kMaxNesting) return nullptr;
    ScriptBlock* block = AllocScriptBlock(context);
    if (!block) return nullptr;
    block->fileSlot = slot;
    block->kind = kind;
    const char* p = SkipBlanks(afterKeyword);
    if (!*p) return nullptr;
    const char* nameStart = p;
    while (*p && *p != '{' && !BlankCharacter(p) && !(kind == kBlockFunction && *p == '(')) p += SjisCharLength(p);
    CopyCut(block->name, kBlockNameSize, nameStart, p);
    if (kind == kBlockFunction) {
        p = ParseParameters(block, p);
        if (!p) return nullptr;
    }
    const char* open = std::strchr(p, '{');
    if (!open) return nullptr;
    block->bodyStart = block->entry = block->cursor = block->resume = open + 1;
    const char* close = FindBlockEndStrict(open);
    if (!close) return nullptr;
    for (const char* q = open; q + 6 < close; ++q) {
        if (std::memcmp(q, "begin:", 6) == 0 && BlankCharacter(q + 6)) {
            block->entry = q + 6;
            break;
        }
    }
    if (!ParseNested(context, slot, block, close, depth)) return nullptr;
    if (!ParsePreSections(context, block, close)) return nullptr;
    block->bodyEnd = close - 1;
    block->scope[0] = 0;
    if (kind == kBlockChapter || kind == kBlockScene || kind == kBlockCut)
        block->readMark = GetReadMark(block->name, context->fileSlots[slot].path);
    return close;
}

// Opens `path` in the slot's record and loads it whole; the text is then NUL-terminated at its size.
bool LoadSlot(ScriptContext* context, int slot, const char* path) {
    FileRecord& record = context->fileSlots[slot];
    if (!FileOpenResource(path, &record)) return false;
    if (!record.loadWhole || !record.loadWhole(&record) || !record.data) {
        FileRelease(&record);
        std::memset(&record, 0, sizeof record);
        return false;
    }
    return true;
}

// The last block of the context's list, or null when the list is empty.
ScriptBlock* BlockListTail(ScriptContext* context) {
    if (!context->firstBlock.inUse) return nullptr;
    ScriptBlock* tail = context->lastBlock ? context->lastBlock : &context->firstBlock;
    while (tail->next) tail = tail->next;
    return tail;
}

// Parses a slot's text; on a failure the blocks this parse added are disabled (no kind, no name, no body), so that
// no look-up finds and no thread runs a half-parsed definition of a file whose load failed.
int ParseSlot(ScriptContext* context, int slot, const char* text) {
    ScriptBlock* before = BlockListTail(context);
    if (ParseTopLevel(context, slot, text)) return 1;
    for (ScriptBlock* b = before ? before->next : &context->firstBlock; b; b = b->next) {
        b->kind = 0;
        b->name[0] = 0;
        b->bodyStart = b->entry = b->bodyEnd = b->cursor = b->resume = nullptr;
    }
    return 0;
}

}  // namespace

const char* SkipBlanks(const char* p) {
    while (*p && BlankCharacter(p)) p += BlankLength(p);
    return p;
}

int ScriptNameToPath(const char* name, char* out) {
    out[0] = 0;
    if (!name) return 0;
    int n;
    if (std::strncmp(name, "file:", 5) == 0) n = std::snprintf(out, kScriptPathSize, "%s", name + 5);
    else n = std::snprintf(out, kScriptPathSize, "%s%s", g_settings.dataPathPrefix, name);
    if (n < 0 || n >= kScriptPathSize) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int ParseTopLevel(ScriptContext* context, int slot, const char* text) {
    if (!context || !text) return 0;
    ScriptBlock* before = BlockListTail(context);
    const char* p = text;
    bool quoted = false;
    while (*p) {
        if (*p == '"') quoted = !quoted;
        if (!BlankCharacter(p)) {
            const char* q = p;
            if (!quoted && SkipCommentOrNewline(&q)) {
                // Resuming on the line break that ended a comment lets it count as the blank before a keyword.
                p = (q[-1] == '\r' || q[-1] == '\n') ? q - 1 : q;
                continue;
            }
            p += SjisCharLength(p);
            continue;
        }
        const char* kw = p + BlankLength(p);
        size_t len = 0;
        int32_t kind = quoted ? 0 : DefinitionKeyword(kw, &len);
        if (kind == kBlockChapter && slot != 0) kind = 0;
        if (!kind) {
            p += BlankLength(p);
            continue;
        }
        const char* close = ParseDefinition(context, slot, kind, kw + len, 0);
        if (!close) return 0;
        p = close;
    }
    // Only a whole file's blocks are indexed: those of a failed parse are disabled, never found.
    IndexBlocks(context, before);
    return 1;
}

int ProcessIncludes(ScriptContext* context, const char* text) {
    if (!text || !*text) return 0;
    const char* p = text;
    bool quoted = false;
    while (*p) {
        if (*p == '"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        if (!quoted && std::strncmp(p, "#include", 8) == 0) {
            p = SkipBlanks(p + 8);
            if (!*p) return 0;
            if (*p == '"') ++p;
            const char* nameStart = p;
            while (*p && *p != '"') ++p;
            char name[kScriptPathSize];
            CopyCut(name, sizeof name, nameStart, p);
            int included = LoadScriptFileInto(name, context);
            if (included >= 0) context->includeFlags[included] = 1;
            if (!*p) return 1;
            ++p;
            continue;
        }
        if (!quoted && SkipCommentOrNewline(&p)) continue;
        p += SjisCharLength(p);
    }
    return 1;
}

int LoadScriptFileInto(const char* name, ScriptContext* context) {
    if (!name || !*name || !context) return -1;
    LoadLockGuard lock(ScriptLoadLock);
    char path[kScriptPathSize];
    if (!ScriptNameToPath(name, path)) return -1;
    int slot = FindFreeFileSlot(context);
    if (slot < 0) return -1;
    if (!LoadSlot(context, slot, path)) return -1;
    const char* text = reinterpret_cast<const char*>(context->fileSlots[slot].data);
    if (!ProcessIncludes(context, text)) return -1;
    if (!ParseSlot(context, slot, text)) return -1;
    return slot;
}

int LoadScriptFromMemory(ScriptContext* context, const FileRecord* record) {
    if (!context || !record || !record->data || record->size == 0) return -1;
    LoadLockGuard lock(ScriptLoadLock);
    int slot = FindFreeFileSlot(context);
    if (slot < 0) return -1;
    FileRecord& target = context->fileSlots[slot];
    if (!FileOpen(record->path, &target)) return -1;
    // Heap blocks have zeroed room past the length: the copy ends with the NUL that ends every loaded text.
    uint8_t* copy = static_cast<uint8_t*>(HeapAllocZero64(record->size));
    if (!copy) {
        FileRelease(&target);
        return -1;
    }
    std::memcpy(copy, record->data, record->size);
    target.data = copy;
    target.size = record->size;
    const char* text = reinterpret_cast<const char*>(copy);
    if (!ProcessIncludes(context, text)) return -1;
    if (!ParseSlot(context, slot, text)) return -1;
    return slot;
}

ScriptContext* LoadScriptInChain(int32_t chain, const char* name, const char* label, ScriptContext* returnTo) {
    if (!name || !*name) return nullptr;
    LoadLockGuard lock(ScriptLoadLock);
    char path[kScriptPathSize];
    if (!ScriptNameToPath(name, path)) return nullptr;
    ScriptContext* last = ChainHead(chain);
    int contexts = last->inUse ? 1 : 0;
    for (; last->next; last = last->next) contexts += last->next->inUse ? 1 : 0;
    // A chapter that calls itself through its file would otherwise grow the chain (a context and a layer a level)
    // until memory runs out; the call beyond the bound fails as a call of a missing file does.
    if (contexts >= kMaxChainContexts) {
        std::fprintf(stderr, "script: %d chapters are chained already; the call of %s is refused\n", contexts, name);
        return nullptr;
    }
    ScriptContext* context = AllocScriptContext(last);
    if (!context) return nullptr;
    int slot = FindFreeFileSlot(context);
    bool ok = slot >= 0 && LoadSlot(context, slot, path);
    const char* text = ok ? reinterpret_cast<const char*>(context->fileSlots[slot].data) : nullptr;
    ok = ok && ProcessIncludes(context, text) && ParseTopLevel(context, slot, text);
    if (ok) {
        context->returnTo = returnTo;
        if (label) {
            ScriptBlock* found = nullptr;
            if (*label) {
                for (ScriptBlock* b = &context->firstBlock; b; b = b->next) {
                    if ((b->kind == kBlockChapter || b->kind == kBlockScene) && b->name[0] &&
                        std::strcmp(b->name, label) == 0) {
                        found = b;
                        break;
                    }
                }
            }
            context->currentBlock = found;
            ok = found != nullptr;
        }
    }
    ok = ok && AssignContextId(&context->layerId);
    if (!ok) {
        FreeScriptContext(context);
        return nullptr;
    }
    return context;
}

ScriptContext* LoadScript(const char* name, const char* label, ScriptContext* returnTo) {
    int32_t chain = returnTo ? returnTo->chain : ActiveStaticContext()->chain;
    return LoadScriptInChain(chain, name, label, returnTo);
}

}  // namespace hv
