// The backlog's side of a bound scrollbar: its routines become the backlog's, the thumb follows the scroll position
// (index 0 at the newest end, the last index at the oldest), and dragging the thumb or clicking the track scrolls.
#include <cstdint>

#include "core/threads.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/scrollbars.h"
#include "text/backlog.h"
#include "text/backlog_internal.h"

namespace hv {

namespace {

int32_t ThumbWidth(const ScrollbarRecord* s) { return s->thumb && s->thumb->image ? s->thumb->image->imageWidth : 0; }
int32_t ThumbHeight(const ScrollbarRecord* s) { return s->thumb && s->thumb->image ? s->thumb->image->imageHeight : 0; }

// Whether the track's index grows towards its larger coordinates (from the top or the left). The backlog's page
// runs from index 0, the newest end, so on such a track the mouse's fraction along the track and the paging of
// track clicks are taken the other way round: the thumb then always moves towards the cursor.
bool IndexGrowsToMax(const ScrollbarRecord* s) {
    if (!s->track || s->lastIndex == 0) return false;
    const Point3& first = s->track[0];
    const Point3& last = s->track[s->lastIndex];
    return s->style == kScrollbarHorizontal ? last.x > first.x : last.y > first.y;
}

// Track clicks beside the thumb page towards the cursor. 0 when the click is not beside it; else 1, or 0 with the
// drag started once the thumb has reached the cursor.
int TrackClick(ScrollbarRecord* s, int32_t x, int32_t y) {
    const bool horizontal = s->style == kScrollbarHorizontal;
    if (!horizontal && s->style != kScrollbarVertical) return 0;
    const int32_t along = horizontal ? x : y;
    const int32_t across = horizontal ? y : x;
    const int32_t thumbAlong = horizontal ? s->thumb->x : s->thumb->y;
    const int32_t thumbAcross = horizontal ? s->thumb->y : s->thumb->x;
    const int32_t size = horizontal ? ThumbWidth(s) : ThumbHeight(s);
    const int32_t breadth = horizontal ? ThumbHeight(s) : ThumbWidth(s);
    const int32_t min = horizontal ? s->minX : s->minY;
    const int32_t max = horizontal ? s->maxX : s->maxY;
    const bool flipped = IndexGrowsToMax(s);
    if (across < thumbAcross || across >= thumbAcross + breadth) return 0;
    if (along >= min && along < thumbAlong) {
        ScrollbarStep towards = flipped ? s->pageForward : s->pageBack;
        if (towards) towards(s);
        const int32_t now = horizontal ? s->thumb->x : s->thumb->y;
        if (along >= now) {
            s->dragging = 1;
            return 0;
        }
        return 1;
    }
    if (along >= thumbAlong + size && along <= max + size) {
        ScrollbarStep towards = flipped ? s->pageBack : s->pageForward;
        if (towards) towards(s);
        const int32_t now = horizontal ? s->thumb->x : s->thumb->y;
        if (along < now + size) {
            s->dragging = 1;
            return 0;
        }
        return 1;
    }
    return 0;
}

}  // namespace

void BacklogPlaceThumb(BacklogBlock* b, ScrollbarRecord* s) {
    if (!b || !s) return;
    const int64_t rows = BacklogShownLines(b);
    const uint32_t index =
        rows <= kBacklogRows ? 0u : static_cast<uint32_t>(int64_t(s->lastIndex) * -int64_t(b->scroll) / (rows - 17));
    ScrollbarMoveTo(s, index);
}

int BacklogBindScrollbar(ScrollbarRecord* s) {
    BacklogBlock* b = Backlog();
    if (!b || !s) return 0;
    b->scrollbar = s;
    s->stepBack = BacklogScrollOlderLine;
    s->stepForward = BacklogScrollNewerLine;
    s->pageBack = BacklogPageOlder;
    s->pageForward = BacklogPageNewer;
    s->toEnd = BacklogScrollToOldest;
    s->toStart = BacklogScrollToNewest;
    s->drag = BacklogScrollDrag;
    BacklogPlaceThumb(b, s);
    return 1;
}

int BacklogScrollDrag(ScrollbarRecord* s, int pressed) {
    ScopedLock lock(SceneLock);
    BacklogBlock* b = Backlog();
    if (!b || !b->open) return 0;
    BacklogUpdateIcons();
    if (!s) return 0;
    if (!pressed) {
        s->dragging = 0;
        b->dragAnchorX = b->dragAnchorY = kNoDragAnchor;
        return 0;
    }
    if (!s->thumb) return 0;
    int32_t x = 0, y = 0;
    GetCursorPos800x600(&x, &y, kMainWindow);
    const bool onThumb =
        x >= s->thumb->x && x < s->thumb->x + ThumbWidth(s) && y >= s->thumb->y && y < s->thumb->y + ThumbHeight(s);
    if (!s->dragging && !onThumb) return TrackClick(s, x, y);
    s->dragging = 1;
    if (b->dragAnchorX == kNoDragAnchor) {
        // The first event of a drag only records where it began.
        b->dragAnchorX = x;
        b->dragAnchorY = y;
        return 1;
    }
    if (x == b->dragAnchorX && y == b->dragAnchorY) return 1;
    b->dragAnchorX = x;
    b->dragAnchorY = y;
    const int32_t rows = BacklogShownLines(b);
    if (rows <= kBacklogRows) return 1;
    // f: 1 at the track's smaller end (the oldest page where the newest end lies at its larger one), 0 at the other.
    double f;
    if (s->style == kScrollbarHorizontal) {
        f = x <= s->minX ? 1.0 : x >= s->maxX ? 0.0 : double(x - s->minX) / double(s->maxX - s->minX);
    } else {
        const int32_t end = s->maxY + ThumbHeight(s);
        f = y <= s->minY ? 1.0 : y >= end ? 0.0 : double(y - s->minY) / double(end - s->minY);
    }
    if (IndexGrowsToMax(s)) f = 1.0 - f;
    const int32_t oldest = kBacklogRows - rows;
    const int32_t scroll = f == 0.0 ? 0 : f == 1.0 ? oldest : static_cast<int32_t>(oldest * (1.0 - f));
    if (scroll != b->scroll) {
        b->scroll = scroll;
        b->yOrigin = kBacklogRowOrigin;
    }
    const int64_t last = s->lastIndex;
    const int64_t index = last - (int64_t(rows) + b->scroll - kBacklogRows) * last / (rows - kBacklogRows);
    ScrollbarMoveTo(s, static_cast<uint32_t>(index < 0 ? 0 : index));
    b->dirty = 1;
    DirtyRectAdd(kBacklogPageX, kBacklogPageY, kBacklogPageW, kBacklogPageH);
    return 1;
}

}  // namespace hv
