// Object and animation commands: a request word, a deletion or an animation applied to every node that matches a
// pattern, through the scene operations (which also wait as the wait word says).
#include <cstdint>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "scene/match_request.h"
#include "script/context.h"
#include "script/runner.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

// The pattern below the block's scope; false for an empty or missing one.
bool Pattern(const CommandArgs& args, const ScriptBlock* block, char (&path)[kScopeSize]) {
    return ResolveObjectName(Arg(args, 0), block->scope, path) != 0;
}

// Shake amplitudes travel as one word, x in the high half and y in the low half, each a signed 16-bit value.
int32_t PackAmplitudes(int32_t x, int32_t y) {
    auto clamp16 = [](int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; };
    uint32_t packed =
        static_cast<uint32_t>(static_cast<uint16_t>(clamp16(x))) << 16 | static_cast<uint16_t>(clamp16(y));
    return static_cast<int32_t>(packed);
}

}  // namespace

void CmdRequest(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    const char* word = Arg(args, 1);
    char path[kScopeSize];
    if (!word || !Pattern(args, block, path)) return;
    SceneRequest(path, context->layerId, word);
}

void CmdDelete(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneDelete(path, context->layerId);
}

void CmdFade(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneFade(path, context->layerId, ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3), Arg(args, 4), block);
}

void CmdMove(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ArgIsNumber(Arg(args, 1)) || !Pattern(args, block, path)) return;
    SceneMove(path, context->layerId, ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3), nullptr, Arg(args, 4),
              Arg(args, 5), block);
}

void CmdMoveCamera(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ArgIsNumber(Arg(args, 1)) || !Pattern(args, block, path)) return;
    SceneMove(path, context->layerId, ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5),
              Arg(args, 6), block);
}

void CmdBezierMove(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ArgIsNumber(Arg(args, 1)) || !Pattern(args, block, path)) return;
    SceneBezierMove(path, context->layerId, ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3), Arg(args, 4), block);
}

void CmdZoom(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneZoom(path, context->layerId, ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5),
              block);
}

void CmdRotate(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneRotate(path, context->layerId, ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5),
                Arg(args, 6), block);
}

void CmdShake(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    const int32_t period = ArgToInt(Arg(args, 6));
    SceneShake(
        path, context->layerId, ArgToInt(Arg(args, 1)), PackAmplitudes(ArgToInt(Arg(args, 2)), ArgToInt(Arg(args, 3))),
        PackAmplitudes(ArgToInt(Arg(args, 4)), ArgToInt(Arg(args, 5))), period, Arg(args, 7), Arg(args, 8), block);
}

}  // namespace hv
