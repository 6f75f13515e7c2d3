// Creators of the node kinds and the attachment records the scene graph owns.
//
// Every creator does all that can fail before it hands the caller's objects to the node: a failed creation deletes
// the new node (and only it), and the objects it was given are still the caller's, untouched.
#include "scene/node_kinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/heap.h"
#include "core/helpers.h"
#include "core/screen.h"
#include "render/mask_glyph.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/match_request.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

namespace {

// The common frame: the lock is held for the whole creation (the process creator gives it up before it resumes the
// process thread).
class Creation {
  public:
    Creation(int32_t layerId, const char* path) : layerId_(layerId) {
        SceneLockTake();
        if (path && path[0]) node_ = CreateNodeByPath(layerId, path);
    }
    ~Creation() { Release(); }
    Creation(const Creation&) = delete;
    Creation& operator=(const Creation&) = delete;

    SceneNode* node() const { return node_; }

    void Record(const char* statement, const char* scope) {
        // The statement is replayed when a save is loaded; one longer than its field is kept cut (the rest of the
        // engine limits argument lists to 511 bytes, so only overlong command words reach the cut).
        if (statement) {
            std::strncpy(node_->statement, statement, sizeof node_->statement - 1);
            node_->statement[sizeof node_->statement - 1] = 0;
        }
        if (scope) CopyBounded(node_->scope, sizeof node_->scope, scope);
    }

    // Empty slots of every kind; a kind sets its own afterwards.
    void DefaultSlots() {
        SceneNode* n = node_;
        n->fadeSlot = n->zoomSlot = n->moveSlot = n->rotateSlot = n->shakeSlot = NodeStateIdle;
        n->maskSlot = n->textSlot = n->drawSlot = n->enterSlot = n->effectUpdate = NodeStateIdle;
    }

    int Fail() {
        DeleteNode(layerId_, node_);
        node_ = nullptr;
        Release();
        return 0;
    }

    int Succeed(bool draws) {
        if (draws && !IsRenderThreadRunning()) InvalidateNode(node_);
        Release();
        return 1;
    }

    void Release() {
        if (held_) {
            held_ = false;
            SceneLockGive();
        }
    }

  private:
    int32_t layerId_;
    SceneNode* node_ = nullptr;
    bool held_ = true;
};

}  // namespace

void NodePlaceSprite(SceneNode* node, Sprite* sprite) {
    sprite->x = node->posX;
    sprite->y = node->posY;
    AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    sprite->clip = &area->rows32;
    sprite->bounds = &area->box;
    if (node->camera && sprite->geometry) {
        sprite->geometry->depth = node->zOrder;
        node->zOrder += node->camera->z;
    }
    CameraView view;
    if (sprite->geometry) {
        SpriteTransformProject(NodeCameraView(node, &view), sprite->geometry, kScreenWidth, kScreenHeight, sprite->x,
                               sprite->y);
    }
}

int AreaRecordFree(AreaRecord** slot) {
    if (!slot || !*slot) return 0;
    HeapFreeSafe((*slot)->geometry);
    HeapFreeSafe(*slot);
    *slot = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Screen buffers

int ScreenBufferFree(ScreenBuffer** slot) {
    if (!slot || !*slot) return 0;
    ScreenBuffer* buffer = *slot;
    if (buffer->sprite && buffer->sprite->destroy) buffer->sprite->destroy(&buffer->sprite);
    HeapFreeSafe(buffer->rows);
    HeapFreeSafe(buffer->pixels);
    HeapFreeSafe(buffer);
    *slot = nullptr;
    return 1;
}

int NodeCreateScreenBuffer(SceneNode* node, Sprite* sprite) {
    auto* buffer = HeapNew64<ScreenBuffer>();
    if (!buffer) return 0;
    buffer->owner = node;
    buffer->size = kScreenBufferBytes;
    buffer->dirty = 1;
    buffer->pixels = static_cast<uint32_t*>(HeapAllocZero64(kScreenBufferBytes));
    buffer->rows = HeapNew64<uint32_t*>(kScreenHeight);
    buffer->destroy = ScreenBufferFree;
    if (!buffer->pixels || !buffer->rows) {
        // The sprite is not the buffer's yet: it stays the caller's.
        ScreenBufferFree(&buffer);
        return 0;
    }
    for (int row = 0; row < kScreenHeight; ++row) buffer->rows[row] = buffer->pixels + row * kScreenWidth;
    NodePlaceSprite(node, sprite);
    buffer->sprite = sprite;
    node->screenBuffer = buffer;
    node->customDrawSlot = RenderSpriteToOffscreen;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Creators

int SceneCreateNode(const char* statement, int32_t layerId, const char* scope, const char* path, NodeKindFill fill,
                    void* args, bool draws) {
    Creation c(layerId, path);
    SceneNode* node = c.node();
    if (!node) return 0;
    c.Record(statement, scope);
    c.DefaultSlots();
    if (fill && !fill(node, args)) return c.Fail();
    return c.Succeed(draws);
}

namespace {

// SceneCreateNode with the kind's part written in place (a lambda over the creator's inputs).
template <typename Fill>
int CreateNode(const char* statement, int32_t layerId, const char* scope, const char* path, bool draws, Fill fill) {
    NodeKindFill call = [](SceneNode* node, void* f) { return (*static_cast<Fill*>(f))(node); };
    return SceneCreateNode(statement, layerId, scope, path, call, &fill, draws);
}

// The position words measure a node by its picture, which the node takes only once it is placed; the caller keeps
// the sprite when the placing fails.
bool PlaceByPicture(const char* x, const char* y, SceneNode* node, Sprite* sprite) {
    node->sprite = sprite;
    const int placed = NodeParsePosition(x, y, node);
    node->sprite = nullptr;
    return placed != 0;
}

// Unless the word is TRUE the children are placed in screen coordinates.
void ApplyInheritWord(SceneNode* node, const char* inherit) {
    if (IsTrueWord(inherit)) return;
    node->inherit = 0;
    node->parentOffsetX = node->parentOffsetY = node->parentOffsetZ = 0;
}

}  // namespace

int SceneCreateName(const char* statement, int32_t layerId, const char* scope, const char* path) {
    return CreateNode(statement, layerId, scope, path, false, [](SceneNode* node) {
        node->shown = 1;
        node->inherit = 0;
        return 1;
    });
}

int SceneCreateImage(const char* statement, int32_t layerId, const char* scope, const char* path, Sprite* sprite,
                     int32_t z, const char* x, const char* y) {
    if (!sprite) return 0;
    return CreateNode(statement, layerId, scope, path, true, [&](SceneNode* node) {
        node->zOrder = z;
        if (!PlaceByPicture(x, y, node, sprite)) return 0;
        sprite->owner = node;
        if (sprite->ownsImage && sprite->image) sprite->image->owner = node;
        node->sprite = sprite;
        if (sprite->image && sprite->image->kind == 0x102) {
            node->posX -= 8;
            node->posY -= 8;
        }
        NodePlaceSprite(node, sprite);
        node->enterSlot = NodeEnterDefault;
        node->requestSlot = SpriteNodeRequest;
        NodeEnterDefault(node);
        return 1;
    });
}

int SceneCreateEffect(const char* statement, int32_t layerId, const char* scope, const char* path, int32_t z,
                      const char* x, const char* y, const char* effect, const char* width, const char* height) {
    return CreateNode(statement, layerId, scope, path, true, [&](SceneNode* node) {
        if (!NodeParsePosition(x, y, node)) return 0;
        node->zOrder = z;
        node->enterSlot = NodeEnterDefault;
        // Started on this node alone: a path that reads as a pattern must not reach its neighbours.
        MatchRequest request{};
        request.layerId = layerId;
        request.effectName = effect;
        request.width = width ? std::atoi(width) : 0;
        request.height = height ? std::atoi(height) : 0;
        if (!ApplyEffect(node, &request)) return 0;
        NodeEnterDefault(node);
        return 1;
    });
}

int SceneLoadImage(const char* statement, int32_t layerId, const char* scope, const char* path, Surface* image) {
    if (!image) return 0;
    return CreateNode(statement, layerId, scope, path, false, [&](SceneNode* node) {
        image->owner = node;
        node->image = image;
        node->shown = 1;
        return 1;
    });
}

int SceneCreateWindow(const char* statement, int32_t layerId, const char* scope, const char* path, int32_t z,
                      const char* x, const char* y, const char* width, const char* height, const char* inherit) {
    return CreateNode(statement, layerId, scope, path, false, [&](SceneNode* node) {
        node->zOrder = z;
        if (!width || !height || !IsNumber(width) || !IsNumber(height)) return 0;
        ApplyInheritWord(node, inherit);
        if (!NodeParsePosition(x, y, node)) return 0;
        auto* area = HeapNew64<AreaRecord>();
        if (!area) return 0;
        area->geometry = HeapNew64<SpriteGeometry>();
        if (!area->geometry) {
            AreaRecordFree(&area);
            return 0;
        }
        area->owner = node;
        area->x = node->posX;
        area->y = node->posY;
        area->width = std::atoi(width);
        area->height = std::atoi(height);
        area->box = AreaRect{area->x, area->y, area->width, area->height};
        QuadInit(area->geometry, area->height, area->width);
        if (node->camera) area->geometry->depth = node->zOrder;
        node->area = area;
        UpdateAreaRect(node);
        return 1;
    });
}

int SceneCreateMaskTexture(const char* statement, int32_t layerId, const char* scope, const char* path, Sprite* sprite,
                           int32_t z, const char* x, const char* y, const char* inherit) {
    if (!sprite) return 0;
    return CreateNode(statement, layerId, scope, path, false, [&](SceneNode* node) {
        ApplyInheritWord(node, inherit);
        if (!PlaceByPicture(x, y, node, sprite)) return 0;
        node->zOrder = z;
        if (!NodeCreateScreenBuffer(node, sprite)) return 0;
        sprite->owner = node;
        node->sprite = sprite;
        node->drawSlot = NodeDrawChild;
        if (!IsRenderThreadRunning()) {
            InvalidateNode(node);
            node->customDrawSlot(node->screenBuffer, node->parent ? node->parent->screenBuffer : nullptr);
        }
        return 1;
    });
}

int SceneCreateCamera(const char* statement, int32_t layerId, const char* scope, const char* path, const char* x,
                      const char* y, const char* z) {
    return CreateNode(statement, layerId, scope, path, false, [&](SceneNode* node) {
        if (!z || !IsNumber(z)) return 0;
        if (!NodeParsePosition(x, y, node)) return 0;
        auto* camera = HeapNew64<CameraRecord>();
        if (!camera) return 0;
        node->zOrder = -1;
        node->inherit = 0;
        node->shown = 1;
        node->posZ = std::atoi(z);
        *camera =
            CameraRecord{node, 0, node->posX, node->posY, node->posZ, node->posX, node->posY, node->posZ, 0, 0, 0};
        node->camera = camera;
        return 1;
    });
}

int SceneCreateSound(const char* statement, int32_t layerId, const char* scope, const char* path,
                     SoundChannel* channel) {
    if (!channel) return 0;
    Creation c(layerId, path);
    SceneNode* node = c.node();
    if (!node) return 0;
    c.Record(statement, scope);
    c.DefaultSlots();
    SetAttachmentOwner(channel, node);
    node->sound = channel;
    node->shown = 1;
    node->requestSlot = MediaNodeRequest;
    return c.Succeed(false);
}

int SceneCreateProcess(const char* statement, int32_t layerId, const char* scope, const char* path, ScriptBlock* block,
                       int32_t z, const char* x, const char* y) {
    if (!block) return 0;
    int made = CreateNode(statement, layerId, scope, path, false, [&](SceneNode* node) {
        if (!NodeParsePosition(x, y, node)) return 0;
        auto* process = HeapNew64<ProcessAttachment>();
        if (!process) return 0;
        node->zOrder = z;
        node->shown = 1;
        *process = ProcessAttachment{node, g_sceneLinks.blockEvent ? g_sceneLinks.blockEvent(block) : nullptr, block,
                                     ProcessNodeFree};
        node->process = process;
        node->requestSlot = ProcessNodeRequest;
        return 1;
    });
    // The block's thread runs once the scene lock is given up.
    if (made && g_sceneLinks.processBlockResume) g_sceneLinks.processBlockResume(block);
    return made;
}

// The process's thread may need the scene lock to finish what it is doing, so the lock is given up entirely while
// this waits for it (a caller must not keep node pointers across a deletion).
int ProcessNodeFree(int32_t, ProcessAttachment** slot) {
    if (!slot || !*slot) return 0;
    ProcessAttachment* process = *slot;
    if (ScriptBlock* block = process->block) {
        host::Lock* sceneLock = g_lockTable.slots[SceneLock].mutex;
        uint32_t generation = Scene().listGeneration;
        int depth = sceneLock ? host::LockReleaseAll(sceneLock) : 0;
        host::Thread* thread = g_sceneLinks.processBlockStop ? g_sceneLinks.processBlockStop(block) : nullptr;
        // A thread deleting its own node cannot be joined: it is as alive as one that did not end in time.
        bool ended = thread && host::ThreadJoin(thread, 1000);
        bool retaken = sceneLock && depth && !EngineQuitting();
        if (retaken) host::LockReacquire(sceneLock, depth);
        if (depth && (!retaken || generation != Scene().listGeneration)) Scene().unlockedChanges++;
        if (ended) {
            if (g_sceneLinks.processBlockThreadEnded) g_sceneLinks.processBlockThreadEnded(block);
        } else if (thread) {
            // Still running the block's text: the thread stays recorded in its block, so that freeing the script context
            // joins it again and keeps the blocks and texts it may touch rather than freeing them under it. The attachment
            // is the node's alone and goes with it.
            std::fprintf(stderr, "scene: the thread of a deleted process node did not end; it stays with its script\n");
        }
    }
    std::memset(static_cast<void*>(process), 0, sizeof(ProcessAttachment));
    HeapFreeSafe(process);
    *slot = nullptr;
    return 1;
}

}  // namespace hv
