// The backlog: everything the typewriter showed and the script entered, as one buffer of 16-bit cells already broken
// into lines, read back page by page in a view of 17 rows with voice icons that replay the voices; saved with every
// slot as a block of its own.
//
// Every read and change of the record happens under the scene lock: the typewriter and the page run inside the
// frame, which holds it; the commands take it around their calls. Only the open and dirty flags are read without it
// (by the window procedures).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "render/sprite.h"
#include "text/font.h"

namespace hv {

struct VoiceCue;
struct SceneNode;
struct ScrollbarRecord;
struct SoundChannel;
struct Sprite;
struct Surface;

inline constexpr int32_t kBacklogCells = 2097152;
inline constexpr int32_t kBacklogRows = 17;
inline constexpr int32_t kBacklogLineLength = 25;  // characters before an automatic wrap
inline constexpr int32_t kBacklogRowCells = 26;    // drawn per row: a full line and one pulled up to its end
inline constexpr int32_t kBacklogScriptSize = 260;
inline constexpr int32_t kBacklogVoicePathSize = 260;  // a marker's file replays only when it fits a channel path

// Cells that are not characters.
inline constexpr uint16_t kCellBreak = 10;      // explicit line break
inline constexpr uint16_t kCellWrap = 13;       // automatic wrap after 25 characters
inline constexpr uint16_t kCellRuleBreak = 9;   // a break made by a line-start or line-end rule
inline constexpr uint16_t kCellMarker = 16;     // opens and closes a voice marker
inline constexpr uint16_t kCellMarkerSep = 17;  // around the marker's class

// Layout of the view, in logical screen pixels.
inline constexpr int32_t kBacklogTextX = 120;
inline constexpr int32_t kBacklogIconX = 82;
inline constexpr int32_t kBacklogRowOrigin = 100;
inline constexpr int32_t kBacklogRowHeight = 24;
inline constexpr int32_t kBacklogAdvance = 19;
inline constexpr int32_t kBacklogPageX = 82, kBacklogPageY = 87, kBacklogPageW = 532, kBacklogPageH = 444;
inline constexpr int32_t kBacklogViewX = 82, kBacklogViewY = 99, kBacklogViewW = 532, kBacklogViewH = 432;
inline constexpr int32_t kNoDragAnchor = -32768;

// Icon state bits of a row.
inline constexpr int32_t kIconBitHover = 0x10;
inline constexpr int32_t kIconBitPressed = 0x1000;

struct BacklogRow {
    int32_t hasVoice;
    int32_t replayStarted;
    int32_t iconState;  // 0 normal, 1 under the cursor, 2 pressed
    int32_t iconBits;
};

// One drawn place of the page: the glyph's coverage bitmap (the glyph cache's, or the page's own copy, sized to the
// glyph) with its metrics.
struct BacklogPageGlyph {
    const uint8_t* bitmap;  // null: nothing to draw at this place
    GlyphOutlineMetrics metrics;
    TextMetrics textMetrics;
};

struct BacklogBlock {
    int32_t initialised;
    std::atomic<int32_t> dirty;
    std::atomic<int32_t> open;
    int32_t column;
    int32_t scroll;  // 0 the newest page; -n the page n lines older; never below 17 - lines
    int32_t lines;
    int32_t dragAnchorX, dragAnchorY;
    int32_t yOrigin;  // 100; 88 or 112 for one drawing after a one-line scroll
    int32_t writePos;
    uint16_t* cells;  // kBacklogCells
    int32_t cursorChangePending;
    int32_t cursorShape;
    char scriptName[kBacklogScriptSize];
    BacklogRow rows[kBacklogRows];
    BacklogPageGlyph page[kBacklogRows][kBacklogRowCells];
    Surface* iconImages[4];                // the loaded icons, ended by null
    Sprite* iconSprites[kBacklogRows][3];  // normal, under the cursor, pressed
    SpriteClip iconClips[kBacklogRows][3];
    ScrollbarRecord* scrollbar;
    SoundChannel* replay;
};

// The record (null before BacklogInit and after BacklogFree).
BacklogBlock* Backlog();

// Start-up and shutdown: the record, the settings' script and voice icons (read once per process).
int BacklogInit();
int BacklogFree();
// The same start on a settings text already in memory (null or "": no script, no icons).
int BacklogInitFromText(const char* iniText);
// Empties the buffer, resets counters, view and rows and destroys the replay channel.
int BacklogClear();

// Appends a voice marker for `cue` (when given) and then the character `code` (10 a line break; 0 none); 0 in run
// state 400. The bytes of the marker's class and file come from the cue's class and its channel's path, or, with
// `voiceFile` given, from that (the SetBacklog command's voice).
int BacklogAppend(uint32_t code, const VoiceCue* cue, const char* voiceFile = nullptr);

// The view.
int BacklogIsOpen();  // the open flag; open and dirty: the page area goes to the dirty rectangle
int BacklogIsDirty();
int BacklogTryOpen(int32_t code);
int BacklogClose();
int BacklogAttachView();
int BacklogDetachView();
int BacklogRenderPage();
void BacklogUpdateIcons();
// The expression functions: the line count and the scroll position.
int32_t BacklogLineCount();
int32_t BacklogScrollPosition();

// The scrollbar routines, each (scrollbar) -> 1 when the page moved; the drag routine (scrollbar, button down).
int BacklogScrollOlderLine(ScrollbarRecord* scrollbar);
int BacklogScrollNewerLine(ScrollbarRecord* scrollbar);
int BacklogPageOlder(ScrollbarRecord* scrollbar);
int BacklogPageNewer(ScrollbarRecord* scrollbar);
int BacklogScrollToOldest(ScrollbarRecord* scrollbar);
int BacklogScrollToNewest(ScrollbarRecord* scrollbar);
int BacklogScrollDrag(ScrollbarRecord* scrollbar, int pressed);
// Binds a scrollbar: the backlog remembers it, installs the routines above in it and places its thumb; 1.
int BacklogBindScrollbar(ScrollbarRecord* scrollbar);

// The view node: its creator and its text and draw slots.
int SceneCreateBacklog(const char* statement, int32_t layerId, const char* scope, const char* path, int32_t z);
int BacklogDirtyRect(SceneNode* node);
int BacklogNodeDraw(SceneNode* node);

// The block of a save slot ("HVSB"): a new heap block (free with HeapFreeSafe) and its size, or null.
uint8_t* BacklogSerialize(size_t* size = nullptr);
// 1 when the restore takes the block: at least its header, "HVSB" and the format marker.
int BacklogCheckBlock(const uint8_t* block, size_t size);
// Replaces the contents by a block of `size` bytes; 0 for a block that is refused (nothing changes then). The cells
// are checked and mended: what could not have been written is dropped, and the line and column counts follow the
// cells.
int BacklogRestore(const uint8_t* block, size_t size);

}  // namespace hv
