// The text command words: message windows, fonts loaded ahead, preformatted text windows, the base interval and the
// default font. The text subsystem makes the objects; these handlers read the arguments and place the nodes.
#include <cstring>
#include <string>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/heap.h"
#include "render/sprite.h"
#include "scene/match_request.h"
#include "script/context.h"
#include "script/runner.h"
#include "text/text_commands.h"
#include "text/text_layout.h"
#include "text/text_node.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

// Either pointer may be null.
void Discard(Sprite* sprite, TextLayout* layout) {
    if (layout) TextLayoutDestroy(&layout);
    if (sprite) SpriteDestroy(&sprite);
}

// Null and empty strings match nothing, not even each other, so an unnamed section is never picked
// by an empty argument.
bool NonEmptyEqual(const char* a, const char* b) { return a && b && *a && *b && std::strcmp(a, b) == 0; }

}  // namespace

void CmdCreateText(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    Sprite* sprite = nullptr;
    TextLayout* layout = nullptr;
    // The window is built from arguments 4 to 6, while 1 to 3 go to the node further down.
    if (!TextMakeMessageWindow(Arg(args, 6), Arg(args, 4), Arg(args, 5), &sprite, &layout)) return;
    layout->contextId = context->layerId;
    char path[kScopeSize];
    // Either failure leaves the sprite and layout without a node, so both are destroyed here; on
    // success they stay with the scene.
    if (!ResolveObjectName(Arg(args, 0), block->scope, path) ||
        !SceneCreateText(args.statement.c_str(), context->layerId, block->scope, path, layout, sprite,
                         ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3))) {
        Discard(sprite, layout);
    }
}

void CmdLoadFont(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    uint32_t* ids = TextLoadFontGlyphs(Arg(args, 1), Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5),
                                       Arg(args, 6), Arg(args, 7));
    if (!ids) return;
    // The glyphs stay in the cache whatever happens to the node.
    char path[kScopeSize];
    // The id array is freed only when no node took it.
    if (!ResolveObjectName(Arg(args, 0), block->scope, path) ||
        !SceneLoadFont(args.statement.c_str(), context->layerId, block->scope, path, ids)) {
        HeapFreeSafe(ids);
    }
}

void CmdLoadText(ScriptContext* context, ScriptBlock*, CommandArgs& args) {
    const TextWindowArgs window = TextWindowArguments(Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5));
    const char* blockName = Arg(args, 0);
    const char* pre = Arg(args, 1);
    if (!blockName || !*blockName) return;
    // The search is case-sensitive and stops at the first block of that name.
    ScriptBlock* source = &context->firstBlock;
    while (source && std::strcmp(source->name, blockName) != 0) source = source->next;
    if (!source || !source->preSections) return;
    // These live outside the loop because every section's window call gets the same measured
    // sizes, and the offsets add up from section to section.
    int32_t measuredW = 0, measuredH = 0, offsetX = 0, offsetY = 0;
    for (PreSection* s = source->preSections; s; s = s->next) {
        // The loop goes on after a match, so several sections of one name each get their own
        // window, in list order.
        if (!NonEmptyEqual(pre, s->preName)) continue;
        Sprite* sprite = nullptr;
        TextLayout* layout = nullptr;
        int32_t endX = 0, endY = 0;
        // A failure ends the command, but windows placed in earlier rounds remain.
        if (!TextMakeSectionWindow(s->textStart, s->textEnd, window, &measuredW, &measuredH, &endX, &endY, &sprite,
                                   &layout)) {
            return;
        }
        layout->contextId = context->layerId;
        char path[kScopeSize];
        // The label is resolved below the section's own name, not the calling block's scope as in
        // CreateText.
        if (!s->label[0] || !ResolveObjectName(s->label, s->preName, path)) {
            Discard(sprite, layout);
            return;
        }
        // The scene call takes positions as text, so the running offsets are turned into strings.
        const std::string x = std::to_string(offsetX), y = std::to_string(offsetY);
        if (!SceneCreateText(args.statement.c_str(), context->layerId, s->preName, path, layout, sprite, -1, x.c_str(),
                             y.c_str())) {
            Discard(sprite, layout);
        }
        // The next window starts where this section's text ended.
        offsetX = endX ? offsetX + endX : 0;
        // With endY 30, then 40, the windows start at 0, 30 and 70; an end of 0 puts the next one
        // back at 0. Both axes work alike.
        offsetY = endY ? offsetY + endY : 0;
        SceneSetAlias(s->label, context->layerId, path);
    }
}

void CmdSetBaseTextInterval(ScriptContext*, ScriptBlock*, CommandArgs& args) { TextSetBaseInterval(Arg(args, 0)); }

void CmdSetFont(ScriptContext*, ScriptBlock*, CommandArgs& args) {
    TextSetDefaultFont(Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5));
}

}  // namespace hv
