// The backlog record: start and end, appending with the line-breaking rules, the view's life, opening and closing the
// backlog screen, the voice icons' states and the scrolling routines.
#include "text/backlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/screen.h"
#include "core/settings.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/host.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "resources/file_record.h"
#include "resources/surface.h"
#include "scene/render_thread.h"
#include "script/system_scripts.h"
#include "text/backlog_internal.h"
#include "text/text_layout.h"
#include "text/text_links.h"

namespace hv {

namespace {

BacklogBlock* g_backlog = nullptr;

constexpr int kIconStates = 3;
constexpr int kIconTries = 10000;  // numbers tried for the icon images, however large the count

bool VariableSet(const char* name) {
    const VariableSlot* v = VarFind(name);
    return v && v->number != 0.0;
}

// The icon setting is a file name with exactly one integer conversion, then '#' and the count; anything else (a
// name without a conversion, two conversions, or any other conversion) loads no icons.
int LoadIconImages(BacklogBlock* b, const char* value) {
    char pattern[kBacklogScriptSize];
    int count = 0;
    if (!value || !value[0] || !ParseIconPattern(value, pattern, sizeof pattern, &count)) return 0;
    bool conversion = false;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        conversion = true;
    }
    if (!conversion) return 0;
    int found = 0;
    // Only the first three are ever shown: normal, under the cursor, pressed.
    const int wanted = count < kIconStates ? count : kIconStates;
    for (int n = 0; n <= count && n < kIconTries && found < wanted; ++n) {
        char name[kBacklogScriptSize];
        if (!FormatIconName(pattern, n, name, sizeof name)) return found;
        if (Surface* image = SurfaceLoad(name)) b->iconImages[found++] = image;
    }
    return found;
}

void DestroyIcons(BacklogBlock* b) {
    for (auto& row : b->iconSprites) {
        for (Sprite*& s : row) {
            if (s && s->destroy) s->destroy(&s);
            s = nullptr;
        }
    }
    for (Surface*& image : b->iconImages) {
        if (image && image->destroy) image->destroy(&image);
        image = nullptr;
    }
}

void PlaceIcon(BacklogBlock* b, int row, int state, int32_t y) {
    Sprite* s = b->iconSprites[row][state];
    if (!s) return;
    SpriteClip& clip = b->iconClips[row][state];
    s->x = kBacklogIconX;
    s->y = y;
    clip.left4 = kBacklogIconX * 4;
    clip.top = y;
    clip.width4 = s->image->imageWidth * 4;
    clip.height = s->image->imageHeight;
    s->clip = &clip;
    SpriteTransformProject(nullptr, s->geometry, kScreenWidth, kScreenHeight, s->x, s->y);
}

int MakeIconSprites(BacklogBlock* b) {
    for (int r = 0; r < kBacklogRows; ++r) {
        for (int k = 0; k < kIconStates; ++k) {
            Surface* image = b->iconImages[k];
            if (!image) continue;
            Sprite* s = SpriteFromSurface(image);
            if (!s) return 0;
            b->iconSprites[r][k] = s;
            PlaceIcon(b, r, k, kBacklogRowOrigin + kBacklogRowHeight * r);
        }
    }
    return 1;
}

void FreeRecord(BacklogBlock* b) {
    if (!b) return;
    DestroyIcons(b);
    if (b->replay && g_textLinks.voiceDestroy) g_textLinks.voiceDestroy(&b->replay);
    BacklogPageRelease(b);
    std::free(b->cells);
    delete b;
}

void ClearRows(BacklogBlock* b) {
    for (BacklogRow& row : b->rows) row = BacklogRow{};
}

void ClearPage(BacklogBlock* b) {
    for (auto& row : b->page) {
        for (BacklogPageGlyph& g : row) g.bitmap = nullptr;
    }
}

void DestroyReplay(BacklogBlock* b) {
    if (b->replay && g_textLinks.voiceDestroy) g_textLinks.voiceDestroy(&b->replay);
    b->replay = nullptr;
}

// The view's state as attach and detach leave it.
void ResetView(BacklogBlock* b) {
    b->dragAnchorX = b->dragAnchorY = kNoDragAnchor;
    b->scroll = 0;
    b->yOrigin = kBacklogRowOrigin;
    ClearRows(b);
    ClearPage(b);
}

bool IsBreakCell(uint32_t c) { return c == kCellBreak || c == kCellWrap || c == kCellRuleBreak; }

// One cell at the write position; false when the buffer is full.
bool Store(BacklogBlock* b, uint16_t cell) {
    if (b->writePos >= kBacklogCells) return false;
    b->cells[b->writePos++] = cell;
    return true;
}

// A byte that may stand inside a marker: no control code, so none of the cells that frame markers and end lines.
bool MarkerByte(unsigned char c) { return c >= 0x20; }

// The marker is written whole or not at all, so a full buffer never ends in half a marker.
void AppendMarker(BacklogBlock* b, const char* className, size_t classSize, const char* file) {
    std::string cls, path;
    for (size_t i = 0; i < classSize && className[i]; ++i) {
        if (MarkerByte(static_cast<unsigned char>(className[i]))) cls += className[i];
    }
    if (file) {
        // A channel's path begins with "./"; the marker keeps the name as a script would write it.
        if (file[0] == '.' && (file[1] == '/' || file[1] == '\\')) file += 2;
        for (const char* p = file; *p; ++p) {
            if (MarkerByte(static_cast<unsigned char>(*p))) path += *p;
        }
    }
    const size_t need = 4 + cls.size() + path.size();
    if (static_cast<size_t>(kBacklogCells - b->writePos) < need) return;
    Store(b, kCellMarker);
    Store(b, kCellMarkerSep);
    for (unsigned char c : cls) Store(b, c);
    Store(b, kCellMarkerSep);
    for (unsigned char c : path) Store(b, c);
    Store(b, kCellMarker);
}

void AfterMove(BacklogBlock* b, ScrollbarRecord* scrollbar) {
    b->dirty = 1;
    BacklogPlaceThumb(b, scrollbar);
    DirtyRectAdd(kBacklogPageX, kBacklogPageY, kBacklogPageW, kBacklogPageH);
    ClearRows(b);
    BacklogUpdateIcons();
}

int32_t OldestScroll(const BacklogBlock* b) {
    const int32_t rows = BacklogShownLines(b);
    return rows < kBacklogRows ? 0 : kBacklogRows - rows;
}

void RequestCursor(BacklogBlock* b, int32_t shape) {
    b->cursorShape = shape;
    b->cursorChangePending = 1;
}

}  // namespace

BacklogBlock* Backlog() { return g_backlog; }

int32_t BacklogShownLines(const BacklogBlock* b) {
    if (!b || b->writePos <= 0) return 0;
    // A line still being written has no break yet, but it is shown and scrolls like the others.
    return b->lines + (IsBreakCell(b->cells[b->writePos - 1]) ? 0 : 1);
}

int BacklogInitFromText(const char* iniText) {
    if (g_backlog) return 1;
    auto* b = new BacklogBlock();
    // calloc, not a zero-filled new[]: the block's 4 MB come from the system already zero and count against the
    // process's memory only as the backlog fills them.
    b->cells = static_cast<uint16_t*>(std::calloc(kBacklogCells, sizeof(uint16_t)));
    if (!b->cells) {
        delete b;
        return 0;
    }
    b->yOrigin = kBacklogRowOrigin;
    b->dragAnchorX = b->dragAnchorY = kNoDragAnchor;
    b->cursorShape = kCursorArrow;
    if (iniText && iniText[0]) {
        IniGetValue(iniText, kIniSectionBacklog, "script", b->scriptName, sizeof b->scriptName, kIniString);
        char icons[kBacklogScriptSize] = {};
        IniGetValue(iniText, kIniSectionBacklog, "icon_voice", icons, sizeof icons, kIniString);
        LoadIconImages(b, icons);
    }
    if (!MakeIconSprites(b)) {
        FreeRecord(b);
        return 0;
    }
    b->initialised = 1;
    g_backlog = b;
    return 1;
}

int BacklogInit() {
    std::string text;
    FileRecord record;
    if (FileOpen(kSystemIniPath, &record) && record.openAndSize(&record) && record.loadWhole(&record)) {
        text.assign(reinterpret_cast<const char*>(record.data), record.size);
    }
    FileRelease(&record);
    return BacklogInitFromText(text.c_str());
}

int BacklogFree() {
    FreeRecord(g_backlog);
    g_backlog = nullptr;
    return 1;
}

int BacklogClear() {
    BacklogBlock* b = g_backlog;
    if (!b) return 0;
    ScopedLock lock(SceneLock);
    // Cells past the write position are always 0.
    std::memset(b->cells, 0, sizeof(uint16_t) * static_cast<size_t>(b->writePos));
    b->writePos = 0;
    b->column = 0;
    b->lines = 0;
    ResetView(b);
    DestroyReplay(b);
    // An open view shows the empty page.
    b->dirty = b->open.load();
    return 1;
}

int BacklogAppend(uint32_t code, const VoiceCue* cue, const char* voiceFile) {
    BacklogBlock* b = g_backlog;
    if (!b || g_engine.runState == kRunStateSystemScript) return 0;
    if (cue) {
        const char* file = voiceFile;
        if (!file && cue->channel && g_textLinks.voicePath) file = g_textLinks.voicePath(cue->channel);
        AppendMarker(b, cue->className, sizeof cue->className, file);
    }
    b->dirty = 1;
    // Control codes other than the line break would read as the cells that end lines and frame markers.
    if (code == 0 || (code < 0x20 && code != kCellBreak) || code > 0xFFFF) return 1;
    if (b->writePos > 0) {
        uint16_t& last = b->cells[b->writePos - 1];
        if ((last == kCellBreak || last == kCellWrap) && code != kCellBreak && IsLineStartForbidden(code)) {
            // The character moves to the end of the line before.
            last = static_cast<uint16_t>(code);
            --b->lines;
            code = kCellRuleBreak;
        } else if (code == kCellBreak && (last == kCellWrap || last == kCellRuleBreak)) {
            // The explicit break takes the place of the automatic one.
            last = 0;
            --b->writePos;
            --b->lines;
        }
    }
    if (!IsBreakCell(code) && b->column >= kBacklogLineLength) {
        // Only a mended block leaves a full line open; it wraps before it grows past a row of the page.
        if (!Store(b, kCellWrap)) return 1;
        b->column = 0;
        ++b->lines;
    }
    if (!Store(b, static_cast<uint16_t>(code))) return 1;
    if (IsBreakCell(code)) {
        b->column = 0;
        ++b->lines;
        return 1;
    }
    if (++b->column < kBacklogLineLength) return 1;
    if (IsLineEndForbidden(code)) {
        // The character starts the next line behind a rule break; that line holds it already.
        if (b->writePos >= kBacklogCells) return 1;
        b->cells[b->writePos - 1] = kCellRuleBreak;
        Store(b, static_cast<uint16_t>(code));
        b->column = 1;
    } else {
        if (!Store(b, kCellWrap)) return 1;
        b->column = 0;
    }
    ++b->lines;
    return 1;
}

int BacklogIsOpen() {
    BacklogBlock* b = g_backlog;
    if (!b || !b->open) return 0;
    if (b->dirty) DirtyRectAdd(kBacklogPageX, kBacklogPageY, kBacklogPageW, kBacklogPageH);
    return 1;
}

int BacklogIsDirty() { return g_backlog && g_backlog->dirty ? 1 : 0; }

int32_t BacklogLineCount() {
    ScopedLock lock(SceneLock);
    return g_backlog ? g_backlog->lines : 0;
}

int32_t BacklogScrollPosition() {
    ScopedLock lock(SceneLock);
    return g_backlog ? g_backlog->scroll : 0;
}

int BacklogTryOpen(int32_t code) {
    BacklogBlock* b = g_backlog;
    if (!b || !b->initialised || VariableSet("$SYSTEM_backlog_lock") || g_engine.skipMode) return 0;
    if (b->scriptName[0] && IsRenderThreadRunning() && IsMenuAllowed()) {
        DrawSync(0);
        DisplayClearAndSnapshot();
        PauseStreams();
        SetRunState(kRunStateSystemScript);
        host::SleepMs(100);
        StartSystemScript(b->scriptName);
        return 1;
    }
    if (code != 0x204 && code != 0x800C) return 0;
    // The running backlog script sees its variable cleared and ends.
    return ClearVariableFlag("$SYSTEM_backlog_enable");
}

int BacklogClose() {
    if (BacklogBlock* b = g_backlog) b->open = 0;
    if (VariableSlot* v = VarGetOrCreate("$SYSTEM_backlog_enable")) VarSetNumber(v, 0.0);
    if (g_engine.SystemVarsEvent) host::EventSet(g_engine.SystemVarsEvent);
    return 1;
}

int BacklogAttachView() {
    BacklogBlock* b = g_backlog;
    if (!b || b->open) return 0;
    b->open = 1;
    b->dirty = 1;
    ResetView(b);
    b->cursorShape = kCursorArrow;
    DirtyRectAdd(kBacklogViewX, kBacklogViewY, kBacklogViewW, kBacklogViewH);
    return 1;
}

int BacklogDetachView() {
    BacklogBlock* b = g_backlog;
    if (!b) return 0;
    b->open = 0;
    b->dirty = 0;
    ResetView(b);
    b->cursorShape = kCursorArrow;
    // The scrollbar's node may go before or after the view; a new view is bound again.
    b->scrollbar = nullptr;
    DestroyReplay(b);
    return 1;
}

void BacklogUpdateIcons() {
    BacklogBlock* b = g_backlog;
    if (!b) return;
    int32_t cx = 0, cy = 0;
    GetCursorPos800x600(&cx, &cy, kMainWindow);
    const bool held = Scene().clickHeld != 0;
    for (int r = 0; r < kBacklogRows; ++r) {
        const int32_t y = b->yOrigin + kBacklogRowHeight * r;
        for (int k = 0; k < kIconStates; ++k) {
            if (b->iconSprites[r][k] && b->iconSprites[r][k]->y != y) PlaceIcon(b, r, k, y);
        }
        BacklogRow& row = b->rows[r];
        const Sprite* normal = b->iconSprites[r][0];
        const bool on = b->open && normal && row.hasVoice && cx >= normal->x &&
                        cx < normal->x + normal->image->imageWidth && cy >= y && cy < y + normal->image->imageHeight;
        if (on) {
            const int state = held ? 2 : 1;
            const int32_t bit = held ? kIconBitPressed : kIconBitHover;
            if (row.iconState != state && b->iconSprites[r][row.iconState]) {
                DirtyRectAddSprite(b->iconSprites[r][row.iconState]);
            }
            row.iconState = state;
            if (b->iconSprites[r][state]) DirtyRectAddSprite(b->iconSprites[r][state]);
            if (row.iconBits != bit) {
                row.iconBits = bit;
                RequestCursor(b, kCursorHand);
            }
            continue;
        }
        if (row.iconState != 0 && b->iconSprites[r][row.iconState]) {
            DirtyRectAddSprite(b->iconSprites[r][row.iconState]);
            if (b->iconSprites[r][0]) DirtyRectAddSprite(b->iconSprites[r][0]);
        }
        row.iconState = 0;
        if (row.iconBits) {
            row.iconBits = 0;
            RequestCursor(b, kCursorArrow);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Scrolling

int BacklogScrollNewerLine(ScrollbarRecord* scrollbar) {
    BacklogBlock* b = g_backlog;
    if (!b || !b->open) return 0;
    if (b->scroll >= 0) {
        BacklogClose();
        return 0;
    }
    ++b->scroll;
    b->yOrigin = kBacklogRowOrigin + kBacklogRowHeight / 2;
    AfterMove(b, scrollbar);
    return 1;
}

int BacklogScrollOlderLine(ScrollbarRecord* scrollbar) {
    BacklogBlock* b = g_backlog;
    if (!b || !b->open) return 0;
    if (BacklogShownLines(b) < kBacklogRows) {
        b->scroll = 0;
        return 0;
    }
    if (b->scroll <= OldestScroll(b)) return 0;
    --b->scroll;
    b->yOrigin = kBacklogRowOrigin - kBacklogRowHeight / 2;
    AfterMove(b, scrollbar);
    return 1;
}

int BacklogPageNewer(ScrollbarRecord* scrollbar) {
    BacklogBlock* b = g_backlog;
    if (!b || !b->open) return 0;
    if (b->scroll + kBacklogRows < 0) {
        b->scroll += kBacklogRows;
    } else if (b->scroll >= 0) {
        BacklogClose();
        return 0;
    } else {
        b->scroll = 0;
    }
    b->yOrigin = kBacklogRowOrigin;
    AfterMove(b, scrollbar);
    return 1;
}

int BacklogPageOlder(ScrollbarRecord* scrollbar) {
    BacklogBlock* b = g_backlog;
    if (!b || !b->open || BacklogShownLines(b) < kBacklogRows) return 0;
    int32_t target = b->scroll - kBacklogRows;
    if (target < OldestScroll(b)) target = OldestScroll(b);
    if (target == b->scroll) return 0;
    b->scroll = target;
    b->yOrigin = kBacklogRowOrigin;
    AfterMove(b, scrollbar);
    return 1;
}

int BacklogScrollToNewest(ScrollbarRecord* scrollbar) {
    BacklogBlock* b = g_backlog;
    if (!b || !b->open) return 0;
    if (b->scroll >= 0) {
        BacklogClose();
        return 0;
    }
    b->scroll = 0;
    b->yOrigin = kBacklogRowOrigin;
    AfterMove(b, scrollbar);
    return 1;
}

int BacklogScrollToOldest(ScrollbarRecord* scrollbar) {
    BacklogBlock* b = g_backlog;
    if (!b || !b->open) return 0;
    const int32_t target = OldestScroll(b);
    if (target == b->scroll) return 0;
    b->scroll = target;
    b->yOrigin = kBacklogRowOrigin;
    AfterMove(b, scrollbar);
    return 1;
}

}  // namespace hv
