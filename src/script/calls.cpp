/*
 * Starts another block by rewriting the records the runner goes by: links, resume position, scope
 * and state. Each handler cuts its argument out of the statement text and looks the target up. It
 * then either links the target below the running block or, for the shift statements, ends the
 * running block and puts the target under the same caller. Scenes and cuts entered this way get a
 * scene node for their scope, except through CallPlain, which borrows the caller's scope. A
 * chapter from a script file is loaded as a context of its own, and control then moves between
 * contexts instead of blocks. A target that is not found leaves the running block's links and
 * state as they were.
 */
#include "script/calls.h"

#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "script/parser.h"
#include "script/runner.h"

namespace hv {

namespace {

// file and label point into this record's own token, so a copied record would still refer to the
// first one; the helpers take it by reference. end points into the script text.
struct CallArgument {
    char token[kTokenSize];
    const char* file;   // file part (points into token)
    const char* label;  // label part, "" when none
    const char* end;    // behind the token and its blanks
};

// Reads the argument behind the keyword and splits it at the first "->".
void ReadCallArgument(const char* keyword, size_t keywordLength, bool shift, bool split, CallArgument* arg) {
    ReadArgumentToken(keyword + keywordLength, arg->token, &arg->end);
    if (shift) TrimShiftToken(arg->token);
    else TrimCallToken(arg->token);
    arg->file = arg->token;
    arg->label = "";
    // Only the first arrow divides: "a->b->c" gives the file "a" and the label "b->c". With split
    // false the arrow stays in the token, because the cut statements look up the whole token as a
    // name.
    if (char* arrow = split ? std::strstr(arg->token, "->") : nullptr) {
        *arrow = 0;
        arg->label = arrow + 2;
    }
}

// The position behind the token alone, for a handler that stops the engine.
const char* BehindToken(const char* keyword, size_t keywordLength) {
    const char* p = SkipBlanks(keyword + keywordLength);
    while (*p && !BlankCharacter(p)) ++p;
    return p;
}

// The slot a call_scene / shift_scene file part names: '@' the block's own, else the file loaded into a new slot.
int SceneSlot(ScriptContext* context, ScriptBlock* block, const char* file) {
    if (file[0] == '@') return block->fileSlot;
    return LoadScriptFileInto(file, context);
}

// Creates the scene node that stands for an entered scene or cut; a failure stops the engine.
bool CreateBlockNode(ScriptContext* context, ScriptBlock* entered, const char* creatorScope) {
    // A name has at most 255 bytes and the fixed characters around it are 15, so with the NUL at
    // most 271 of the 288 bytes are used and the statement is never cut.
    char statement[kBlockNameSize + 32];
    std::snprintf(statement, sizeof statement, "CreateName(\"%s\");", entered->name);
    if (SceneCreateName(statement, context->layerId, creatorScope, entered->scope)) return true;
    EngineRequestQuit();
    return false;
}

// Links the callee below the running block (the call statements).
void LinkCallee(ScriptBlock* block, ScriptBlock* callee, uint32_t releaseOnEnd) {
    block->callee = callee;
    callee->caller = block;
    // Set before the state: BlockSetState is a release store, so a thread that reads the running
    // state also sees where to resume.
    callee->resume = callee->bodyStart;
    BlockSetState(callee, kBlockRunning);
    BlockSetState(block, kBlockCalling);
    callee->releaseOnEnd = releaseOnEnd;
}

// call_scene and call_cut once the callee is found: the scope below the caller's, the link, the scene node.
const char* EnterWithNode(ScriptContext* context, ScriptBlock* block, ScriptBlock* callee, const CallArgument& arg,
                          const char* keyword, size_t keywordLength) {
    char scope[kScopeSize];
    // A scope that does not fit its 128 bytes would name other nodes: the statement does nothing then.
    if (!ResolveObjectName(callee->name, block->scope, scope)) return arg.end;
    LinkCallee(block, callee, 1);
    std::memcpy(callee->scope, scope, sizeof scope);
    if (!CreateBlockNode(context, callee, block->scope)) return BehindToken(keyword, keywordLength);
    return arg.end;
}

// The new scope is resolved from the caller's scope, not the running block's, and before anything
// is changed: when it does not fit, the running block simply goes on.
const char* Shift(ScriptContext* context, ScriptBlock* block, ScriptBlock* target, const CallArgument& arg,
                  const char* keyword, size_t keywordLength) {
    ScriptBlock* caller = block->caller;
    const char* callerScope = caller ? caller->scope : "";
    char scope[kScopeSize];
    if (!ResolveObjectName(target->name, callerScope, scope)) return arg.end;
    block->callee = target;
    target->caller = caller;
    BlockSetState(block, kBlockEnded);
    target->resume = target->bodyStart;
    BlockSetState(target, kBlockRunning);
    // The old node goes before the new one is made. A target of the same name, such as "Main" of
    // another file, resolves to the same scope under the same caller, and the opposite order would
    // delete the node just created.
    SceneDelete(block->scope, context->layerId);
    std::memcpy(target->scope, scope, sizeof scope);
    if (!CreateBlockNode(context, target, callerScope)) return BehindToken(keyword, keywordLength);
    return arg.end;
}

}  // namespace

ScriptBlock* FindBlockByName(ScriptContext* context, int32_t kind, int fileSlot, const char* name) {
    if (!context || !name || !*name) return nullptr;
    bool indexed = false;
    ScriptBlock* found = IndexedBlock(context, kind, fileSlot, name, &indexed);
    // Once the context has an index its answer is final, a null included; the list is walked only
    // without one.
    if (indexed) return found;
    for (ScriptBlock* b = &context->firstBlock; b; b = b->next) {
        if (!b->inUse || b->kind != kind) continue;
        if (fileSlot >= 0 && b->fileSlot != fileSlot) continue;
        if (b->name[0] && std::strcmp(b->name, name) == 0) return b;
    }
    return nullptr;
}

const char* CallChapter(ScriptContext* context, ScriptBlock* block, const char* keyword) {
    CallArgument arg;
    ReadCallArgument(keyword, 12, false, true, &arg);
    if (arg.file[0] == '@') {
        if (!arg.label[0]) return arg.end;
        ScriptBlock* chapter = FindBlockByName(context, kBlockChapter, -1, arg.label);
        if (!chapter) return arg.end;
        LinkCallee(block, chapter, 1);
        return arg.end;
    }
    const char* label = arg.label[0] ? arg.label : "main";
    ScriptContext* loaded = LoadScript(arg.file, label, context);
    // Stored even when the load failed: switchTo is then null, and the block stays in its running
    // state.
    context->switchTo = loaded;
    if (!loaded) return arg.end;
    loaded->currentBlock->releaseOnEnd = 1;
    loaded->returnTo = context;
    ContextSetRunning(context, false);
    ContextSetRunning(loaded, true);
    BlockSetState(block, kBlockCalling);
    return arg.end;
}

const char* CallScene(ScriptContext* context, ScriptBlock* block, const char* keyword) {
    CallArgument arg;
    ReadCallArgument(keyword, 10, false, true, &arg);
    int slot = SceneSlot(context, block, arg.file);
    if (slot < 0) return arg.end;
    // Names are compared exactly, so this default does not match a scene called "main".
    const char* label = arg.label[0] ? arg.label : "Main";
    ScriptBlock* scene = FindBlockByName(context, kBlockScene, slot, label);
    if (!scene) return arg.end;
    return EnterWithNode(context, block, scene, arg, keyword, 10);
}

const char* CallCut(ScriptContext* context, ScriptBlock* block, const char* keyword) {
    CallArgument arg;
    ReadCallArgument(keyword, 8, false, false, &arg);
    ScriptBlock* cut = FindBlockByName(context, kBlockCut, block->fileSlot, arg.token);
    if (!cut) return arg.end;
    return EnterWithNode(context, block, cut, arg, keyword, 8);
}

// The cut runs in the caller's own scope, so it is linked with releaseOnEnd 0: with 1, its end
// would take the caller's scene objects along.
const char* CallPlain(ScriptContext* context, ScriptBlock* block, const char* keyword) {
    CallArgument arg;
    ReadCallArgument(keyword, 4, false, false, &arg);
    ScriptBlock* cut = FindBlockByName(context, kBlockCut, block->fileSlot, arg.token);
    if (!cut) return arg.end;
    char scope[kScopeSize];
    std::memcpy(scope, block->scope, sizeof scope);
    LinkCallee(block, cut, 0);
    std::memcpy(cut->scope, scope, sizeof scope);
    return arg.end;
}

const char* ShiftScene(ScriptContext* context, ScriptBlock* block, const char* keyword) {
    CallArgument arg;
    ReadCallArgument(keyword, 11, true, true, &arg);
    int slot = SceneSlot(context, block, arg.file);
    if (slot < 0) return arg.end;
    const char* label = arg.label[0] ? arg.label : "Main";
    ScriptBlock* target = FindBlockByName(context, kBlockScene, slot, label);
    if (!target) return arg.end;
    return Shift(context, block, target, arg, keyword, 11);
}

const char* ShiftCut(ScriptContext* context, ScriptBlock* block, const char* keyword) {
    CallArgument arg;
    ReadCallArgument(keyword, 9, true, false, &arg);
    ScriptBlock* target = FindBlockByName(context, kBlockCut, block->fileSlot, arg.token);
    if (!target) return arg.end;
    return Shift(context, block, target, arg, keyword, 9);
}

}  // namespace hv
