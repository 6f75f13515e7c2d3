// The backlog's side of a bound scrollbar: the thumb follows the scroll position, and dragging the thumb or clicking
// the track scrolls the page.
#include "text/backlog.h"
#include "text/backlog_internal.h"

namespace hv {

// The scrollbar record's layout belongs to the scrollbars; until they exist no scrollbar is ever bound, so there is
// no thumb to place and nothing to drag.
void BacklogPlaceThumb(BacklogBlock*, ScrollbarRecord*) {}

int BacklogScrollDrag(ScrollbarRecord*, int) {
    BacklogBlock* b = Backlog();
    if (!b || !b->open) return 0;
    BacklogUpdateIcons();
    return 0;
}

}  // namespace hv
