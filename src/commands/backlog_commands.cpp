// The backlog's commands: the view node, a scrollbar bound to it, a line entered by the script, and emptying it.
#include <cstring>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/threads.h"
#include "scene/match_request.h"
#include "script/context.h"
#include "script/runner.h"
#include "text/backlog.h"
#include "text/sjis_walk.h"
#include "text/text_layout.h"
#include "text/typewriter.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

}  // namespace

void CmdCreateBacklog(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    SceneCreateBacklog(args.statement.c_str(), context->layerId, block->scope, path, ArgToInt(Arg(args, 1)));
}

void CmdSetScrollbar(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char scrollbar[kScopeSize], view[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, scrollbar) || !scrollbar[0]) return;
    if (!ResolveObjectName(Arg(args, 1), block->scope, view) || !view[0]) return;
    SceneSetScrollbar(scrollbar, context->layerId, view);
}

// The entry is built in order: the voice cue under code 0, the characters of the text, then a line
// break. With a voice but no text only the cue is added, without a break.
void CmdSetBacklog(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    const char* text = Arg(args, 0);
    const char* voice = Arg(args, 1);
    const char* cls = Arg(args, 2);
    // Held to the end, so that no other holder of the lock sees or adds to a half-written line.
    ScopedLock lock(SceneLock);
    if (voice && voice[0] && !ArgStartsWithWord(voice, "NULL")) {
        VoiceCue cue{};
        if (cls) {
            // A class name longer than the field is cut, with the last byte kept for the NUL.
            std::strncpy(cue.className, cls, sizeof cue.className - 1);
            cue.className[sizeof cue.className - 1] = 0;
        }
        BacklogAppend(0, &cue, voice);
    }
    if (!text || !text[0]) return;
    // Markup is not read: every character goes to the backlog as it stands.
    AppendLastText(0);
    // A double-byte character is taken whole and passed on as a single code, so its trail byte is
    // not read as a character of its own.
    for (const char* p = text; *p; p += SjisCharBytes(p)) {
        const uint32_t code = SjisCodeAt(p);
        AppendLastText(code);
        BacklogAppend(code, nullptr);
    }
    // The break goes to the backlog alone, not to the last text.
    BacklogAppend('\n', nullptr);
}

void CmdClearBacklog(ScriptContext*, ScriptBlock*, CommandArgs&) {
    ScopedLock lock(SceneLock);
    BacklogClear();
}

}  // namespace hv
