// SetBlur: the afterimage trail of every node that matches a pattern.
#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/helpers.h"
#include "scene/match_request.h"
#include "script/context.h"
#include "script/runner.h"

namespace hv {

// Pattern, on word (TRUE, whole and in any case, turns it on; anything else off), copy count, opacity factor (per
// mille) and lag in ms; missing numbers are 0.
void CmdSetBlur(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    auto arg = [&](int i) -> const char* { return i < args.count ? args.values[i] : nullptr; };
    char path[kScopeSize];
    if (!ResolveObjectName(arg(0), block->scope, path)) return;
    const int32_t on = arg(1) && MatchWordNoCase(arg(1), "TRUE") ? 1 : 0;
    SceneSetBlur(path, context->layerId, on, ArgToInt(arg(2)), ArgToInt(arg(3)), ArgToInt(arg(4)));
}

}  // namespace hv
