// Memory hints for the frame's walks over a display list. A walk over a thousand nodes spends most of its time
// waiting for each node, its sprite and its span table to come from memory one after the other; a lookahead asks
// for them some nodes early. Hints only: nothing is read through a node after the list has lost an entry, and a list
// sorted since its nodes were noted only makes the hints miss. Scene lock held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

struct DisplayList;
struct DisplayListEntry;
struct SceneNode;

class ListPrefetch {
  public:
    enum Walk { kUpdate, kDraw, kOcclusion };
    // A walk from `first` (an entry of `list`) to the list's end; notes the list's nodes when they are not noted.
    ListPrefetch(DisplayList* list, DisplayListEntry* first, Walk walk);
    // Called before the walk works on `node`, its index-th (0 for `first`).
    void Ahead(size_t index, const SceneNode* node);
    // For the occlusion test's walk down from the list's last entry: true when the noted nodes can be used (the
    // list is noted and has not changed), with index counted from the list's first entry.
    static bool Noted(DisplayList* list, size_t* count);
    static void AheadDown(size_t index);

  private:
    size_t offset_ = 0;  // index of `first` in the noted nodes
    Walk walk_;
    bool usable_ = false;
};

}  // namespace hv
