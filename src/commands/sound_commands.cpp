// Sound commands: a sound node over a new channel, and the volume, pan, frequency, loop and stream position of every
// sound node that matches a pattern.
#include "commands/command_args.h"
#include "commands/handlers.h"
#include "media/sound.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "script/context.h"
#include "script/runner.h"

namespace hv {

namespace {

// An index at or past the count gives null, so a handler can ask for trailing arguments the script
// left out.
const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

// Resolves argument 0 below the block's scope into the caller's buffer, which is fit for use only
// after a true result.
bool Pattern(const CommandArgs& args, const ScriptBlock* block, char (&path)[kScopeSize]) {
    return ResolveObjectName(Arg(args, 0), block->scope, path) != 0;
}

using SoundOperation = int (*)(const char* pattern, int32_t layerId, int32_t timeMs, const char* value,
                               const char* tempo);

// Pattern, time (a number), value text, tempo word.
void SetSoundProperty(ScriptContext* context, ScriptBlock* block, CommandArgs& args, SoundOperation operation) {
    char path[kScopeSize];
    // Without a numeric time the whole command is dropped; a missing value or tempo is still
    // passed on, as null.
    if (!ArgIsNumber(Arg(args, 1)) || !Pattern(args, block, path)) return;
    operation(path, context->layerId, ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3));
}

}  // namespace

void CmdCreateSound(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    // The channel comes before the name is looked at, so each later failure has to give it back.
    SoundChannel* channel = SoundChannelCreate(Arg(args, 1), Arg(args, 2));
    if (!channel) return;
    char path[kScopeSize];
    // The name is resolved first, since the scene call needs the path. If either step fails, no
    // node has taken the channel and it is destroyed here; after success this handler must leave
    // it alone.
    if (!Pattern(args, block, path) ||
        !SceneCreateSound(args.statement.c_str(), context->layerId, block->scope, path, channel))
        channel->destroy(&channel);
}

void CmdSetVolume(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    SetSoundProperty(context, block, args, SceneSetVolume);
}

void CmdSetPan(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    SetSoundProperty(context, block, args, SceneSetPan);
}

void CmdSetFrequency(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    SetSoundProperty(context, block, args, SceneSetFrequency);
}

void CmdSetLoop(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneSetLoop(path, context->layerId, Arg(args, 1));
}

void CmdSetStream(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    // Unlike volume, pan and frequency, the number is not checked first, so the call is made even
    // when it is missing.
    SceneSetStream(path, context->layerId, ArgToInt(Arg(args, 1)));
}

}  // namespace hv
