// Scrollbars: the track, the default step routines, the drag, the request words, the creator, the backlog binding and
// the value query.
#include "scene/scrollbars.h"

#include <cstring>
#include <iterator>

#include "core/heap.h"
#include "core/helpers.h"
#include "core/screen.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/buttons.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

namespace {

// A page is 5 % of the last index with the single-precision factor; the product is taken in double.
constexpr float kPageFactor = 0.05f;

// The result is fractional and is not rounded here. For a last index of 200 it is slightly above
// 10, because the single-precision factor lies a little above 0.05.
double PageSize(const ScrollbarRecord* r) {
    return static_cast<double>(r->lastIndex) * static_cast<double>(kPageFactor);
}

// Without a thumb or an image the size is 0, and the hit test of the drag then finds no point on
// the thumb.
int32_t ThumbWidth(const ScrollbarRecord* r) { return r->thumb && r->thumb->image ? r->thumb->image->imageWidth : 0; }
int32_t ThumbHeight(const ScrollbarRecord* r) { return r->thumb && r->thumb->image ? r->thumb->image->imageHeight : 0; }

// Truncates toward zero and keeps the result on the track.
uint32_t ClampIndex(const ScrollbarRecord* r, double index) {
    if (!(index > 0.0)) return 0;  // also NaN
    // The bounds are tested before the cast, since converting a negative or too large double to an
    // unsigned integer is undefined.
    if (index >= static_cast<double>(r->lastIndex)) return r->lastIndex;
    return static_cast<uint32_t>(index);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Position

int ScrollbarMoveTo(ScrollbarRecord* record, uint32_t index) {
    // The one place that changes the index of a living bar. It keeps the index at or below
    // lastIndex and the thumb on the track point of that index, and returns 1 only when the index
    // changed.
    if (!record || !record->thumb || !record->track) return 0;
    if (index > record->lastIndex) index = record->lastIndex;
    if (index == record->currentIndex) return 0;
    Sprite* thumb = record->thumb;
    // Where the thumb was has to be drawn again as well as where it goes.
    DirtyRectAddSprite(thumb);
    record->currentIndex = index;
    thumb->x = record->track[index].x;
    thumb->y = record->track[index].y;
    // The projected geometry has to follow the new position before the sprite is added to the
    // dirty area again, or that area would be taken from the old place.
    if (thumb->geometry)
        SpriteTransformProject(nullptr, thumb->geometry, kScreenWidth, kScreenHeight, thumb->x, thumb->y);
    DirtyRectAddSprite(thumb);
    return 1;
}

double ScrollbarValueOf(const ScrollbarRecord* record) {
    // A track of one point has no length to divide by and reads as 0. Otherwise the value runs
    // from 0 to 1: index 50 of 200 gives 0.25.
    if (!record || record->lastIndex == 0) return 0.0;
    return static_cast<double>(record->currentIndex) / static_cast<double>(record->lastIndex);
}

// Maps a pointer position to an index. For a horizontal track from 100 to 300, a thumb 20 wide and
// last index 199, the span is 100 to 320; x = 210 gives 110 / 220 * 199 = 99.5, cut to 99.
uint32_t ScrollbarDragIndex(const ScrollbarRecord* record, int32_t x, int32_t y) {
    if (!record) return 0;
    const bool horizontal = record->style == kScrollbarHorizontal;
    const int64_t at = horizontal ? x : y;
    const int64_t start = horizontal ? record->minX : record->minY;
    const int64_t end =
        (horizontal ? record->maxX : record->maxY) + int64_t(horizontal ? ThumbWidth(record) : ThumbHeight(record));
    // These two exits also keep the division valid: when start and end are equal, one of them is
    // taken, so the length below is above 0.
    if (at <= start) return 0;
    if (at >= end) return record->lastIndex;
    // In floating point: the fraction of the track is below 1.
    const double length = static_cast<double>(end - start);
    return ClampIndex(record, static_cast<double>(at - start) / length * static_cast<double>(record->lastIndex));
}

// ---------------------------------------------------------------------------------------------------------------------
// Default step routines

int ScrollbarStepDown(ScrollbarRecord* record) {
    // An inactive bar refuses the step. The test for 0 is needed because the index is unsigned and
    // 0 - 1 would wrap to a huge value, which ScrollbarMoveTo would cut to the far end.
    if (!record || !record->active || record->currentIndex == 0) return 0;
    ScrollbarMoveTo(record, record->currentIndex - 1);
    return 1;
}

int ScrollbarStepUp(ScrollbarRecord* record) {
    if (!record || !record->active || record->currentIndex >= record->lastIndex) return 0;
    ScrollbarMoveTo(record, record->currentIndex + 1);
    return 1;
}

int ScrollbarPageDown(ScrollbarRecord* record) {
    if (!record || !record->active || record->currentIndex == 0) return 0;
    // The sum is cut toward zero, so a page back can be one longer than a page forward: with last
    // index 200, index 100 goes back to 89 (89.99 cut) but forward to 110.
    ScrollbarMoveTo(record, ClampIndex(record, static_cast<double>(record->currentIndex) - PageSize(record)));
    return 1;
}

int ScrollbarPageUp(ScrollbarRecord* record) {
    if (!record || !record->active || record->currentIndex >= record->lastIndex) return 0;
    // With a last index below 20 a page is less than one index and the cut leaves the thumb where
    // it was. The result is still 1: it says that the page was accepted, not that the thumb moved.
    ScrollbarMoveTo(record, ClampIndex(record, static_cast<double>(record->currentIndex) + PageSize(record)));
    return 1;
}

int ScrollbarToEnd(ScrollbarRecord* record) {
    // A bar already at the end reports 0, so the caller can tell that there was nothing left to
    // do.
    if (!record || !record->active || record->currentIndex >= record->lastIndex) return 0;
    ScrollbarMoveTo(record, record->lastIndex);
    return 1;
}

int ScrollbarToStart(ScrollbarRecord* record) {
    if (!record || !record->active || record->currentIndex == 0) return 0;
    ScrollbarMoveTo(record, 0);
    return 1;
}

// Called again and again while the button is held. The first press decides between grabbing the
// thumb and paging toward the pointer; once dragging is set, later calls skip the hit test, so the
// pointer may leave the thumb without losing it.
int ScrollbarDrag(ScrollbarRecord* record, int32_t pressed) {
    if (!record) return 0;
    if (!pressed) {
        // Only a call with the button up ends a drag.
        record->dragging = 0;
        return 0;
    }
    if (!record->thumb) return 0;
    int32_t x = 0, y = 0;
    GetCursorPos800x600(&x, &y, kMainWindow);
    const int64_t tx = record->thumb->x, ty = record->thumb->y;
    const int64_t tw = ThumbWidth(record), th = ThumbHeight(record);
    if (!record->dragging) {
        // The thumb covers its start up to start + size - 1: at x = 100 with width 20 these are
        // the pixels 100 to 119.
        const bool onThumb = x >= tx && x <= tx + tw - 1 && y >= ty && y <= ty + th - 1;
        if (!onThumb) {
            const bool horizontal = record->style == kScrollbarHorizontal;
            if (!horizontal && record->style != kScrollbarVertical) return 0;
            // Along the track's axis (a), across it (c).
            const int64_t a = horizontal ? x : y, c = horizontal ? y : x;
            const int64_t from = horizontal ? tx : ty, across = horizontal ? ty : tx;
            const int64_t size = horizontal ? tw : th, crossSize = horizontal ? th : tw;
            const int64_t trackStart = horizontal ? record->minX : record->minY;
            // The track's maximum is where the thumb's upper left corner can go, so the thumb's
            // size is added to reach its far edge.
            const int64_t trackEnd = (horizontal ? record->maxX : record->maxY) + size;
            // A press beside the track does nothing. The thumb's own breadth serves as the breadth
            // of the track.
            if (c < across || c > across + crossSize - 1) return 0;
            auto thumbAt = [&] { return int64_t(horizontal ? record->thumb->x : record->thumb->y); };
            // A page that leaves the thumb where it was (a short track) is no change to report.
            const uint32_t before = record->currentIndex;
            if (a < from + size && a >= trackStart) {
                // The bar is made active before the page routine runs, because the default
                // routines refuse an inactive one.
                record->active = 1;
                if (record->pageBack) record->pageBack(record);
                // The thumb's place is read anew after the page. Once it has reached the pointer,
                // a drag begins and the next call follows the pointer. If a page took it from 200
                // to 190 with the pointer at 150, no drag starts and the next call pages again.
                if (a >= thumbAt()) {
                    record->dragging = 1;
                    return 0;
                }
                return record->currentIndex != before ? 1 : 0;
            }
            if (a > from + size - 1 && a <= trackEnd) {
                record->active = 1;
                if (record->pageForward) record->pageForward(record);
                // The mirror case: while the pointer is still beyond the thumb's far edge, paging
                // goes on; otherwise the thumb has arrived and is held.
                if (a > thumbAt() + size - 1) return record->currentIndex != before ? 1 : 0;
                record->dragging = 1;
                return 0;
            }
            return 0;
        }
    }
    // Only a move is reported: the choice loop calls this at every turn while the button is held, and a thumb held
    // still must let it wait for the next input.
    const int moved = ScrollbarMoveTo(record, ScrollbarDragIndex(record, x, y));
    // Set even when the index did not change, so a press on a resting thumb already grabs it.
    record->dragging = 1;
    return moved;
}

// ---------------------------------------------------------------------------------------------------------------------
// Request words

namespace {

// Shared by the four request words; the member pointer names which routine of the record to run.
// The bar is activated first, so a script can move one that was never clicked. A routine set to
// null gives 0.
int ActivateAndRun(SceneNode* node, ScrollbarStep ScrollbarRecord::*step) {
    ScrollbarRecord* record = node ? node->scrollbar : nullptr;
    if (!record) return 0;
    record->active = 1;
    ScrollbarStep routine = record->*step;
    return routine ? routine(record) : 0;
}

// The word itself, then NUL, a tab or a blank; the text is looked at on its first 63 bytes.
bool WordIs(const char* keyword, const char* word) {
    // The buffer is zeroed and at most 63 bytes are copied, so the text always ends with a NUL.
    char text[64] = {};
    std::strncpy(text, keyword, sizeof text - 1);
    const size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0) return false;
    // "Next" and "Next 3" are the word Next, "Nextpage" is not. Case counts here.
    return text[n] == 0 || text[n] == '\t' || text[n] == ' ';
}

}  // namespace

int ScrollbarIncrement(SceneNode* node) { return ActivateAndRun(node, &ScrollbarRecord::stepForward); }
int ScrollbarDecrement(SceneNode* node) { return ActivateAndRun(node, &ScrollbarRecord::stepBack); }
int ScrollbarNext(SceneNode* node) { return ActivateAndRun(node, &ScrollbarRecord::pageForward); }
int ScrollbarPrev(SceneNode* node) { return ActivateAndRun(node, &ScrollbarRecord::pageBack); }

int ScrollbarNodeRequest(SceneNode* node, const char* keyword) {
    if (!keyword) return 0;
    if (WordIs(keyword, "Increment")) return ScrollbarIncrement(node);
    if (WordIs(keyword, "Decrement")) return ScrollbarDecrement(node);
    if (WordIs(keyword, "Next")) return ScrollbarNext(node);
    if (WordIs(keyword, "Prev")) return ScrollbarPrev(node);
    // Words that are not the scrollbar's own fall through to the sprite's handler, since the thumb
    // is also the node's sprite.
    return SpriteNodeRequest(node, keyword);
}

// An inactive bar is let through on purpose of the drag routine, which activates it when the track
// is pressed.
int ScrollbarDragInput(SceneNode* node, int32_t pressed) {
    ScrollbarRecord* record = node ? node->scrollbar : nullptr;
    return record && record->drag ? record->drag(record, pressed) : 0;
}

int ScrollbarStepInput(SceneNode* node, int index) {
    ScrollbarRecord* record = node ? node->scrollbar : nullptr;
    // -1 tells the caller that the bar did not take the input, while 0 means that it is active but
    // nothing happened. A negative index thus works as a question whether the bar is active.
    if (!record || !record->active) return -1;
    if (index < 0) return 0;
    // The order is the meaning of the index and must stay in step with the callers: 0 is a step
    // back, 3 a page forward, 5 the start.
    static constexpr ScrollbarStep ScrollbarRecord::*kSteps[] = {
        &ScrollbarRecord::stepBack,    &ScrollbarRecord::stepForward, &ScrollbarRecord::pageBack,
        &ScrollbarRecord::pageForward, &ScrollbarRecord::toEnd,       &ScrollbarRecord::toStart,
    };
    if (index >= static_cast<int>(std::size(kSteps))) return -1;
    ScrollbarStep routine = record->*kSteps[index];
    return routine ? routine(record) : 0;
}

// ---------------------------------------------------------------------------------------------------------------------
// Record and creator

int ScrollbarFree(ScrollbarRecord** slot) {
    if (!slot || !*slot) return 0;
    ScrollbarRecord* record = *slot;
    // The thumb is destroyed through the record's own field, so this must happen before the record
    // is freed.
    if (record->thumb && record->thumb->destroy) record->thumb->destroy(&record->thumb);
    HeapFreeSafe(record->track);
    HeapFreeSafe(record);
    *slot = nullptr;
    return 1;
}

namespace {

// The record with its track from (x1, y1) to (x2, y2), end point excluded; null when memory runs out. A track of
// equal points is that one point. When the line needs every point the last index stays 0.
ScrollbarRecord* MakeRecord(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t perMille, const char* style) {
    auto* r = HeapNew64<ScrollbarRecord>();
    if (!r) return nullptr;
    r->track = HeapNew64<Point3>(kScrollbarTrackPoints);
    if (!r->track) {
        HeapFreeSafe(r);
        return nullptr;
    }
    // Anything that does not begin with HORIZON, a null style included, gives a vertical bar.
    r->style = style && StartsWithNoCase(style, "HORIZON") ? kScrollbarHorizontal : kScrollbarVertical;
    r->dragAnchorX = r->dragAnchorY = kScrollbarFreePoint;
    r->stepBack = ScrollbarStepDown;
    r->stepForward = ScrollbarStepUp;
    r->pageBack = ScrollbarPageDown;
    r->pageForward = ScrollbarPageUp;
    r->toEnd = ScrollbarToEnd;
    r->toStart = ScrollbarToStart;
    r->drag = ScrollbarDrag;
    r->free = ScrollbarFree;
    // Points past the end of the line keep this marker value, so they differ from points that
    // belong to the track.
    for (int i = 0; i < kScrollbarTrackPoints; ++i) r->track[i] = Point3{kScrollbarFreePoint, kScrollbarFreePoint, 0};
    // The drag needs the ends in rising order, whichever way the line was drawn.
    r->minX = x1 < x2 ? x1 : x2;
    r->maxX = x1 < x2 ? x2 : x1;
    r->minY = y1 < y2 ? y1 : y2;
    r->maxY = y1 < y2 ? y2 : y1;
    const int count = Line3DPoints(r->track, kScrollbarTrackPoints, x1, y1, 0, x2, y2, 0);
    if (count == 0) r->track[0] = Point3{x1, y1, 0};
    const int used = count == 0 ? 1 : count;
    // 200 points give a last index of 199.
    r->lastIndex = used < kScrollbarTrackPoints ? static_cast<uint32_t>(used - 1) : 0;
    if (perMille < 0) perMille = 0;
    if (perMille > 1000) perMille = 1000;
    // The start index is set directly because no thumb is attached yet; the creator places it.
    // With 500 per mille and last index 199 it is 99.5, cut to 99.
    r->currentIndex = static_cast<uint32_t>(perMille * 0.001 * static_cast<double>(r->lastIndex));
    return r;
}

}  // namespace

int SceneCreateScrollbar(const char* statement, int32_t layerId, const char* scope, const char* path, Sprite* thumb,
                         int32_t z, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t perMille,
                         const char* style) {
    if (!thumb) return 0;
    // The fill routine is a plain function with one untyped pointer, so its lambda cannot capture
    // and the arguments travel in this struct. It lives on the stack and is valid only during the
    // call below.
    struct Args {
        Sprite* thumb;
        int32_t z, x1, y1, x2, y2, perMille;
        const char* style;
    } args{thumb, z, x1, y1, x2, y2, perMille, style};
    NodeKindFill fill = [](SceneNode* node, void* p) {
        const Args& a = *static_cast<Args*>(p);
        ScrollbarRecord* record = MakeRecord(a.x1, a.y1, a.x2, a.y2, a.perMille, a.style);
        // Failure comes before the node or the thumb is changed, so the thumb still belongs to the
        // caller.
        if (!record) return 0;
        // Nothing fails from here on: the thumb becomes the node's.
        node->zOrder = a.z;
        node->scrollbar = record;
        record->thumb = a.thumb;
        a.thumb->owner = node;
        // An image that the thumb only borrows keeps its owner.
        if (a.thumb->ownsImage && a.thumb->image) a.thumb->image->owner = node;
        node->sprite = a.thumb;
        node->enterSlot = NodeEnterDefault;
        node->requestSlot = ScrollbarNodeRequest;
        NodeEnterDefault(node);
        Sprite* s = a.thumb;
        // The thumb is placed by hand, since ScrollbarMoveTo does nothing when the index stays the
        // same.
        s->x = record->track[record->currentIndex].x;
        s->y = record->track[record->currentIndex].y;
        // Clip and bounds point into the area, so the area has to outlive the sprite's use of
        // them. Without an area of its own the node is cut at the screen.
        AreaRecord* area = node->area ? node->area : &Scene().screenArea;
        s->clip = &area->rows32;
        s->bounds = &area->box;
        if (node->camera && s->geometry) {
            // The depth takes the plain z before the camera's share is added to the drawing order:
            // z 10 with a camera at 100 gives depth 10 and order 110.
            s->geometry->depth = node->zOrder;
            node->zOrder += node->camera->z;
        }
        CameraView view;
        // Projection comes last, as it needs the final position and depth.
        if (s->geometry)
            SpriteTransformProject(NodeCameraView(node, &view), s->geometry, kScreenWidth, kScreenHeight, s->x, s->y);
        return 1;
    };
    return SceneCreateNode(statement, layerId, scope, path, fill, &args, true);
}

// ---------------------------------------------------------------------------------------------------------------------
// Binding and query

int ApplyScrollbarBinding(SceneNode* node, MatchRequest* request) {
    SceneNode* target = request ? request->node : nullptr;
    if (!node || !node->scrollbar || !target) return 1;
    // A backlog node is recognised by its draw routine. Any other target leaves the bar as it was,
    // and the result is still 1.
    if (!g_sceneLinks.backlogNodeDraw || target->drawSlot != g_sceneLinks.backlogNodeDraw) return 1;
    // The bar becomes active only when the backlog accepts it.
    if (g_sceneLinks.backlogBindScrollbar && g_sceneLinks.backlogBindScrollbar(node->scrollbar))
        node->scrollbar->active = 1;
    return 1;
}

double QueryScrollbarValue(const char* path) {
    if (!path) return 0.0;
    SceneLockScope lock(SceneLock);
    for (SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) {
        if (layer->layerId == -1) continue;
        SceneNode* node = FindNodeByPath(layer->root.firstChild, path);
        // The first layer in the chain that has a scrollbar under this path decides. A node of
        // another kind with the same path does not end the search, and 0.0 can mean either the
        // start of the track or no bar found.
        if (node && node->scrollbar) return ScrollbarValueOf(node->scrollbar);
    }
    return 0.0;
}

}  // namespace hv
