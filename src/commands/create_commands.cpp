// Creation commands: each obtains what its node needs, resolves the object name against the block's scope and hands
// everything to the scene's creator with the rebuilt statement. A creator that refuses leaves the objects it was given
// to the handler, which releases them once.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "commands/command_args.h"
#include "commands/handlers.h"
#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"
#include "scene/scrollbars.h"
#include "script/context.h"
#include "script/runner.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace hv {

namespace {

const char* Arg(const CommandArgs& args, int i) { return i < args.count ? args.values[i] : nullptr; }

void DestroySprite(Sprite* sprite) {
    if (sprite) SpriteDestroy(&sprite);
}

void FreeSurface(Surface* surface) {
    if (surface) SurfaceFree(&surface);
}

// A sprite over the image file, else over the image a Load node holds under that name (shared, not owned).
Sprite* SpriteOfImage(const char* image, ScriptBlock* block, int32_t layerId, bool markSeen) {
    if (!image) return nullptr;
    if (Sprite* sprite = SpriteFromFile(image)) {
        if (markSeen) MarkImageSeen(image);
        return sprite;
    }
    Surface* held = FindNodeImage(image, block->scope, layerId);
    return held ? SpriteFromSurface(held) : nullptr;
}

// A source image: loaded from the file (owned) or held by a Load node (not owned).
struct Source {
    Surface* image = nullptr;
    bool owned = false;
    ~Source() {
        if (owned) FreeSurface(image);
    }
};

bool LoadSource(const char* name, ScriptBlock* block, int32_t layerId, bool heldFallback, bool markSeen,
                Source* source) {
    if (!name) return false;
    source->image = SurfaceLoad(name);
    if (source->image) {
        source->owned = true;
        if (markSeen) MarkImageSeen(name);
        return true;
    }
    if (heldFallback) source->image = FindNodeImage(name, block->scope, layerId);
    return source->image != nullptr;
}

// The clip rectangle lies inside the source and is not empty; computed in 64 bits, so no sum wraps.
bool RectInside(const Surface* source, int32_t left, int32_t top, int32_t width, int32_t height) {
    return left >= 0 && top >= 0 && width >= 1 && height >= 1 && int64_t(left) + width <= source->imageWidth &&
           int64_t(top) + height <= source->imageHeight;
}

void CopyRect(Surface* target, const Surface* source, int32_t left, int32_t top, int32_t width, int32_t height) {
    target->kind = source->kind;
    for (int32_t j = 0; j < height; ++j)
        std::memcpy(target->rows[j], source->rows[top + j] + left, static_cast<size_t>(width) * 4);
}

// Hands a sprite to the image creator; on a refusal or an empty name the sprite is destroyed here.
void CreateImageNode(ScriptContext* context, ScriptBlock* block, CommandArgs& args, Sprite* sprite) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path) ||
        !SceneCreateImage(args.statement.c_str(), context->layerId, block->scope, path, sprite, ArgToInt(Arg(args, 1)),
                          Arg(args, 2), Arg(args, 3)))
        DestroySprite(sprite);
}

void LoadImageNode(ScriptContext* context, ScriptBlock* block, CommandArgs& args, Surface* image) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path) ||
        !SceneLoadImage(args.statement.c_str(), context->layerId, block->scope, path, image))
        FreeSurface(image);
}

bool Numbers(const CommandArgs& args, int first, int count) {
    for (int i = first; i < first + count; ++i)
        if (!ArgIsNumber(Arg(args, i))) return false;
    return true;
}

}  // namespace

void CmdCreateName(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    SceneCreateName(args.statement.c_str(), context->layerId, block->scope, path);
}

void CmdCreateAnimation(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    const char* file = Arg(args, 4);
    Sprite* sprite = file ? SpriteFromFile(file) : nullptr;
    if (!sprite) return;
    CreateImageNode(context, block, args, sprite);
}

void CmdCreateTexture(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    Sprite* sprite = SpriteOfImage(Arg(args, 4), block, context->layerId, true);
    if (!sprite) return;
    CreateImageNode(context, block, args, sprite);
}

void CmdCreateColor(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    uint32_t colour = 0, alpha = 0;
    if (!Numbers(args, 4, 2) || !ParseColour(Arg(args, 6), &colour, &alpha)) return;
    Sprite* sprite = SpriteNewSurface(ArgToInt(Arg(args, 4)), ArgToInt(Arg(args, 5)), colour, static_cast<int>(alpha));
    if (!sprite) return;
    CreateImageNode(context, block, args, sprite);
}

void CmdCreateClipTexture(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    if (!Numbers(args, 4, 4)) return;
    const int32_t left = ArgToInt(Arg(args, 4)), top = ArgToInt(Arg(args, 5));
    const int32_t width = ArgToInt(Arg(args, 6)), height = ArgToInt(Arg(args, 7));
    Source source;
    if (!LoadSource(Arg(args, 8), block, context->layerId, true, false, &source)) return;
    if (!RectInside(source.image, left, top, width, height)) return;
    Sprite* sprite = SpriteNewSurface(width, height, 0, 0);
    if (!sprite) return;
    CopyRect(sprite->image, source.image, left, top, width, height);
    CreateImageNode(context, block, args, sprite);
}

// An image with a soft border of the colour, 8 pixels wide, that fades out towards the edge.
void CmdCreateFrame(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    uint32_t colour = 0;
    if (!ParseColour(Arg(args, 4), &colour, nullptr)) return;
    Source source;
    if (!LoadSource(Arg(args, 5), block, context->layerId, true, true, &source)) return;
    const int32_t w = source.image->imageWidth, h = source.image->imageHeight;
    Surface* fill = SurfaceCreateFilled(w + 8, h + 8, colour, 127);
    if (!fill) return;
    Sprite* sprite = SpriteNewSurface(w + 16, h + 16, colour, 0);
    if (!sprite) {
        FreeSurface(fill);
        return;
    }
    Surface* image = sprite->image;
    image->kind = 0x102;  // the creator places such a node 8 pixels up and to the left
    SurfaceBlit(image, fill, 4, 4);
    for (int i = 0; i < 4; ++i) BoxBlur3x3(image->pixels, image->bufferWidth, image->bufferHeight);
    SurfaceBlit(image, source.image, 8, 8);
    FreeSurface(fill);
    CreateImageNode(context, block, args, sprite);
}

void CmdCreateMask(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    Sprite* sprite = SpriteOfImage(Arg(args, 4), block, context->layerId, false);
    if (!sprite) return;
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path) ||
        !SceneCreateMaskTexture(args.statement.c_str(), context->layerId, block->scope, path, sprite,
                                ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3), Arg(args, 5)))
        DestroySprite(sprite);
}

// A thumb sprite as for a mask texture, on a track between two points.
void CmdCreateScrollbar(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    Sprite* thumb = SpriteOfImage(Arg(args, 8), block, context->layerId, false);
    if (!thumb) return;
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path) ||
        !SceneCreateScrollbar(args.statement.c_str(), context->layerId, block->scope, path, thumb,
                              ArgToInt(Arg(args, 1)), ArgToInt(Arg(args, 2)), ArgToInt(Arg(args, 3)),
                              ArgToInt(Arg(args, 4)), ArgToInt(Arg(args, 5)), ArgToInt(Arg(args, 6)), Arg(args, 7)))
        DestroySprite(thumb);
}

void CmdCreateWindow(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    if (!Numbers(args, 4, 2)) return;
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    SceneCreateWindow(args.statement.c_str(), context->layerId, block->scope, path, ArgToInt(Arg(args, 1)),
                      Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5), Arg(args, 6));
}

void CmdCreateEffect(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    if (!Numbers(args, 4, 2)) return;
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    SceneCreateEffect(args.statement.c_str(), context->layerId, block->scope, path, ArgToInt(Arg(args, 1)),
                      Arg(args, 2), Arg(args, 3), Arg(args, 6), Arg(args, 4), Arg(args, 5));
}

void CmdCreateCamera(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    if (!ArgIsNumber(Arg(args, 3))) return;
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    SceneCreateCamera(args.statement.c_str(), context->layerId, block->scope, path, Arg(args, 1), Arg(args, 2),
                      Arg(args, 3));
}

void CmdLoadImage(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    const char* file = Arg(args, 1);
    Surface* image = file ? SurfaceLoad(file) : nullptr;
    if (!image) return;
    MarkImageSeen(file);
    LoadImageNode(context, block, args, image);
}

void CmdLoadClipImage(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    if (!Numbers(args, 1, 4)) return;
    const int32_t left = ArgToInt(Arg(args, 1)), top = ArgToInt(Arg(args, 2));
    const int32_t width = ArgToInt(Arg(args, 3)), height = ArgToInt(Arg(args, 4));
    Source source;
    if (!LoadSource(Arg(args, 5), block, context->layerId, false, false, &source)) return;
    if (!RectInside(source.image, left, top, width, height)) return;
    Surface* image = SurfaceCreateFilled(width, height, 0, 0);
    if (!image) return;
    CopyRect(image, source.image, left, top, width, height);
    LoadImageNode(context, block, args, image);
}

void CmdLoadColor(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    uint32_t colour = 0, alpha = 0;
    if (!Numbers(args, 1, 2) || !ParseColour(Arg(args, 3), &colour, &alpha)) return;
    Surface* image =
        SurfaceCreateFilled(ArgToInt(Arg(args, 1)), ArgToInt(Arg(args, 2)), colour, static_cast<int>(alpha));
    if (!image) return;
    LoadImageNode(context, block, args, image);
}

void CmdLoadHVT(ScriptContext*, ScriptBlock*, CommandArgs&) {}

// ---------------------------------------------------------------------------------------------------------------------
// Process nodes

namespace {

ScriptBlock* FindProcessBlock(ScriptContext* context, const char* name) {
    if (!name || !name[0]) return nullptr;
    for (ScriptBlock* b = &context->firstBlock; b; b = b->next) {
        if (b->inUse && (b->kind == kBlockCut || b->kind == kBlockFunction) && std::strcmp(b->name, name) == 0)
            return b;
    }
    return nullptr;
}

SceneNode* FindProcessOwner(SceneNode* node, const ScriptBlock* block) {
    for (; node; node = node->next) {
        if (node->process && node->process->block == block) return node;
        if (SceneNode* found = FindProcessOwner(node->firstChild, block)) return found;
    }
    return nullptr;
}

// A block runs on one thread at a time. Before it is started again, the process nodes that run it are deleted, which
// stops and joins their thread; the deletion gives the scene lock up while it waits, so each pass looks again from
// the start. False when the block still runs afterwards (a locked node, a thread that did not end, or a block that
// runs on the script's own thread).
bool StopBlockForRestart(ScriptContext* context, ScriptBlock* block) {
    for (int pass = 0; pass < 64; ++pass) {
        ScopedLock lock(SceneLock);
        SceneNode* owner = FindProcessOwner(LayerFirstNode(context->layerId), block);
        if (!owner || !DeleteNode(context->layerId, owner)) break;
    }
    return BlockGetState(block) == kBlockEnded && !block->blockThread;
}

// Until the process has parked or stopped at its entry, or ended, polling once a frame; the thread is resumed
// whenever it is not running.
void WaitUntilResting(ScriptBlock* process) {
    const uint32_t frameMs = static_cast<uint32_t>(GetFrameMs() > 0 ? GetFrameMs() : 16);
    for (;;) {
        int32_t state = BlockGetState(process);
        if (state == kBlockEnded || !EngineRunning() || EngineQuitting()) break;
        if (state == kBlockParked || state == kBlockStopped) break;
        host::Thread* thread = process->blockThread;
        if (thread && ThreadGetState(thread, nullptr) != kThreadRunning) ThreadResume(thread, nullptr);
        host::SleepMs(frameMs);
    }
}

// The thread made for a node that was refused: it is let run to its entry and then ended as a deleted process
// node's thread is, so no thread is left behind on the block.
void EndRefusedThread(ScriptBlock* block) {
    if (!block->blockThread) return;
    WaitUntilResting(block);
    host::Thread* thread = ProcessBlockStop(block);
    if (thread && host::ThreadJoin(thread, 1000)) ProcessBlockThreadEnded(block);
}

}  // namespace

void CmdCreateProcess(ScriptContext* context, ScriptBlock* block, CommandArgs& args) {
    ScriptBlock* process = FindProcessBlock(context, Arg(args, 4));
    if (!process || process == block) return;
    char path[kScopeSize];
    if (!ResolveObjectName(Arg(args, 0), block->scope, path)) return;
    const bool restoring = g_engine.runState == kRunStateRestoring;
    if (!restoring) {
        if (!StopBlockForRestart(context, process)) return;
        std::memset(process->scope, 0, sizeof process->scope);
        std::memcpy(process->scope, path, std::strlen(path));
        process->resume = process->bodyStart;
        BlockSetState(process, kBlockStarted);
        if (process->event) host::EventReset(process->event);
    } else if (process->blockThread) {
        return;
    }
    if (!StartBlockThread(process, false)) return;
    if (!SceneCreateProcess(args.statement.c_str(), context->layerId, block->scope, path, process,
                            ArgToInt(Arg(args, 1)), Arg(args, 2), Arg(args, 3))) {
        EndRefusedThread(process);
        return;
    }
    // The statement goes on once the process has parked or stopped at its entry (or ended), so the script can send
    // it requests at once.
    WaitUntilResting(process);
}

}  // namespace hv
