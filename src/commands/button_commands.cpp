// The button commands: a choice button with its four state children, the focus neighbours of a node, and the
// disabling of the nodes of a pattern.
#include <cstdio>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "script/context.h"
#include "script/runner.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

// The state children in the order they are made.
constexpr const char* kChoiceChildren[] = {"/MouseUsual", "/MouseOver", "/MouseLeave", "/MouseClick"};

}  // namespace

void CmdCreateChoice(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    const char* statement = args.statement.c_str();
    if (!SceneCreateName(statement, context->layerId, block->scope, path)) return;
    SceneSetChoiceFlag(path, context->layerId, 1);
    // Every child keeps the button's statement; a child path that does not fit a name ends the making there.
    char child[kScopeSize];
    for (const char* suffix : kChoiceChildren) {
        const int n = std::snprintf(child, sizeof child, "%s%s", path, suffix);
        if (n <= 0 || n >= static_cast<int>(sizeof child)) return;
        if (!SceneCreateName(statement, context->layerId, block->scope, child)) return;
        SceneHideNodes(child, context->layerId);
        SceneSetInherit(child, context->layerId, 0);
    }
}

void CmdSetNextFocus(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize], target[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    if (!ResolveObjectName(Arg(args, 1), block->scope, target)) return;
    const char* direction = Arg(args, 2);
    if (!direction) return;
    SceneSetNextFocus(path, direction, target, context->layerId);
}

void CmdDisable(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    SceneDisable(path, context->layerId);
}

}  // namespace hv
