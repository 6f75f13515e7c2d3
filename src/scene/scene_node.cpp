// Scene nodes and layers: the tree operations, node teardown and the persistent routine codes.
#include "scene/scene_node.h"

#include <cstring>

#include "core/heap.h"
#include "core/variables.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/animators.h"
#include "scene/display_list.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

// Keeps the layers and their trees of scene nodes: finds nodes by path or alias, creates them,
// tears subtrees down and translates slot routines to stored codes. A new node is linked to its
// parent first, then initialised from it, then put in the display list. Deletion runs the other
// way: the node leaves its siblings, its children are destroyed, other nodes drop what they
// borrowed from it, and then its own attachments and block are freed. AddLayer and RemoveLayer
// take the scene lock themselves; the other functions do not take it in their own bodies.
SceneNode* NodeAlloc() { return HeapNew64<SceneNode>(); }

// Releases the block alone, after clearing it so that no old link or slot stays in the freed
// memory. Attachments are NodeDestroy's work; LinkNewNode may call this directly because a fresh
// node has only borrowed ones.
void NodeFree(SceneNode* node) {
    if (!node) return;
    std::memset(static_cast<void*>(node), 0, sizeof(SceneNode));
    HeapFreeSafe(node);
}

// Adds the bytes as unsigned values, so letters above 127 count alike whatever the sign of char.
// "AB" and "BA" both give 65 + 66 = 131: equal codes are only a hint, and FindSibling still
// compares the names.
uint32_t NodeNameCode(const char* name) {
    uint32_t code = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) code += *p;
    return code;
}

// ---------------------------------------------------------------------------------------------------------------------
// Layers

static void InitLayerRoot(SceneLayer* layer) {
    SceneNode* root = &layer->root;
    // Wiping the root also forgets its child list, so the layer must have no nodes left at this
    // point.
    std::memset(static_cast<void*>(root), 0, sizeof(SceneNode));
    std::memcpy(root->name, "ROOT", 5);
    root->nameCode = NodeNameCode(root->name);
    // Nodes created below the root take this area over in InitNode, level by level.
    root->area = &Scene().screenArea;
    root->layerId = layer->layerId;
    // The screen's record names the static layer's root, which is never freed, as its owner: no node can ever pass for
    // the owner of the screen area and free it.
    Scene().screenArea.owner = &Scene().firstLayer.root;
}

SceneLayer* FindLayer(int32_t layerId) {
    // The static layer carries -1 while it is unused; without this test a search for -1 would
    // return it as a real layer.
    if (layerId == -1) return nullptr;
    for (SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) {
        if (layer->layerId == layerId) return layer;
    }
    return nullptr;
}

int AddLayer(int32_t layerId) {
    if (layerId == -1) return 0;
    SceneLockScope lock(SceneLock);
    SceneLayer* first = &Scene().firstLayer;
    SceneLayer* layer = nullptr;
    // The static layer is free when its id is -1, as at the end of RemoveLayer, and is used before
    // a heap layer is made.
    if (first->layerId == -1) {
        // Reusing the static layer keeps its links: heap layers after it stay listed.
        layer = first;
    } else {
        SceneLayer* last = first;
        while (last->next) last = last->next;
        layer = HeapNew64<SceneLayer>();
        if (!layer) return 0;
        layer->prev = last;
        // The layer is reachable from here on although its id and root are set only below; the
        // scene lock covers that gap.
        last->next = layer;
    }
    layer->nodeCount = 0;
    layer->layerId = layerId;
    InitLayerRoot(layer);
    return 1;
}

int RemoveLayer(int32_t layerId) {
    if (layerId == -1) return 0;
    SceneLayer* layer = nullptr;
    {
        SceneLockScope lock(SceneLock);
        layer = FindLayer(layerId);
        if (!layer) return 0;
        // DeleteNode refuses a locked node, so the marks on the top level are taken off first.
        // Deeper nodes need no such pass, because DestroySubtree takes children without looking at
        // their mark.
        for (SceneNode* node = layer->root.firstChild; node; node = node->next) node->locked = 0;
    }
    // As the Delete command with "*": takes the scene lock itself (a process node may give it up while it waits).
    SceneDelete("*", layerId);
    SceneLockScope lock(SceneLock);
    // The lock was free between the two scopes, so the earlier pointer may be stale and the layer
    // is looked up again. A layer that has gone meanwhile counts as removed.
    layer = FindLayer(layerId);
    if (!layer) return 1;
    // The static layer is no heap block and heads the list, so it is only marked unused; its next
    // link keeps the heap layers reachable.
    if (layer == &Scene().firstLayer) {
        layer->layerId = -1;
        return 1;
    }
    if (layer->prev) layer->prev->next = layer->next;
    if (layer->next) layer->next->prev = layer->prev;
    std::memset(static_cast<void*>(layer), 0, sizeof(SceneLayer));
    HeapFreeSafe(layer);
    return 1;
}

SceneNode* LayerRoot(int32_t layerId) {
    SceneLayer* layer = FindLayer(layerId);
    return layer ? &layer->root : nullptr;
}

// Null stands both for an unknown layer and for a layer without nodes.
SceneNode* LayerFirstNode(int32_t layerId) {
    SceneLayer* layer = FindLayer(layerId);
    return layer ? layer->root.firstChild : nullptr;
}

// Replaces only the head pointer: the node's own parent and sibling links stay as the caller set
// them. Null is refused, so this cannot empty a layer.
int SetLayerFirstNode(int32_t layerId, SceneNode* node) {
    SceneLayer* layer = FindLayer(layerId);
    if (!layer || !node) return 0;
    layer->root.firstChild = node;
    return 1;
}

// A root is the embedded node of a layer: named "ROOT" and without parent (a script's node always has one).
int IsRootNode(const SceneNode* node) {
    return node && !node->parent && std::strncmp(node->name, "ROOT", 4) == 0 ? 1 : 0;
}

int32_t NodeRootId(const SceneNode* node) {
    if (!node) return -1;
    while (node->parent) node = node->parent;
    // The topmost node is matched by address against each layer's embedded root, not by its
    // layerId field. That lets InitNode ask for a node whose layerId is still unset; a tree that
    // hangs on no layer gives -1.
    for (SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) {
        if (&layer->root == node) return layer->layerId;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Finding

SceneNode* FindSibling(SceneNode* first, const char* level) {
    if (!level) return nullptr;
    // What stands before the star is a prefix and what follows it is ignored: "but*x" finds
    // "button1", and "*" alone finds the first sibling. Only the first match is returned.
    const char* star = std::strchr(level, '*');
    size_t n = star ? static_cast<size_t>(star - level) : std::strlen(level);
    if (star) {
        for (SceneNode* node = first; node; node = node->next) {
            if (StartsWith(node->name, level, n)) return node;
        }
        return nullptr;
    }
    // The name's byte sum rules out nearly every other sibling before a byte of its name is read.
    const uint32_t code = NodeNameCode(level);
    for (SceneNode* node = first; node; node = node->next) {
        // A freshly linked node has an empty name and code 0 until CreateNodeByPath names it; the
        // name[0] test keeps an empty level from matching it.
        if (node->nameCode == code && node->name[0] && std::strlen(node->name) == n &&
            std::memcmp(node->name, level, n) == 0) {
            return node;
        }
    }
    return nullptr;
}

// Walks one level per path part: for "a/b" it looks for a among the siblings from `first`, then
// for b among a's children. With a star in a part, only the first match is followed; there is no
// way back to a later sibling.
SceneNode* FindNodeByPath(SceneNode* first, const char* path) {
    if (!first || !path || !path[0]) return nullptr;
    SceneNode* level = first;
    const char* p = path;
    for (;;) {
        // An alias is looked up in the whole current display list, so the levels walked before it
        // no longer matter: "a/@b" gives the same node as "@b" once a is found and has children.
        if (*p == '@') return FindNodeByAlias(p + 1);
        const char* end = std::strchr(p, '/');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // No node can bear so long a name, and the test also bounds the copy into the local
        // buffer.
        if (n >= kNodeNameSize) return nullptr;
        char name[kNodeNameSize];
        std::memcpy(name, p, n);
        name[n] = 0;
        SceneNode* node = FindSibling(level, name);
        if (!node) return nullptr;
        // A trailing slash is accepted: "a/b/" finds the same node as "a/b".
        if (!end || end[1] == 0) return node;
        level = node->firstChild;
        if (!level) return nullptr;
        p = end + 1;
    }
}

// Takes the text after the '@' in one of three forms, tested in this order: a prefix with a star,
// an alias followed by a path below it, or a whole alias that may come from a variable. Only nodes
// of the current display list are seen.
SceneNode* FindNodeByAlias(const char* text) {
    if (!text) return nullptr;
    DisplayList* list = CurrentDisplayList();
    if (const char* star = std::strchr(text, '*')) {
        size_t n = static_cast<size_t>(star - text);
        for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
            // Nodes without an alias are passed over; otherwise a lone "*" would match the first
            // of them.
            if (e->node->alias[0] && StartsWith(e->node->alias, text, n)) return e->node;
        }
        return nullptr;
    }
    if (const char* slash = std::strchr(text, '/')) {
        size_t n = static_cast<size_t>(slash - text);
        for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
            if (n && std::strlen(e->node->alias) == n && std::memcmp(e->node->alias, text, n) == 0) {
                // The first node with this alias decides: if the rest of the path is not found
                // below it, the answer is null and no later entry is tried.
                return FindNodeByPath(e->node->firstChild, slash + 1);
            }
        }
        return nullptr;
    }
    if (text[0] == '$' || text[0] == '#') {
        // An unknown variable leaves the text as it is, to be compared as a literal alias. The
        // star and slash tests are already past, so such signs in a variable's value have no
        // special meaning.
        if (const VariableSlot* slot = VarFind(text)) text = slot->text;
    }
    // An empty text would equal the alias of every node that has none.
    if (!text[0]) return nullptr;
    for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
        if (std::strcmp(e->node->alias, text) == 0) return e->node;
    }
    return nullptr;
}

int NodeFullPath(const SceneNode* node, char* buffer, size_t size) {
    if (!node || !buffer || size == 0) return 0;
    // The buffer is cleared first, so a refused call leaves an empty string behind.
    std::memset(buffer, 0, size);
    if (std::strcmp(node->name, "ROOT") == 0 && !node->parent) return 0;
    // Collected innermost first, then written outermost first.
    const SceneNode* chain[kNodeNameSize];
    int count = 0;
    size_t length = 0;
    for (const SceneNode* n = node; n && !IsRootNode(n); n = n->parent) {
        // Each level after the innermost adds one for its slash: for "a/bc" the sum is 2 for bc,
        // then 1 + 1 for a, which makes 4.
        length += std::strlen(n->name) + (count ? 1 : 0);
        if (length >= kNodeNameSize || count == kNodeNameSize) return 0;
        chain[count++] = n;
    }
    // Equality is refused too, since the terminating NUL needs a byte of its own.
    if (length >= size) return 0;
    char* out = buffer;
    for (int i = count - 1; i >= 0; --i) {
        size_t n = std::strlen(chain[i]->name);
        std::memcpy(out, chain[i]->name, n);
        out += n;
        // Index 0 is the node itself, which gets no slash after it.
        if (i) *out++ = '/';
    }
    *out = 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Creating

void InitNode(SceneNode* node) {
    // The parent link must be set before this call, because the layer is found by climbing it.
    if (SceneLayer* layer = FindLayer(NodeRootId(node))) layer->nodeCount++;
    node->glyphIds = nullptr;
    node->image = nullptr;
    node->textWindow = nullptr;
    node->sprite = nullptr;
    node->screenBuffer = nullptr;
    node->sound = nullptr;
    node->movie = nullptr;
    node->process = nullptr;
    node->camera = nullptr;
    node->scrollbar = nullptr;
    node->customDrawSlot = nullptr;
    node->effectState = nullptr;
    // Idle slots hold a real routine that returns kNodeIdle, not null.
    node->fadeSlot = node->zoomSlot = node->moveSlot = node->rotateSlot = node->shakeSlot = NodeStateIdle;
    node->maskSlot = node->movieSlot = node->textSlot = node->drawSlot = node->effectUpdate = NodeStateIdle;
    node->spriteDrawSlot = NodeSpriteDraw;
    node->requestSlot = NodeRequestCommon;
    node->zOrder = 0;
    node->buttonState = 0;
    node->lastUpdate = host::NowMs();
    DisplayList* list = CurrentDisplayList();
    // The counter belongs to the current display list, so the numbers rise in the order of
    // creation within it.
    node->creationNo = ++list->creationCounter;
    node->buttonActive = node->choice = node->disused = node->locked = 0;
    node->hidden = node->shown = node->active = 0;
    node->inherit = 1;
    node->saveable = 1;
    SceneNode* parent = node->parent;
    // The parent's own inherit flag decides whether its position is passed on; the new node's
    // flag, set just above, matters only for its later children.
    if (parent && parent->inherit) {
        node->posX = parent->posX;
        node->posY = parent->posY;
        node->posZ = parent->posZ;
    } else {
        node->posX = node->posY = node->posZ = 0;
        node->parentOffsetX = node->parentOffsetY = node->parentOffsetZ = 0;
    }
    if (parent) {
        // These three are borrowed: the records keep their owner, and NodeDropReferencesTo clears
        // the pointers when that owner dies.
        node->screenBuffer = parent->screenBuffer;
        node->area = parent->area;
        node->camera = parent->camera;
    }
    node->statement[0] = 0;
    node->focusUp = node->focusDown = node->focusLeft = node->focusRight = nullptr;
    node->trail.on = 0;
    std::memset(node->alias, 0, sizeof node->alias);
    std::memset(node->effectName, 0, sizeof node->effectName);
}

// Links a fresh node after `prev` (or as the first child of `parent`), initialises it and lists it; on a failed
// listing it is unlinked and freed again.
static SceneNode* LinkNewNode(SceneNode* parent, SceneNode* prev) {
    SceneNode* node = NodeAlloc();
    if (!node) return nullptr;
    // Both links are set before InitNode, which reads the parent for the layer, the position and
    // the borrowed records.
    node->parent = parent;
    node->prev = prev;
    if (prev) {
        prev->next = node;
    } else if (parent) {
        parent->firstChild = node;
    }
    InitNode(node);
    if (!DisplayListAppend(node)) {
        // The node was added at the end of its list, so a null link in its place restores the list
        // as it was.
        if (prev) {
            prev->next = nullptr;
        } else if (parent) {
            parent->firstChild = nullptr;
        }
        NodeFree(node);
        return nullptr;
    }
    return node;
}

SceneNode* AppendSiblingNode(SceneNode* node) {
    if (!node) return nullptr;
    while (node->next) node = node->next;
    return LinkNewNode(node->parent, node);
}

SceneNode* AppendChildNode(SceneNode* parent) {
    if (!parent) return nullptr;
    // The sibling route walks to the last child, so children keep their order of creation.
    if (parent->firstChild) return AppendSiblingNode(parent->firstChild);
    return LinkNewNode(parent, nullptr);
}

SceneNode* CreateNodeByPath(int32_t layerId, const char* path) {
    if (layerId == -1 || !path) return nullptr;
    SceneLayer* layer = FindLayer(layerId);
    if (!layer) return nullptr;
    // Every check that can refuse the path runs before the old node of the same path is deleted.
    const char* slash = std::strrchr(path, '/');
    // "a/b/c" splits into the name "c" and the parent path "a/b"; a path without a slash goes
    // directly under the root.
    const char* name = slash ? slash + 1 : path;
    if (!name[0] || std::strlen(name) >= kNodeNameSize) return nullptr;
    char parentPath[kNodeNameSize] = {};
    if (slash) {
        // A path such as "/a" has an empty parent part and is refused.
        if (slash == path) return nullptr;
        size_t n = static_cast<size_t>(slash - path);
        if (n >= kNodeNameSize) return nullptr;
        std::memcpy(parentPath, path, n);
        parentPath[n] = 0;
    }
    if (SceneNode* old = FindNodeByPath(layer->root.firstChild, path)) {
        // A locked node cannot be replaced: DeleteNode refuses it, and the creation fails with the
        // old node still in place.
        if (!DeleteNode(layerId, old)) return nullptr;
        // The deletion of a process node gives the lock up, and its thread may have removed the layer.
        layer = FindLayer(layerId);
        if (!layer) return nullptr;
    }
    SceneNode* parent = &layer->root;
    if (slash) {
        // The parent is looked up only after the deletion, which may have changed the tree. The
        // alias case is called directly because FindNodeByPath gives up at once when the layer has
        // no first node. A missing parent is not created.
        parent =
            parentPath[0] == '@' ? FindNodeByAlias(parentPath + 1) : FindNodeByPath(layer->root.firstChild, parentPath);
        if (!parent) return nullptr;
    }
    SceneNode* node = AppendChildNode(parent);
    if (!node) return nullptr;
    // The length was checked above, so the name fits with its NUL. The node is already linked and
    // listed, but no search by name matches it until its code is set below.
    std::memcpy(node->name, name, std::strlen(name) + 1);
    // An alias may lead to a parent in another layer, so the node takes its parent's layer rather
    // than the one asked for.
    node->layerId = parent == &layer->root ? layerId : parent->layerId;
    node->nameCode = NodeNameCode(node->name);
    return node;
}

// ---------------------------------------------------------------------------------------------------------------------
// Deleting

namespace {

// Takes the node out of its sibling list and closes the gap, moving the parent's head if it was
// first. The parent link stays, so the layer can still be found from the node while it is torn
// down.
void Unlink(SceneNode* node) {
    if (node->prev) {
        node->prev->next = node->next;
    } else if (node->parent && node->parent->firstChild == node) {
        node->parent->firstChild = node->next;
    }
    if (node->next) node->next->prev = node->prev;
    node->prev = node->next = nullptr;
}

// Destroying a process node gives the scene lock up while its thread ends, and that thread may change the tree. So
// the node is already out of its siblings' list, it is marked locked (no other deletion takes it, even by alias), and
// its children are taken one at a time from its own list, never from a saved next link.
void DestroySubtree(SceneNode* node) {
    node->locked = 1;
    while (SceneNode* child = node->firstChild) {
        Unlink(child);
        DestroySubtree(child);
    }
    // The node goes last, because its children may still borrow its screen buffer, area or camera.
    NodeDestroy(node);
}

}  // namespace

int DeleteNode(int32_t layerId, SceneNode* node) {
    if (layerId == -1 || !node || node->locked) return 0;
    // A root is part of its layer and cannot be freed, so deleting it means emptying it; this
    // counts as done even when there was nothing to delete.
    if (IsRootNode(node)) {
        DeleteChildNodes(node->firstChild);
        return 1;
    }
    Unlink(node);
    DestroySubtree(node);
    return 1;
}

void DeleteChildNodes(SceneNode* first) {
    if (!first) return;
    SceneNode* parent = first->parent;
    if (!parent || parent->firstChild != first) {
        // Not a whole child list (no caller hands one): the nodes from `first` on.
        while (first) {
            SceneNode* next = first->next;
            Unlink(first);
            DestroySubtree(first);
            first = next;
        }
        return;
    }
    // The head is read afresh in each round, since destroying a child may let another thread
    // change this list.
    while (SceneNode* child = parent->firstChild) {
        Unlink(child);
        DestroySubtree(child);
    }
}

// Every node of both lists lets go of what the dying node owns: a node of either list may borrow from it.
void NodeDetachAll(SceneNode* node) {
    DisplayList* lists[2] = {GameDisplayList(), SystemDisplayList()};
    for (DisplayList* list : lists) {
        for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
            // The dying node itself is skipped: its own attachments must stay in place for
            // NodeDestroy to free.
            if (e->node && e->node != node) NodeDropReferencesTo(e->node, node);
        }
    }
    if (Scene().focusedButton == node) Scene().focusedButton = nullptr;
}

// Clears each pointer of the holder whose record belongs to the dying node. The records must still
// exist here, as their owner field is read. Losing one makes the holder unfit for saving.
void NodeDropReferencesTo(SceneNode* holder, SceneNode* dying) {
    // Worked on as a copy that can only fall to 0, and written back at the end.
    int saveable = holder->saveable;
    auto drop = [&](auto*& pointer) {
        pointer = nullptr;
        saveable = 0;
    };
    if (holder->screenBuffer && holder->screenBuffer->owner == dying) drop(holder->screenBuffer);
    if (holder->image && holder->image->owner == dying) drop(holder->image);
    if (holder->textWindow && AttachmentOwner(holder->textWindow) == dying) drop(holder->textWindow);
    if (holder->area && holder->area->owner == dying) drop(holder->area);
    if (holder->camera && holder->camera->owner == dying) drop(holder->camera);
    if (holder->sound && AttachmentOwner(holder->sound) == dying) drop(holder->sound);
    if (holder->process && holder->process->owner == dying) drop(holder->process);
    // Here the holder's own sprite shows an image of the dying node, so the whole sprite has to
    // go, by the route of whatever it belongs to: screen buffer, scrollbar or the sprite's own
    // destroy routine.
    if (holder->sprite && holder->sprite->image && holder->sprite->image->owner == dying) {
        if (holder->screenBuffer && holder->screenBuffer->owner == holder) {
            // Further nodes may borrow the holder's screen buffer, so they let go of it before it
            // is freed.
            NodeDetachAll(holder);
            ScreenBufferFree(&holder->screenBuffer);
        } else if (holder->scrollbar) {
            ScrollbarFree(&holder->scrollbar);
            holder->scrollbar = nullptr;
        } else if (holder->sprite->destroy) {
            holder->sprite->destroy(&holder->sprite);
        }
        holder->sprite = nullptr;
        // The enter and draw slots are made idle because the sprite they may work on is gone.
        holder->enterSlot = NodeStateIdle;
        holder->drawSlot = NodeStateIdle;
        saveable = 0;
    }
    // Focus neighbours are plain links: a dead neighbour is no neighbour (they do not count for saving).
    if (holder->focusUp == dying) holder->focusUp = nullptr;
    if (holder->focusDown == dying) holder->focusDown = nullptr;
    if (holder->focusLeft == dying) holder->focusLeft = nullptr;
    if (holder->focusRight == dying) holder->focusRight = nullptr;
    holder->saveable = saveable;
}

void NodeDestroy(SceneNode* node) {
    if (!node) return;
    // This comes before any attachment is freed: afterwards the owner fields could no longer be
    // read, and other nodes would point to freed records.
    NodeDetachAll(node);
    // Done while the node still has its sprite and area.
    InvalidateNode(node);
    if (node->screenBuffer && node->screenBuffer->owner == node) {
        ScreenBufferFree(&node->screenBuffer);
        node->sprite = nullptr;  // the buffer's sprite went with it
    }
    if (node->glyphIds) {
        // The id list ends with a zero. Without a glyph cache no id is handed out, but the list
        // itself is still freed.
        for (uint32_t* id = node->glyphIds; *id && g_sceneLinks.glyphCacheRemove; ++id) {
            g_sceneLinks.glyphCacheRemove(static_cast<int32_t>(*id));
        }
        HeapFreeSafe(node->glyphIds);
        node->glyphIds = nullptr;
    }
    if (node->scrollbar) {
        ScrollbarFree(&node->scrollbar);
        node->scrollbar = nullptr;
        node->sprite = nullptr;  // the thumb sprite went with it
    }
    // Here and below the owner test tells the node's own records from borrowed ones; a borrowed
    // record is left to the node that owns it.
    if (node->image && node->image->owner == node && node->image->destroy) node->image->destroy(&node->image);
    if (node->sprite && node->sprite->owner == node && node->sprite->destroy) node->sprite->destroy(&node->sprite);
    if (node->textWindow && AttachmentOwner(node->textWindow) == node && g_sceneLinks.textLayoutDestroy) {
        g_sceneLinks.textLayoutDestroy(&node->textWindow);
        // Clearing this makes the sound step further down pass the node by once its text window
        // has been destroyed.
        node->sound = nullptr;
    }
    if (node->area && node->area->owner == node) AreaRecordFree(&node->area);
    if (node->camera && node->camera->owner == node) {
        HeapFreeSafe(node->camera);
        node->camera = nullptr;
    }
    if (node->sound && AttachmentOwner(node->sound) == node && g_sceneLinks.soundChannelDestroy) {
        g_sceneLinks.soundChannelDestroy(&node->sound);
    }
    // This step may give the scene lock up while the process's thread ends; DestroySubtree has
    // locked and unlinked the node beforehand for that reason.
    if (node->process && node->process->owner == node && node->process->free) {
        node->process->free(node->layerId, &node->process);
    }
    if (node->movie && AttachmentOwner(node->movie) == node && g_sceneLinks.movieObjRelease) {
        g_sceneLinks.movieObjRelease(&node->movie);
    }
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    // The link is tested for null first, since a null draw slot would otherwise compare equal to a
    // link that is not filled.
    if (g_sceneLinks.backlogNodeDraw && node->drawSlot == g_sceneLinks.backlogNodeDraw &&
        g_sceneLinks.backlogDetachView) {
        g_sceneLinks.backlogDetachView();
    }
    NodeResetAnimators(node);
    // The entry leaves the display list before the block is freed, so that no walk over the list
    // meets a freed node.
    DisplayListRemove(node);
    NodeFree(node);
}

// ---------------------------------------------------------------------------------------------------------------------
// Fixed state routines and persistent codes

int NodeStateIdle(SceneNode*) { return kNodeIdle; }

// Like the two routines below, it draws nothing: it marks the node as shown and reports its state
// through the result. NodeStateIdle leaves the mark alone.
int NodeStateErase(SceneNode* node) {
    node->shown = 1;
    return kNodeErased;
}

int NodeStateHidden(SceneNode* node) {
    node->shown = 1;
    return kNodeHidden;
}

int NodeStateTextDone(SceneNode* node) {
    node->shown = 1;
    return kNodeTextFinished;
}

namespace {
// Pairs a slot routine with a fixed number, because a function's address cannot be relied on from
// one run to the next.
struct RoutineCode {
    uint32_t code;
    NodeRoutine routine;
};
// Searched in both directions, so a routine and its code must each appear once; with a duplicate,
// only the first entry would be found.
const RoutineCode kRoutineCodes[] = {
    {kCodeNodeStateIdle, NodeStateIdle},
    {kCodeNodeStateErase, NodeStateErase},
    {kCodeNodeStateHidden, NodeStateHidden},
    {kCodeNodeStateTextDone, NodeStateTextDone},
    {kCodeNodeDrawSprite, NodeDrawSprite},
    {kCodeNodeDrawChild, NodeDrawChild},
    {kCodeMoveStep, MoveStep},
    {kCodeFadeStep, FadeStep},
    {kCodeZoomStep, ZoomStep},
    {kCodeRotateStep, RotateStep},
    {kCodeShakeStep, ShakeStep},
    {kCodeMaskTransitionStep, MaskTransitionStep},
    {kCodeNodeEnterDefault, NodeEnterDefault},
};
}  // namespace

uint32_t NodeCallbackToCode(NodeRoutine routine) {
    // Null has to be answered first: a link that is not filled is null too and would otherwise
    // give its code.
    if (!routine) return 0;
    // The two linked routines are known only once the links are filled, so they are compared here
    // and not kept in the constant table.
    if (routine == g_sceneLinks.nodeTextUpdate) return kCodeNodeTextUpdate;
    if (routine == g_sceneLinks.movieFrameUpdate) return kCodeMovieFrameUpdate;
    for (const RoutineCode& entry : kRoutineCodes) {
        if (entry.routine == routine) return entry.code;
    }
    // A routine without a code gives 0, the same answer as an empty slot.
    return 0;
}

NodeRoutine NodeCodeToCallback(uint32_t code) {
    // While the link is not filled this gives null, just as for an unknown code, so the caller
    // must be ready for null.
    if (code == kCodeNodeTextUpdate) return g_sceneLinks.nodeTextUpdate;
    if (code == kCodeMovieFrameUpdate) return g_sceneLinks.movieFrameUpdate;
    for (const RoutineCode& entry : kRoutineCodes) {
        if (entry.code == code) return entry.routine;
    }
    return nullptr;
}

}  // namespace hv

namespace hv {

void NodeResetAnimators(SceneNode* node) {
    HeapFreeSafe(node->trail.copies);
    // Cleared at once, so that a second reset does not free the same copies again.
    node->trail.copies = nullptr;
    // Runs the six animators' reset routines in this order and ignores their results, so one that
    // refuses does not stop the rest.
    for (int (*reset)(SceneNode*) : {FadeReset, MoveReset, ZoomReset, RotateReset, ShakeReset, MaskTransitionReset}) {
        reset(node);
    }
}

}  // namespace hv
