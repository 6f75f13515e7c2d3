#include "scene/list_prefetch.h"

#include <cstddef>
#include <vector>

#include "render/sprite.h"
#include "scene/animators.h"
#include "scene/display_list.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"

namespace hv {

namespace {

constexpr size_t kLine = 64;

void PrefetchBytes(const void* begin, size_t size) {
    const auto* p = static_cast<const char*>(begin);
    for (size_t at = 0; at < size; at += kLine) __builtin_prefetch(p + at);
    __builtin_prefetch(p + size - 1);
}

// The parts of a node the frame's routines read: flags and positions through the animation blocks, and the
// trail, the object pointers and the slots to the end.
void PrefetchNode(const SceneNode* node) {
    const auto* p = reinterpret_cast<const char*>(node);
    PrefetchBytes(p + offsetof(SceneNode, hidden), offsetof(SceneNode, transition) - offsetof(SceneNode, hidden));
    PrefetchBytes(p + offsetof(SceneNode, transition), kLine);
    PrefetchBytes(p + offsetof(SceneNode, trail), sizeof(SceneNode) - offsetof(SceneNode, trail));
}

// The list's nodes in list order as last noted; valid while the list has the same entries (the generation counts
// every insertion and removal) and no walk has met another node at a noted place.
struct Noting {
    DisplayList* list = nullptr;
    uint32_t generation = 0;
    bool valid = false;
    std::vector<SceneNode*> nodes;
};

Noting& Notes() {
    static Noting notes;
    return notes;
}

bool NotesHold(const Noting& notes, DisplayList* list) {
    return notes.valid && notes.list == list && notes.generation == Scene().listGeneration;
}

}  // namespace

ListPrefetch::ListPrefetch(DisplayList* list, DisplayListEntry* first, Walk walk) : walk_(walk) {
    Noting& notes = Notes();
    if (!NotesHold(notes, list)) {
        notes.nodes.clear();
        for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) notes.nodes.push_back(e->node);
        notes.list = list;
        notes.generation = Scene().listGeneration;
        notes.valid = true;
    }
    if (!first) return;
    // The walk's first node: the list's first, or (after an occlusion start) found among the noted ones.
    size_t at = 0;
    if (first != DisplayListFirst(list)) {
        while (at < notes.nodes.size() && notes.nodes[at] != first->node) ++at;
    }
    offset_ = at;
    usable_ = true;
}

// Four steps, each one node nearer and each reading only what the step before asked for: the node, its sprite
// record (and its eased tables), the geometry's header (its row range with it) and the image record (and the tables'
// entries), then a draw's span rows and image pixels (an update's move path point).
void ListPrefetch::Ahead(size_t index, const SceneNode* node) {
    Noting& notes = Notes();
    if (!usable_ || notes.generation != Scene().listGeneration || !notes.valid) return;
    const size_t i = offset_ + index, n = notes.nodes.size();
    if (i >= n || notes.nodes[i] != node) {
        notes.valid = false;  // sorted since: noted again by the next walk
        return;
    }
    const std::vector<SceneNode*>& nodes = notes.nodes;
    const bool update = walk_ == kUpdate;
    // A draw takes each step one node further ahead: drawing a sprite is short next to its rows' way from memory.
    const size_t d = update ? 0 : 1;
    if (i + 4 + d < n) PrefetchNode(nodes[i + 4 + d]);
    if (i + 3 + d < n) {
        if (const Sprite* s = nodes[i + 3 + d]->sprite) PrefetchBytes(s, sizeof(Sprite));
        if (update) AnimatorsPrefetch(nodes[i + 3], 0);
    }
    if (i + 2 + d < n) {
        if (update) AnimatorsPrefetch(nodes[i + 2], 1);
        if (const Sprite* s = nodes[i + 2 + d]->sprite) {
            if (const SpriteGeometry* g = s->geometry) PrefetchBytes(g, offsetof(SpriteGeometry, spans));
            if (!update && s->image) PrefetchBytes(s->image, 64);
            if (!update && s->clip) __builtin_prefetch(s->clip);
        }
    }
    if (i + 1 + d < n) {
        if (update) AnimatorsPrefetch(nodes[i + 1], 2);
        // An update leaves the span rows to be built after the walk: only a draw reads them here.
        if (!update) SpritePrefetchDraw(nodes[i + 1 + d]->sprite);
    }
}

bool ListPrefetch::Noted(DisplayList* list, size_t* count) {
    const Noting& notes = Notes();
    if (!NotesHold(notes, list)) return false;
    *count = notes.nodes.size();
    return true;
}

// The occlusion test reads a node's sprite pointer and slots and the sprite record: the nodes far ahead, their
// sprites nearer (a step of that walk is short).
void ListPrefetch::AheadDown(size_t index) {
    const std::vector<SceneNode*>& nodes = Notes().nodes;
    if (index >= 16 && index - 16 < nodes.size()) {
        const auto* p = reinterpret_cast<const char*>(nodes[index - 16]);
        PrefetchBytes(p + offsetof(SceneNode, area), offsetof(SceneNode, effectName) - offsetof(SceneNode, area));
    }
    if (index >= 8 && index - 8 < nodes.size()) {
        if (const Sprite* s = nodes[index - 8]->sprite) PrefetchBytes(s, sizeof(Sprite));
    }
}

}  // namespace hv
