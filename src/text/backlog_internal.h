// What the backlog's files share beyond the public header.
#pragma once

#include <cstdint>

namespace hv {

struct BacklogBlock;
struct ScrollbarRecord;

// Places the scrollbar's thumb at the index of the scroll position (the newest end at index 0) and marks it dirty;
// nothing without a scrollbar.
void BacklogPlaceThumb(BacklogBlock* backlog, ScrollbarRecord* scrollbar);
// Frees the page's font and the glyphs it rendered itself.
void BacklogPageRelease(BacklogBlock* backlog);

// The lines the page can show: the line count, and the last line while it has no break yet.
int32_t BacklogShownLines(const BacklogBlock* backlog);

// The page of the buffer at the scroll position: the first and the last cell to draw; false when there is nothing.
bool BacklogSelectPage(const BacklogBlock* backlog, int32_t* first, int32_t* last);

}  // namespace hv
