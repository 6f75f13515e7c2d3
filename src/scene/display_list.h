// The two flat lists of every scene node (the game's, and the system script's used while the run state is 400) that fix
// the order in which a frame advances and draws nodes: z order, then creation number.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;

struct DisplayListEntry {
    int32_t inUse;
    SceneNode* node;
    DisplayListEntry* prev;  // the list's head for the first entry
    DisplayListEntry* next;
};

struct DisplayList {
    int32_t sorted;               // 1 while the entries are in draw order
    uint32_t creationCounter;     // incremented for every node created while this list is current
    DisplayListEntry* drawStart;  // where the last occlusion pass found drawing may start, or null
    DisplayListEntry head;        // anchor: head.next is the first entry; head.node is null
    DisplayListEntry* last;       // the last entry, or null when the list is empty
};

DisplayList* GameDisplayList();
DisplayList* SystemDisplayList();
// The system script's list in run state 400, else the game's.
DisplayList* CurrentDisplayList();
inline DisplayListEntry* DisplayListFirst(DisplayList* list) { return list->head.next; }

int DisplayListAppend(SceneNode* node);
int DisplayListRemove(SceneNode* node);
DisplayListEntry* DisplayListTopVisible();
void SortDisplayList();
void SortDisplayListByCreation(int gameList);
// The occlusion pass over the current list: the entry drawing starts from, or null when rendering is inactive or the
// list is empty. With clearFlag it narrows nothing for good: the bands the lower nodes may skip are in their cutTop and
// cutBottom, and *clearFlag says whether the target must be cleared first.
DisplayListEntry* DrawListFindStart(int* clearFlag);
// Whether the node is drawn by a frame of the current list: at or above where DrawListFindStart(nullptr) would start,
// or the list has no start. A node outside the list is below any start but the first entry.
bool DrawListAtOrAboveStart(const SceneNode* node);
// The update's walk up the list (from its first entry) names the node it steps. For that node the test above is not
// made again once it found nothing for that node or one below it and the rectangle has only grown since: the nodes
// above have not been stepped meanwhile, and a larger rectangle is covered by no box that did not cover the smaller
// one. A clip holds the rectangle only for some corners, so a test that failed for a clip alone stands while the
// corner stays. (Were a node above changed all the same, the answer would only let the rectangle grow where it need
// not: a frame redrawn wider, never one left stale.) OcclusionWalkEnd forgets it all, before and after the walk.
void OcclusionWalkAt(const SceneNode* node);
void OcclusionWalkEnd();
// Empties both lists with their counters and flags (the scene reset; entries are not freed).
void DisplayListsReset();

}  // namespace hv
