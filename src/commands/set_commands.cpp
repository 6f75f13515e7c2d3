// Set commands of the node setters (chip, alias, anchor, shade, tone, image, composite) and ClearScore. The node
// commands resolve their pattern below the block's scope and hand it to the scene operation; an empty pattern or a
// requirement not met does nothing.
#include <cstdint>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/helpers.h"
#include "core/variables.h"
#include "resources/surface.h"
#include "scene/match_request.h"
#include "script/context.h"
#include "script/runner.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

bool Pattern(const CommandArgs& args, const ScriptBlock* block, char (&path)[kScopeSize]) {
    return ResolveObjectName(Arg(args, 0), block->scope, path) != 0;
}

// The image of SetImage and SetComposite: loaded from the file (the handler's), else the one a Load node of that name
// holds (that node's).
struct NamedImage {
    Surface* image = nullptr;
    bool loaded = false;
    NamedImage(const char* name, const ScriptBlock* block, int32_t layerId) {
        if (!name || !name[0]) return;
        image = SurfaceLoad(name);
        loaded = image != nullptr;
        if (!image) image = FindNodeImage(name, block->scope, layerId);
    }
    // A loaded image that no node took is released.
    ~NamedImage() {
        if (loaded && image && !image->owner) SurfaceFree(&image);
    }
    NamedImage(const NamedImage&) = delete;
    NamedImage& operator=(const NamedImage&) = delete;
};

}  // namespace

void CmdSetChip(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneSetChip(path, context->layerId, Arg(args, 1), Arg(args, 2), Arg(args, 3), Arg(args, 4));
}

void CmdSetAlias(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    const char* alias = Arg(args, 1);
    char path[kScopeSize];
    if (!alias || !Pattern(args, block, path)) return;
    SceneSetAlias(alias, context->layerId, path);
}

void CmdSetVertex(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneSetVertex(path, context->layerId, Arg(args, 1), Arg(args, 2));
}

void CmdSetShade(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneSetShade(path, context->layerId, Arg(args, 1));
}

void CmdSetTone(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    SceneSetTone(path, context->layerId, Arg(args, 1));
}

void CmdSetImage(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    NamedImage named(Arg(args, 1), block, context->layerId);
    if (!named.image) return;
    SceneSetImage(path, context->layerId, named.image);
}

void CmdSetComposite(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    if (!ArgIsNumber(Arg(args, 1)) || !ArgIsNumber(Arg(args, 2))) return;
    char path[kScopeSize];
    if (!Pattern(args, block, path)) return;
    NamedImage named(Arg(args, 3), block, context->layerId);
    if (!named.image) return;
    SceneSetComposite(path, context->layerId, ArgToInt(Arg(args, 1)), ArgToInt(Arg(args, 2)), named.image);
}

// Nothing is written to the variables files.
void CmdClearScore(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    const char* word = Arg(args, 0);
    if (!word) return;
    if (MatchWordNoCase(word, "ALL")) {
        VarsClearGlobals();
        VarsClearLocals();
    } else if (MatchWordNoCase(word, "LOCAL")) {
        VarsClearLocals();
    } else if (MatchWordNoCase(word, "GLOBAL")) {
        VarsClearGlobals();
    }
}

}  // namespace hv
