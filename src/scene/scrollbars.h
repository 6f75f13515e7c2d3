// Scrollbars: a thumb sprite that slides along a straight track of points. The position is an index into the track,
// 0 .. lastIndex; the script reads it as currentIndex / lastIndex. Request words, keys and the wheel step it through
// the record's step routines, the mouse moves it through the drag routine, and a backlog view can take the routines
// over (ApplyScrollbarBinding), so the same inputs scroll the backlog.
//
// Every routine here expects the scene lock held by the caller.
//
// For code that drives a scrollbar of its own (the backlog view):
// - ScrollbarMoveTo(record, index) puts the thumb on a track point and redraws where it was and where it is now;
// - ScrollbarValueOf(record) reads the position as a fraction;
// - ScrollbarDragIndex(record, x, y) maps a mouse position on the track to the index a drag there gives;
// - the step routines may be replaced in the record; the defaults below stay callable by name.
#pragma once

#include <cstdint>

#include "core/helpers.h"

namespace hv {

struct SceneNode;
struct Sprite;
struct ScrollbarRecord;

inline constexpr int32_t kScrollbarHorizontal = 0x1001;
inline constexpr int32_t kScrollbarVertical = 0x1002;
inline constexpr int kScrollbarTrackPoints = 16000;
inline constexpr int32_t kScrollbarFreePoint = -32768;  // x and y of a track point beyond the track; drag anchors

// A step: 1 when it moved the thumb (or acted), 0 when it did nothing (inactive, or already at its end).
using ScrollbarStep = int (*)(ScrollbarRecord* record);
// The drag: (record, the left button's pressed flag) -> 1 when the thumb was placed by the mouse, else 0.
using ScrollbarDragRoutine = int (*)(ScrollbarRecord* record, int32_t pressed);

struct ScrollbarRecord {
    int32_t style;   // kScrollbarHorizontal or kScrollbarVertical
    int32_t active;  // set by the request words, the keys and a click on the track; steps do nothing while 0
    int32_t dragging;
    int32_t dragAnchorX, dragAnchorY;  // kScrollbarFreePoint
    uint32_t lastIndex;                // the position runs from 0 to it
    uint32_t currentIndex;
    int32_t minX, minY, maxX, maxY;  // track bounds
    Point3* track;                   // kScrollbarTrackPoints points; free ones have x and y kScrollbarFreePoint
    Sprite* thumb;                   // the node's sprite, owned by the record
    // In this order: one step back, one step forward, page back, page forward, to the end, to the start.
    ScrollbarStep stepBack;
    ScrollbarStep stepForward;
    ScrollbarStep pageBack;
    ScrollbarStep pageForward;
    ScrollbarStep toEnd;
    ScrollbarStep toStart;
    ScrollbarDragRoutine drag;
    int (*free)(ScrollbarRecord** slot);  // ScrollbarFree
};

// The default routines. The names follow the index: "down" is towards index 0 (back), "up" towards the last.
// A page is 5 % of the last index (single-precision 0.05, truncated).
int ScrollbarStepDown(ScrollbarRecord* record);  // index - 1
int ScrollbarStepUp(ScrollbarRecord* record);    // index + 1
int ScrollbarPageDown(ScrollbarRecord* record);  // index - page, at least 0
int ScrollbarPageUp(ScrollbarRecord* record);    // index + page, at most last
int ScrollbarToEnd(ScrollbarRecord* record);     // last
int ScrollbarToStart(ScrollbarRecord* record);   // 0
// Reads the mouse: on the thumb it drags, on the track beside it it pages towards the mouse.
int ScrollbarDrag(ScrollbarRecord* record, int32_t pressed);

// Puts the thumb on track point `index` (cut to the last index), projects it and adds the thumb's old and new bounds
// to the dirty rectangle. 1 when the index changed, 0 when it stayed (nothing is redrawn then) or there is no thumb.
int ScrollbarMoveTo(ScrollbarRecord* record, uint32_t index);
// currentIndex / lastIndex; 0.0 for a track of one point.
double ScrollbarValueOf(const ScrollbarRecord* record);
// The index a drag to (x, y) gives: along the track's axis, from its start to its end plus the thumb's size, scaled
// to the last index and truncated.
uint32_t ScrollbarDragIndex(const ScrollbarRecord* record, int32_t x, int32_t y);

// Creates a scrollbar node: track from (x1, y1) to (x2, y2), initial position in per mille (cut to 0..1000), style word
// (horizontal when it begins with "HORIZON" in any case, else vertical). The thumb passes to the node only when the
// creation succeeds; on failure it is still the caller's.
int SceneCreateScrollbar(const char* statement, int32_t layerId, const char* scope, const char* path, Sprite* thumb,
                         int32_t z, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t perMille,
                         const char* style);

// The request words of scrollbars ("Increment", "Decrement", "Next", "Prev"; others go to the sprite words) and
// their routines: each sets the active flag and runs one step.
int ScrollbarNodeRequest(SceneNode* node, const char* keyword);
int ScrollbarIncrement(SceneNode* node);
int ScrollbarDecrement(SceneNode* node);
int ScrollbarNext(SceneNode* node);
int ScrollbarPrev(SceneNode* node);

}  // namespace hv
