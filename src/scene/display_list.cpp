// The display lists, their draw order and the occlusion pass.
#include "scene/display_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "core/screen.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/list_prefetch.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

DisplayList* GameDisplayList() { return &Scene().gameList; }
DisplayList* SystemDisplayList() { return &Scene().systemList; }
DisplayList* CurrentDisplayList() { return InSystemScript() ? SystemDisplayList() : GameDisplayList(); }

void DisplayListsReset() {
    for (DisplayList* list : {GameDisplayList(), SystemDisplayList()}) {
        std::memset(static_cast<void*>(list), 0, sizeof(DisplayList));
    }
}

int DisplayListAppend(SceneNode* node) {
    DisplayList* list = CurrentDisplayList();
    auto* entry = HeapNew64<DisplayListEntry>();
    if (!entry) return 0;
    DisplayListEntry* last = list->last ? list->last : &list->head;
    entry->inUse = 1;
    entry->node = node;
    entry->prev = last;
    last->next = entry;
    list->last = entry;
    list->sorted = 0;
    list->drawStart = nullptr;
    Scene().listGeneration++;
    return 1;
}

int DisplayListRemove(SceneNode* node) {
    for (DisplayList* list : {GameDisplayList(), SystemDisplayList()}) {
        for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
            if (e->node != node) continue;
            e->prev->next = e->next;
            if (e->next) e->next->prev = e->prev;
            if (list->last == e) list->last = e->prev == &list->head ? nullptr : e->prev;
            std::memset(static_cast<void*>(e), 0, sizeof(DisplayListEntry));
            HeapFreeSafe(e);
            Scene().listGeneration++;
            // The start of the list that held the node may have been this very entry.
            list->drawStart = nullptr;
            CurrentDisplayList()->drawStart = nullptr;
            return 1;
        }
    }
    return 0;
}

DisplayListEntry* DisplayListTopVisible() {
    DisplayList* list = CurrentDisplayList();
    DisplayListEntry* top = &list->head;
    for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
        if (!e->node->hidden) top = e;
    }
    return top;
}

// Entries keep their places; the nodes are exchanged between them. Creation numbers are unique within a list, so the
// order is total and equals that of the two exchange passes (z order, then creation number).
template <typename Less>
static void SortEntries(DisplayList* list, Less less) {
    static thread_local std::vector<SceneNode*> nodes;
    nodes.clear();
    for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) nodes.push_back(e->node);
    std::stable_sort(nodes.begin(), nodes.end(), less);
    size_t i = 0;
    for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) e->node = nodes[i++];
}

void SortDisplayList() {
    DisplayList* list = CurrentDisplayList();
    if (list->sorted) return;
    DisplayListEntry* first = DisplayListFirst(list);
    if (!first || !first->next) return;
    SortEntries(list, [](const SceneNode* a, const SceneNode* b) {
        if (a->zOrder != b->zOrder) return a->zOrder < b->zOrder;
        return a->creationNo < b->creationNo;
    });
    list->sorted = 1;
    list->drawStart = nullptr;
}

void SortDisplayListByCreation(int gameList) {
    DisplayList* list = gameList ? GameDisplayList() : CurrentDisplayList();
    SortEntries(list, [](const SceneNode* a, const SceneNode* b) { return a->creationNo < b->creationNo; });
    list->sorted = 0;
    CurrentDisplayList()->drawStart = nullptr;
}

namespace {

struct Box {
    int32_t x0, x1, y0, y1;  // x0 <= x1, y0 <= y1
};

// An opaque, unrotated sprite drawn plainly at full opacity: what it covers hides everything below it.
bool OccluderBox(const SceneNode* node, Box* box) {
    const Sprite* sprite = node->sprite;
    // The tests that need only the node and the sprite record come first: most nodes fail one of them.
    if (!sprite || !(sprite->drawMode & 0x100) || !sprite->image || !sprite->geometry) return false;
    if (sprite->opacity != 255 || node->spriteDrawSlot != NodeSpriteDraw || node->screenBuffer) return false;
    if (node->drawSlot == NodeStateIdle || node->drawSlot == NodeStateErase || node->drawSlot == NodeStateHidden) {
        return false;
    }
    if (sprite->image->kind & kSurfaceKindAlphaBit) return false;
    const SpriteGeometry* g = sprite->geometry;
    if (g->screenY[0] != g->screenY[1] && g->screenY[0] != g->screenY[3]) return false;
    box->x0 = std::min<int32_t>(g->screenX[0], g->screenX[1]);
    box->x1 = std::max<int32_t>(g->screenX[0], g->screenX[1]);
    box->y0 = std::min<int32_t>(g->screenY[0], g->screenY[2]);
    box->y1 = std::max<int32_t>(g->screenY[0], g->screenY[2]);
    return true;
}

// The clip of a node's area holds the rectangle (L, T) of extent W x H; a node without an area holds none.
bool ClipContains(const SceneNode* node, int32_t L, int32_t T, int32_t W, int32_t H) {
    const AreaRect* clip = node->area ? &node->area->clip : nullptr;
    return clip && clip->x <= L && clip->y <= T && clip->width >= L + W && clip->height >= T + H;
}

// The box covers the whole rectangle [L, R] x [T, B] and is not a line.
bool CoversWhole(const Box& box, int32_t L, int32_t T, int32_t R, int32_t B) {
    return box.x0 <= L && box.x1 >= R && box.x0 != box.x1 && box.y0 <= T && box.y1 >= B && box.y0 != box.y1;
}

struct OcclusionWalk {
    const SceneNode* node = nullptr;  // the node the update steps
    // A test for that node or one below it found nothing hiding `clear` above it; when `clipped`, only because a
    // clip did not hold that rectangle's corner (which another corner may meet).
    bool found = false;
    bool clipped = false;
    uint32_t generation = 0;
    DirtyRect clear;
};

OcclusionWalk g_occlusionWalk;  // the render thread's, under the scene lock

}  // namespace

void OcclusionWalkAt(const SceneNode* node) { g_occlusionWalk.node = node; }

void OcclusionWalkEnd() { g_occlusionWalk = OcclusionWalk{}; }

bool DrawListAtOrAboveStart(const SceneNode* node) {
    DisplayList* list = CurrentDisplayList();
    DisplayListEntry* first = DisplayListFirst(list);
    if (!Scene().renderingActive || !first) return true;
    // The pass without a clear flag tests every entry against the same rectangle, so the start lies above the node
    // exactly when an entry above it (other than the first) hides the whole rectangle. One walk down from the top.
    const DirtyRect* live = DisplayDirtyRect();
    const int32_t L = live->left, T = live->top, R = live->right, B = live->bottom;
    OcclusionWalk& walk = g_occlusionWalk;
    const bool stepped = node && node == walk.node && !DirtyRectIsEmpty(*live);
    if (stepped && walk.found && walk.generation == Scene().listGeneration && L <= walk.clear.left &&
        T <= walk.clear.top && R >= walk.clear.right && B >= walk.clear.bottom &&
        (!walk.clipped || (L == walk.clear.left && T == walk.clear.top))) {
        return true;
    }
    size_t index = 0;
    bool clipped = false;
    const bool noted = ListPrefetch::Noted(list, &index);
    for (DisplayListEntry* e = list->last; e != &list->head; e = e->prev) {
        if (noted) ListPrefetch::AheadDown(--index);
        if (e->node == node) {
            if (stepped) {
                walk.found = true;
                walk.clipped = clipped;
                walk.generation = Scene().listGeneration;
                walk.clear = *live;
            }
            return true;
        }
        Box box;
        if (OccluderBox(e->node, &box) && CoversWhole(box, L, T, R, B)) {
            if (ClipContains(e->node, L, T, kScreenWidth, kScreenHeight)) return e == first;
            clipped = true;
        }
    }
    return true;
}

DisplayListEntry* DrawListFindStart(int* clearFlag) {
    DisplayList* list = CurrentDisplayList();
    DisplayListEntry* first = DisplayListFirst(list);
    if (!Scene().renderingActive || !first) return nullptr;
    DisplayListEntry* last = list->last;
    // Only the drawing pass (with a clear flag) reads the bands, so only it resets them.
    if (clearFlag) {
        for (DisplayListEntry* e = first; e; e = e->next) {
            e->node->cutTop = 0;
            e->node->cutBottom = 0;
        }
    }
    // A working copy: the bands the lower nodes may skip are recorded in cutTop and cutBottom, and the live rectangle
    // keeps its extent (the draw pass narrows and widens it around the nodes itself).
    const DirtyRect* live = DisplayDirtyRect();
    int32_t L = live->left, T = live->top, R = live->right, B = live->bottom;
    auto extent = [&](int32_t* w, int32_t* h) {
        *w = clearFlag && L != -1 && R != -1 ? R - L : kScreenWidth;
        *h = clearFlag && T != -1 && B != -1 ? B - T : kScreenHeight;
    };
    int32_t W, H;
    extent(&W, &H);
    for (DisplayListEntry* e = last; e != &list->head; e = e->prev) {
        SceneNode* node = e->node;
        Box box;
        if (!OccluderBox(node, &box)) continue;
        const bool clipContains = ClipContains(node, L, T, W, H);
        const bool spansWidth = box.x0 <= L && box.x1 >= R;
        if (CoversWhole(box, L, T, R, B) && clipContains) {
            if (clearFlag) *clearFlag = 0;
            list->drawStart = e;
            return e;
        }
        if (!clearFlag || !clipContains || !spansWidth) continue;
        if (box.y0 <= T && T <= box.y1 && box.y1 <= B) {
            node->cutTop = box.y1 - T;
            T = box.y1;
        } else if (T <= box.y0 && box.y0 <= B && B <= box.y1) {
            node->cutBottom = B - box.y0;
            B = box.y0;
        }
        extent(&W, &H);
    }
    if (clearFlag) *clearFlag = L != -1 && T != -1 && R != -1 && B != -1 ? 1 : 0;
    return first;
}

}  // namespace hv
