// The backlog: appending with the line-breaking rules and voice markers, the page the scroll position selects, the
// scrolling routines to both ends, the one-line scroll drawn twice, opening and closing, and the saved block.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/settings.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/sprite.h"
#include "resources/file_record.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"
#include "scene/buttons.h"
#include "scene/match_request.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"
#include "scene/scrollbars.h"
#include "text/backlog.h"
#include "text/backlog_internal.h"
#include "text/text_layout.h"
#include "text_fixture.h"

using namespace hv;

namespace {

// Cells as text: characters as they are, 10 '|', 13 '/', 9 '~', a voice marker "{class:file}".
std::string Cells() {
    // Reads up to writePos, since the cells beyond it are not part of the text. Inside a marker
    // the order is marker, separator, class, separator, file, marker, so the cells of class A and
    // file f come out as "{A:f}".
    const BacklogBlock* b = Backlog();
    std::string out;
    bool inMarker = false;
    int separators = 0;
    for (int32_t i = 0; i < b->writePos; ++i) {
        const uint16_t c = b->cells[i];
        if (c == kCellMarker) {
            out += inMarker ? "}" : "{";
            inMarker = !inMarker;
            separators = 0;
        } else if (c == kCellMarkerSep) {
            // The first separator of a marker leads the class name and prints nothing; the second
            // stands between class and file and becomes the ':'.
            if (separators++ == 1) out += ':';
        } else if (c == kCellBreak) {
            out += '|';
        } else if (c == kCellWrap) {
            out += '/';
        } else if (c == kCellRuleBreak) {
            out += '~';
        } else if (c < 0x100) {
            out += static_cast<char>(c);
        } else {
            // A cell can hold a two-byte character code, which does not fit a char: 0x82A0 prints
            // as <33440>.
            out += "<" + std::to_string(c) + ">";
        }
    }
    return out;
}

// Appends each byte of `text` as a character ('\n' a line break); "{class:file}" appends a voice marker.
void Feed(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const size_t colon = text.find(':', i), close = text.find('}', i);
            VoiceCue cue{};
            // The cue starts as zeros and the copy leaves its last byte alone, so a class name too
            // long for the field is cut but still terminated.
            std::strncpy(cue.className, text.substr(i + 1, colon - i - 1).c_str(), sizeof cue.className - 1);
            // Character 0 together with a cue appends the marker and no character.
            BacklogAppend(0, &cue, text.substr(colon + 1, close - colon - 1).c_str());
            // The loop's own step then moves past the closing brace.
            i = close;
            continue;
        }
        // Through unsigned char, because a byte such as 0x82 may be negative as a plain char and
        // would turn into a different character code.
        BacklogAppend(static_cast<unsigned char>(text[i]), nullptr);
    }
}

// The rows of the selected page, markers left out.
std::vector<std::string> PageRows() {
    const BacklogBlock* b = Backlog();
    int32_t first = 0, last = -1;
    std::vector<std::string> rows;
    // An empty backlog has no page; the result is then no rows at all, not one empty row.
    if (!BacklogSelectPage(b, &first, &last)) return rows;
    rows.emplace_back();
    for (int32_t p = first; p <= last; ++p) {
        const uint16_t c = b->cells[p];
        if (c == kCellMarker) {
            // Runs on to the closing marker, and the loop's step passes it. This relies on markers
            // being closed, which appending and restoring see to.
            ++p;
            while (b->cells[p] != kCellMarker) ++p;
            continue;
        }
        // The range ends before the break that closes the last row: five fed lines give five rows,
        // where including that break would add an empty sixth.
        if (c == kCellBreak || c == kCellWrap || c == kCellRuleBreak) rows.emplace_back();
        else rows.back() += static_cast<char>(c);
    }
    return rows;
}

// Lines "L0" .. "L<n-1>", each ended by a break.
void FeedLines(int n) {
    for (int i = 0; i < n; ++i) Feed("L" + std::to_string(i) + "\n");
}

// Gives a test a new, empty backlog built from an empty settings text, after freeing what may be
// left of an older one. Skipping is switched off because opening the backlog is refused while it
// is on.
class BacklogTest : public hv::test::TextTest {
  protected:
    void SetUp() override {
        hv::test::TextTest::SetUp();
        BacklogFree();
        ASSERT_EQ(BacklogInitFromText(""), 1);
        g_engine.skipMode = 0;
    }
    void TearDown() override {
        BacklogFree();
        hv::test::TextTest::TearDown();
    }
};

TEST_F(BacklogTest, AppendingFollowsTheLineRules) {
    // The 25th character fills a row and a wrap follows at once; the next cell may still replace
    // it. After 25 'a's the cells end in '/', and a ')' takes that place as a 26th character with
    // '~' behind it. A '(' arriving as the 25th gets the '~' before it instead, so with 'b' it
    // starts the new line and the column is 2.
    const std::string a24(24, 'a'), a25(25, 'a');
    struct Case {
        const char* name;
        std::string input;
        std::string cells;
        // Lines counts the break cells of the three kinds; column counts the characters since the
        // last one, voice markers not included.
        int32_t lines, column;
    } cases[] = {
        {"a 26th character wraps", a25 + "b", a25 + "/b", 1, 1},
        {"a forbidden start moves up behind a rule break", a25 + ")", a25 + ")~", 1, 0},
        {"after an explicit break too", "ab\n)", "ab)~", 1, 0},
        {"a forbidden end as 25th moves down", a24 + "(b", a24 + "~(b", 1, 2},
        {"a break after a wrap makes no empty line", a25 + "\n", a25 + "|", 1, 0},
        {"a break after a rule break replaces it", a25 + ")\n", a25 + ")|", 1, 0},
        {"control codes are not characters",
         "a\x01"
         "b\tc\rd\x10"
         "e\x11"
         "f",
         "abcdef", 0, 6},
        {"a marker takes no column", "{Ann:v/a01}x\n", "{Ann:v/a01}x|", 1, 0},
        {"a marker keeps no control byte", std::string("{A\x10n\x11n:v\x0a}x"), "{Ann:v}x", 0, 1},
        {"a marker comes before its character", a24 + "{B:f}b", a24 + "{B:f}b/", 1, 0},
    };
    for (const Case& c : cases) {
        BacklogClear();
        // These lists are zero-terminated byte strings. Here one character may not begin a line
        // and another may not end it.
        g_textSettings.badStart[0] = ')';
        g_textSettings.badStart[1] = 0;
        g_textSettings.badEnd[0] = '(';
        g_textSettings.badEnd[1] = 0;
        Feed(c.input);
        EXPECT_EQ(Cells(), c.cells) << c.name;
        EXPECT_EQ(Backlog()->lines, c.lines) << c.name;
        EXPECT_EQ(Backlog()->column, c.column) << c.name;
    }
}

TEST_F(BacklogTest, NoLineHoldsMoreCharactersThanAPageRow) {
    // A forbidden end moved down, a full line after it and forbidden starts pulled up, again and again.
    std::strcpy(g_textSettings.badStart, ")");
    std::strcpy(g_textSettings.badEnd, "(");
    // The first ')' can join a full line as its extra character. The second finds itself at a line
    // start again, and pulling it up too would make the line longer still. The 24 to 26 'b's shift
    // where the brackets meet the line end.
    for (int round = 0; round < 40; ++round) Feed(std::string(24, 'a') + "(" + std::string(24 + round % 3, 'b') + "))");
    size_t longest = 0, run = 0;
    const BacklogBlock* b = Backlog();
    for (int32_t i = 0; i < b->writePos; ++i) {
        const uint16_t c = b->cells[i];
        // Counts cells between breaks; no markers are fed here, so cells and characters are the
        // same number.
        run = (c == kCellBreak || c == kCellWrap || c == kCellRuleBreak) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, static_cast<size_t>(kBacklogRowCells));
}

TEST_F(BacklogTest, NothingIsAppendedWhileASystemScriptRunsOrBeyondTheBuffer) {
    // Appending reports 0 and leaves the write position alone in this run state, so text shown by
    // a system script does not enter the backlog.
    SetRunState(kRunStateSystemScript);
    EXPECT_EQ(BacklogAppend('a', nullptr), 0);
    EXPECT_EQ(Backlog()->writePos, 0);
    SetRunState(kRunStateRunning);
    // Up to two cells before the end: a marker does not fit and is left out whole; characters fill the rest.
    BacklogBlock* b = Backlog();
    // Written straight into the cells: feeding them would insert wraps and end at a position that
    // is harder to foresee.
    for (int32_t i = 0; i < kBacklogCells - 2; ++i) b->cells[i] = 'x';
    b->writePos = kBacklogCells - 2;
    // "{C:f}" needs six cells: two markers, two separators and two letters. Two are free, so none
    // of it is written, and 'y' and 'z' take both.
    Feed("{C:f}yz");
    EXPECT_EQ(b->writePos, kBacklogCells);
    EXPECT_EQ(b->cells[kBacklogCells - 2], 'y');
    EXPECT_EQ(b->cells[kBacklogCells - 1], 'z');
    // In a full buffer a character and a line break are both dropped; the oldest text is not
    // pushed out to make room.
    Feed("w\n");
    EXPECT_EQ(b->writePos, kBacklogCells);
    BacklogClear();
    EXPECT_EQ(b->writePos, 0);
    // Clearing sets the cells to zero as well as the write position, and it keeps the block at the
    // same address, since b is still used here.
    EXPECT_EQ(b->cells[kBacklogCells - 1], 0);
}

TEST_F(BacklogTest, PagesMoveToBothEndsAndTheNewerEndCloses) {
    FeedLines(40);
    ASSERT_EQ(BacklogAttachView(), 1);
    // A page has 17 rows and scroll 0 is the newest one, so 40 lines show L23 to L39. The scroll
    // position is the number of lines back from there, as a negative number; the oldest page is at
    // 17 - 40 = -23.
    EXPECT_EQ(PageRows().front(), "L23");
    EXPECT_EQ(PageRows().back(), "L39");
    // Traced from 0: one page older is -17, the next would be -34 but stops at -23, and a further
    // one moves nothing and gives 0. One line newer is -22, and a page newer from there is -22 +
    // 17 = -5. A step shortened by an end still counts as a move and gives 1.
    struct Step {
        int (*routine)(ScrollbarRecord*);
        int result;
        int32_t scroll;
        const char* top;
    } steps[] = {
        {BacklogPageOlder, 1, -17, "L6"},       {BacklogPageOlder, 1, -23, "L0"},
        {BacklogPageOlder, 0, -23, "L0"},       {BacklogScrollOlderLine, 0, -23, "L0"},
        {BacklogScrollNewerLine, 1, -22, "L1"}, {BacklogPageNewer, 1, -5, "L18"},
        {BacklogPageNewer, 1, 0, "L23"},        {BacklogScrollToOldest, 1, -23, "L0"},
        {BacklogScrollToNewest, 1, 0, "L23"},   {BacklogScrollOlderLine, 1, -1, "L22"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.routine(nullptr), s.result) << s.top;
        EXPECT_EQ(Backlog()->scroll, s.scroll) << s.top;
        EXPECT_EQ(PageRows().front(), s.top);
        // Even a page reached by a shortened step is full, because the scroll limit keeps 17 rows
        // on it.
        EXPECT_EQ(PageRows().size(), 17u);
    }
    BacklogScrollToNewest(nullptr);
    // At the newest page each newer step closes the backlog screen.
    for (int (*routine)(ScrollbarRecord*) : {BacklogPageNewer, BacklogScrollNewerLine, BacklogScrollToNewest}) {
        // Both flags are set again for each routine, since the one before has closed the backlog
        // and cleared them.
        VarSetNumber(VarGetOrCreate("$SYSTEM_backlog_enable"), 1.0);
        Backlog()->open = 1;
        // The result is 0 because the view did not move; closing is not reported as a move.
        EXPECT_EQ(routine(nullptr), 0);
        EXPECT_EQ(Backlog()->open, 0);
        EXPECT_EQ(VarGetNumber("$SYSTEM_backlog_enable", -1), 0.0);
    }
    // One view can be attached at a time, so it is given back at the end.
    BacklogDetachView();
}

TEST_F(BacklogTest, AShortBacklogDoesNotScrollAndAClosedOneNotAtAll) {
    FeedLines(5);
    EXPECT_EQ(BacklogPageOlder(nullptr), 0);  // no view
    ASSERT_EQ(BacklogAttachView(), 1);
    EXPECT_EQ(BacklogAttachView(), 0);  // one view at a time
    for (int (*routine)(ScrollbarRecord*) : {BacklogPageOlder, BacklogScrollOlderLine, BacklogScrollToOldest}) {
        // Five lines are fewer than the 17 of a page, so the oldest page is also the newest and
        // the scroll position has nowhere to go.
        EXPECT_EQ(routine(nullptr), 0);
        EXPECT_EQ(Backlog()->scroll, 0);
    }
    const std::vector<std::string> rows = PageRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.front(), "L0");
    BacklogDetachView();
}

TEST_F(BacklogTest, TheOldestLineStaysWithinReachWhileTheLastHasNoBreak) {
    FeedLines(17);
    // The open line takes a row without adding to the line count: 17 breaks, but 18 rows. A limit
    // of 17 - 17 = 0 taken from the count alone would leave L0 out of reach, so the scroll goes to
    // -1.
    Feed("typing");
    ASSERT_EQ(BacklogAttachView(), 1);
    EXPECT_EQ(PageRows().front(), "L1");
    EXPECT_EQ(PageRows().back(), "typing");
    EXPECT_EQ(BacklogScrollToOldest(nullptr), 1);
    EXPECT_EQ(Backlog()->scroll, -1);
    EXPECT_EQ(PageRows().front(), "L0");
    EXPECT_EQ(PageRows().back(), "L16");
    BacklogDetachView();
}

TEST_F(BacklogTest, AOneLineScrollIsDrawnOffByHalfARowFirstThenInPlace) {
    FeedLines(30);
    ASSERT_EQ(BacklogAttachView(), 1);
    EXPECT_EQ(BacklogRenderPage(), 1);
    EXPECT_EQ(Backlog()->dirty, 0);
    ASSERT_EQ(BacklogScrollOlderLine(nullptr), 1);
    // The page rests at 100. One line older sets the origin 12 above it and, further down, one
    // line newer sets it 12 below, at 112.
    EXPECT_EQ(Backlog()->yOrigin, 88);
    EXPECT_EQ(BacklogRenderPage(), 1);
    // The first drawing used the shifted origin and then put it back. The page stays dirty so that
    // it is drawn once more, in place; the drawing after that clears the flag.
    EXPECT_EQ(Backlog()->yOrigin, 100);
    EXPECT_EQ(Backlog()->dirty, 1);
    EXPECT_EQ(BacklogRenderPage(), 1);
    EXPECT_EQ(Backlog()->dirty, 0);
    ASSERT_EQ(BacklogScrollNewerLine(nullptr), 1);
    EXPECT_EQ(Backlog()->yOrigin, 112);
    BacklogDetachView();
    // The line count and the scroll position belong to the backlog, not to the view, and can be
    // read after the view is gone.
    EXPECT_EQ(BacklogLineCount(), 30);
    EXPECT_EQ(BacklogScrollPosition(), 0);
}

// The frame target cleared to black; its pixels after a drawing of the page.
uint32_t* ClearedFrame(int32_t* width) {
    int32_t h = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    FrameBeginDraw(width, &h, &pixels, &dirty);
    // Black is the known background for the blending checks. The size is in bytes, four to a
    // pixel.
    std::memset(pixels, 0, static_cast<size_t>(*width) * h * 4);
    FrameEndDraw();
    // Marks the page area as changed before the page is drawn.
    DirtyRectAdd(kBacklogPageX, kBacklogPageY, kBacklogPageW, kBacklogPageH);
    // The callers read the drawn page through this pointer after later draw calls, so they rely on
    // the frame buffer keeping its address.
    return pixels;
}

TEST_F(BacklogTest, GlyphsAreDrawnFromTheirCoverageRenderedOrCached) {
    hv::test::DefaultStyle d;
    ASSERT_GE(GlyphCacheAdd(&d.style, 'B'), 0);  // B as the font-loading command leaves it; A is rendered
    Feed("AB\n");
    ASSERT_EQ(BacklogAttachView(), 1);
    int32_t width = 0;
    const uint32_t* frame = ClearedFrame(&width);
    ASSERT_EQ(BacklogRenderPage(), 1);
    const host::FontMetrics fm = host::GetFontMetrics(d.style.font);
    // The cached and the freshly rendered glyph pass through the same check, so the two ways must
    // give identical pixels.
    for (uint32_t code : {uint32_t('A'), uint32_t('B')}) {
        host::GlyphMetrics gm;
        std::vector<uint8_t> bits(kGlyphBufferSize);
        const int size = host::GlyphGray8(d.style.font, code, &gm, bits.data(), bits.size());
        ASSERT_GT(size, 0);
        // Rows of the coverage bitmap are padded to a multiple of four bytes: a glyph 13 pixels
        // wide has a pitch of 16. Dividing the size by the pitch gives the number of rows.
        const int32_t pitch = (gm.blackBoxX + 3) & ~3;
        const int32_t x0 = kBacklogTextX + (code == 'B' ? kBacklogAdvance : 0) + gm.originX;
        // The row origin plus the ascent is the baseline, and originY is how far the bitmap's top
        // lies above it. Horizontally, 'B' starts one advance after 'A'.
        const int32_t y0 = kBacklogRowOrigin + fm.ascent - gm.originY;
        int mismatches = 0, lit = 0;
        for (int32_t j = 0; j < size / pitch; ++j) {
            for (int32_t i = 0; i < gm.blackBoxX; ++i) {
                // White over black at the weight of coverage c: min(255, 4c + 31).
                const uint32_t c = bits[static_cast<size_t>(j * pitch + i)];
                // No coverage paints nothing; otherwise the weight starts at 35 for c = 1 and
                // reaches 255 at c = 56, where it stays for higher values.
                const uint32_t a = c == 0 ? 0 : std::min<uint32_t>(255, 4 * c + 31);
                // The shift divides by 256, not 255, so full weight gives (255 * 255) >> 8 = 254
                // and not pure white.
                const uint32_t v = (255 * a) >> 8;
                // The top byte of the pixel is masked off, so the comparison covers the three
                // colour channels only.
                const uint32_t got = frame[static_cast<size_t>(y0 + j) * width + x0 + i] & 0xFFFFFF;
                mismatches += got != v * 0x010101u;
                lit += v != 0;
            }
        }
        EXPECT_EQ(mismatches, 0) << static_cast<char>(code);
        // Guards against an empty match: blank coverage over a black frame would give no
        // mismatches either.
        EXPECT_GT(lit, 10) << static_cast<char>(code);
    }
    BacklogDetachView();
}

TEST_F(BacklogTest, GlyphsOfAHugeDefaultFontAreDrawnAndClippedToTheFrame) {
    // Rows of 26 full-width black squares (the 26th pulled up as a forbidden line start), each about 200 pixels
    // wide and high, so the last column and the last row run off the frame.
    SetDefaultFont(kDefaultFontFace, 256, 0xFFFFFF, 0, 400, 0);
    // The same character as the code 0x81A1 appended below, here as two bytes with the high one
    // first. Listing it as a forbidden line start lets the 26th square join the row.
    std::strcpy(g_textSettings.badStart, "\x81\xA1");
    for (int i = 0; i < kBacklogRows; ++i) {
        for (int k = 0; k < 26; ++k) BacklogAppend(0x81A1, nullptr);
        BacklogAppend('\n', nullptr);
    }
    // In a round the 26th square is followed by a rule break, which the explicit break replaces,
    // so 26 squares count as one line and not two.
    ASSERT_EQ(Backlog()->lines, kBacklogRows);
    ASSERT_EQ(BacklogAttachView(), 1);
    int32_t width = 0;
    const uint32_t* frame = ClearedFrame(&width);
    // Widens the changed area from the page to the screen, so that glyphs running out of the page
    // area can be seen up to the frame's edge.
    DirtyRectAddScreen();
    ASSERT_EQ(BacklogRenderPage(), 1);
    int rightmost = 0, bottom = 0;
    for (int32_t y = 0; y < 600; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if ((frame[static_cast<size_t>(y) * width + x] & 0xFFFFFF) == 0) continue;
            // Lit pixels this near the edges show that a glyph crossing one is cut there, not left
            // out as a whole.
            if (x >= 780) ++rightmost;
            if (y >= 590) ++bottom;
        }
    }
    // Cut at the frame's edges (an address-checked build also sees that nothing is written beyond them).
    EXPECT_GT(rightmost, 0);
    EXPECT_GT(bottom, 0);
    BacklogDetachView();
}

TEST_F(BacklogTest, OpeningIsRefusedLockedSkippingOrBeforeStart) {
    // The render thread does not run here: only the right button and the accelerator may clear the flag.
    VarSetNumber(VarGetOrCreate("$SYSTEM_backlog_enable"), 1.0);
    // The message 38 is refused and the flag keeps its 1; with 0x204 the same state gives 1 and
    // the flag goes to 0.
    EXPECT_EQ(BacklogTryOpen(38), 0);
    EXPECT_EQ(VarGetNumber("$SYSTEM_backlog_enable", -1), 1.0);
    EXPECT_EQ(BacklogTryOpen(0x204), 1);
    EXPECT_EQ(VarGetNumber("$SYSTEM_backlog_enable", -1), 0.0);
    VarSetNumber(VarGetOrCreate("$SYSTEM_backlog_enable"), 1.0);
    VarSetNumber(VarGetOrCreate("$SYSTEM_backlog_lock"), 1.0);
    // The enable flag is at 1 here, so the refusal comes from the lock variable.
    EXPECT_EQ(BacklogTryOpen(0x800C), 0);
    VarSetNumber(VarGetOrCreate("$SYSTEM_backlog_lock"), 0.0);
    // The lock has been taken off first, so that skipping is the one thing that can refuse the
    // next call.
    g_engine.skipMode = 1;
    EXPECT_EQ(BacklogTryOpen(0x800C), 0);
    g_engine.skipMode = 0;
    // The same call goes through once neither lock nor skipping stands in its way. After
    // BacklogFree it gives 0 again, as there is no backlog to open.
    EXPECT_EQ(BacklogTryOpen(0x800C), 1);
    BacklogFree();
    EXPECT_EQ(BacklogTryOpen(0x800C), 0);
    EXPECT_EQ(BacklogInitFromText(""), 1);
}

TEST_F(BacklogTest, TheVoiceIconSettingTakesOneIntegerConversionOnly) {
    // The file name is a printf pattern for the icon number, with the number of images after '#'.
    // %s would take the number for an address and %n would write through it; the others have two
    // conversions, none, or no count.
    for (const char* value : {"icon%s.bmp#3", "icon%n.bmp#3", "icon%d%d.bmp#3", "icon.bmp#3", "icon%d.bmp"}) {
        BacklogFree();
        // The literal is split before the 'b' because a hex escape takes as many hex digits as
        // follow, and 'b' is one.
        const std::string ini = std::string("[") +
                                "\x83o\x83"
                                "b\x83N\x83\x8D\x83O" +
                                "]\r\nscript=bl.txt\r\nicon_voice=" + value + "\r\n";
        // A refused icon does not fail the initialisation: the backlog works without icon images,
        // and the other settings of the section are still read.
        ASSERT_EQ(BacklogInitFromText(ini.c_str()), 1) << value;
        EXPECT_EQ(Backlog()->iconImages[0], nullptr) << value;
        EXPECT_STREQ(Backlog()->scriptName, "bl.txt");
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// A bound scrollbar

class BacklogScrollbarTest : public BacklogTest {
  protected:
    void SetUp() override {
        BacklogTest::SetUp();
        // Scene code reaches the backlog through these links, so they are set before the backlog
        // node is made and the scrollbar is bound to it.
        g_sceneLinks.backlogNodeDraw = BacklogNodeDraw;
        g_sceneLinks.backlogDetachView = BacklogDetachView;
        g_sceneLinks.backlogBindScrollbar = BacklogBindScrollbar;
        host::detail::SetCachedWindowSize(800, 600);
        ASSERT_EQ(AddLayer(1), 1);
        // 117 lines less the 17 of a page leave 100 scroll steps, so one line is one hundredth of
        // the track.
        FeedLines(117);  // 100 lines beyond the first page
        ASSERT_EQ(SceneCreateBacklog("CreateBacklog();", 1, "scope", "bl", 10), 1);
        // A vertical track from (700, 500) up to (700, 100): index 0, the newest page, at the bottom.
        ASSERT_EQ(SceneCreateScrollbar("CreateScrollbar();", 1, "scope", "sb", SpriteNewSurface(16, 20, 0xFFFFFF, 255),
                                       11, 700, 500, 700, 100, 0, "VERTICAL"),
                  1);
        ASSERT_EQ(SceneSetScrollbar("sb", 1, "bl"), 1);
        // Held while the node is looked up in the layer's list.
        ScopedLock lock(SceneLock);
        bar = FindNodeByPath(LayerFirstNode(1), "sb");
        ASSERT_NE(bar, nullptr);
        record = bar->scrollbar;
    }
    void TearDown() override {
        // Removing the layer takes the backlog node with it and closes the backlog, as the next
        // line checks. The links stay set until that is done, and the block is freed last.
        RemoveLayer(1);
        EXPECT_EQ(BacklogIsOpen(), 0);
        g_sceneLinks.backlogNodeDraw = nullptr;
        g_sceneLinks.backlogDetachView = nullptr;
        g_sceneLinks.backlogBindScrollbar = nullptr;
        BacklogTest::TearDown();
    }
    // The wheel as the focus input hands it to the scrollbar of a choice pass.
    int Wheel(int32_t code) {
        ScopedLock lock(SceneLock);
        // The scrollbar has to be the active button of the pass for the wheel input to be applied
        // to it.
        bar->buttonActive = 1;
        MatchRequest r{};
        r.input = code;
        r.routine = ApplyFocusInput;
        ApplyFocusInput(bar, &r);
        // A bar that used the wheel puts ReturnZero in the request's routine, so that the input is
        // not applied a second time. If nothing moved the routine stays as it was and the helper
        // gives 0.
        return r.routine == ReturnZero ? 1 : 0;
    }
    int32_t ThumbY() const { return record->thumb->y; }
    // Both pointers refer to objects owned by the layer and are good until TearDown removes it.
    SceneNode* bar = nullptr;
    ScrollbarRecord* record = nullptr;
};

TEST_F(BacklogScrollbarTest, TheWheelAndTheRequestWordsMoveTheViewByWholeLines) {
    // Binding replaces the scrollbar's step routines with those of the backlog, so stepping back
    // means going one line older.
    ASSERT_EQ(record->stepBack, BacklogScrollOlderLine);
    EXPECT_EQ(record->active, 1);
    EXPECT_EQ(record->currentIndex, 0u);
    EXPECT_EQ(Wheel(kInputWheelForward), 1);
    EXPECT_EQ(BacklogScrollPosition(), -1);
    EXPECT_EQ(Wheel(kInputWheelForward), 1);
    EXPECT_EQ(BacklogScrollPosition(), -2);
    EXPECT_EQ(Wheel(kInputWheelBackward), 1);
    EXPECT_EQ(BacklogScrollPosition(), -1);
    // The newest page begins at L100 (117 - 17), so one line older begins at L99.
    EXPECT_EQ(PageRows().front(), "L99");
    // The thumb stands at the share of the way to the oldest page: 1 of 100 lines.
    EXPECT_EQ(record->currentIndex, record->lastIndex / 100);
    {
        ScopedLock lock(SceneLock);
        EXPECT_EQ(ScrollbarDecrement(bar), 1);  // one line older
        EXPECT_EQ(BacklogScrollPosition(), -2);
        // Called straight through the record, as the scrollbar code does; on a bound bar the end
        // of the track is the oldest page.
        EXPECT_EQ(record->toEnd(record), 1);
    }
    EXPECT_EQ(BacklogScrollPosition(), -100);
    EXPECT_EQ(record->currentIndex, record->lastIndex);
    EXPECT_EQ(ThumbY(), record->track[record->lastIndex].y);
    EXPECT_EQ(PageRows().front(), "L0");
    // Wheel takes SceneLock itself, and the block above has already given it back.
    EXPECT_EQ(Wheel(kInputWheelForward), 0);  // already the oldest: nothing moves
    EXPECT_EQ(BacklogScrollPosition(), -100);
}

TEST_F(BacklogScrollbarTest, DraggingTheThumbScrollsInProportionAndTrackClicksPage) {
    // The thumb at the newest end (500); a click above it pages older.
    host::detail::SetCachedMouse(705, 300);
    // The cursor at 300 is above the thumb at 500, so the press counts as a click on the track and
    // moves by one page, 17 lines.
    EXPECT_EQ(BacklogScrollDrag(record, 1), 1);
    EXPECT_EQ(BacklogScrollPosition(), -17);
    // A second argument of 0 means the button is up, which ends the hold and scrolls nothing.
    EXPECT_EQ(BacklogScrollDrag(record, 0), 0);
    // Drag the thumb: the first event only takes hold, then the position follows the cursor.
    host::detail::SetCachedMouse(705, ThumbY() + 5);
    // The cursor is 5 pixels inside the thumb, so this press takes hold of it and the position
    // stays at -17.
    EXPECT_EQ(BacklogScrollDrag(record, 1), 1);
    EXPECT_EQ(BacklogScrollPosition(), -17);
    host::detail::SetCachedMouse(705, 90);  // beyond the track's start: the oldest page
    EXPECT_EQ(BacklogScrollDrag(record, 1), 1);
    EXPECT_EQ(BacklogScrollPosition(), -100);
    EXPECT_EQ(record->currentIndex, record->lastIndex);
    host::detail::SetCachedMouse(705, 600);  // beyond its end and the thumb: the newest
    EXPECT_EQ(BacklogScrollDrag(record, 1), 1);
    EXPECT_EQ(BacklogScrollPosition(), 0);
    EXPECT_EQ(record->currentIndex, 0u);
    // Halfway along the track and the thumb's height: half the lines older.
    host::detail::SetCachedMouse(705, 100 + (400 + 20) / 2);
    EXPECT_EQ(BacklogScrollDrag(record, 1), 1);
    // The way runs from 100 to 520, the track's 400 pixels and the thumb's 20. The cursor is at
    // 310, 210 of 420 from the newest end, which makes 50 of the 100 lines.
    EXPECT_EQ(BacklogScrollPosition(), -50);
    EXPECT_EQ(BacklogScrollDrag(record, 0), 0);
    EXPECT_EQ(record->dragging, 0);
}

TEST_F(BacklogScrollbarTest, OnATrackFromTheTopTheThumbStillFollowsTheCursor) {
    // A second scrollbar whose index 0, the newest end, is at the top (100) and the oldest at the bottom (500).
    ASSERT_EQ(SceneCreateScrollbar("CreateScrollbar();", 1, "scope", "down", SpriteNewSurface(16, 20, 0xFFFFFF, 255),
                                   11, 740, 100, 740, 500, 0, "VERTICAL"),
              1);
    // The same backlog now has a second scrollbar whose track runs the other way; the direction
    // has to come from the track, not from an assumption that older is up.
    ASSERT_EQ(SceneSetScrollbar("down", 1, "bl"), 1);
    ScrollbarRecord* down = nullptr;
    {
        ScopedLock lock(SceneLock);
        down = FindNodeByPath(LayerFirstNode(1), "down")->scrollbar;
    }
    // The drag routine is installed by the binding; the test then calls it directly instead of
    // going through the scene's input.
    ASSERT_EQ(down->drag, BacklogScrollDrag);
    // A click below the thumb pages older, moving the thumb down towards the cursor.
    host::detail::SetCachedMouse(745, 300);
    EXPECT_EQ(BacklogScrollDrag(down, 1), 1);
    EXPECT_EQ(BacklogScrollPosition(), -17);
    // Here older means a larger y: 17 of 100 lines along 400 pixels put the thumb at about 168.
    EXPECT_GT(down->thumb->y, 100);
    EXPECT_EQ(BacklogScrollDrag(down, 0), 0);
    host::detail::SetCachedMouse(745, down->thumb->y + 5);
    EXPECT_EQ(BacklogScrollDrag(down, 1), 1);
    host::detail::SetCachedMouse(745, 600);  // past the bottom: the oldest page, the thumb at the bottom
    EXPECT_EQ(BacklogScrollDrag(down, 1), 1);
    EXPECT_EQ(BacklogScrollPosition(), -100);
    // The oldest page is at the last index whichever way the track runs, so the index can be
    // checked just as on the first scrollbar.
    EXPECT_EQ(down->currentIndex, down->lastIndex);
    host::detail::SetCachedMouse(745, 50);  // past the top: the newest
    EXPECT_EQ(BacklogScrollDrag(down, 1), 1);
    EXPECT_EQ(BacklogScrollPosition(), 0);
    EXPECT_EQ(down->currentIndex, 0u);
    EXPECT_EQ(BacklogScrollDrag(down, 0), 0);
}

// ---------------------------------------------------------------------------------------------------------------------
// The block

std::vector<uint8_t> Block(const std::vector<uint16_t>& cells, int32_t column, int32_t lines, int64_t total = -1) {
    // Builds a saved block by hand: a 20-byte header and two bytes per cell. The header is magic,
    // marker, total size, column and lines, with four bytes for each.
    std::vector<uint8_t> b(20 + 2 * cells.size());
    std::memcpy(b.data(), "HVSB", 4);
    auto put = [&](size_t at, uint32_t v) {
        // Written byte by byte, least significant first, so the layout does not depend on the
        // machine the test runs on.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(4, kFormatMarker);
    // The default of -1 stores the true size; another value goes in as given, so a test can make
    // the header disagree with the data.
    put(8, total < 0 ? static_cast<uint32_t>(b.size()) : static_cast<uint32_t>(total));
    put(12, static_cast<uint32_t>(column));
    put(16, static_cast<uint32_t>(lines));
    for (size_t i = 0; i < cells.size(); ++i) {
        // The low byte comes first: the cell 0x82A0 is stored as A0 82.
        b[20 + 2 * i] = static_cast<uint8_t>(cells[i]);
        b[21 + 2 * i] = static_cast<uint8_t>(cells[i] >> 8);
    }
    return b;
}

TEST_F(BacklogTest, TheBlockRoundTrips) {
    size_t size = 0;
    uint8_t* empty = BacklogSerialize(&size);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 20u);
    // A byte-for-byte comparison with the hand-built header, so an error made alike by saving and
    // restoring would still be found here.
    EXPECT_EQ(std::vector<uint8_t>(empty, empty + size), Block({}, 0, 0));
    EXPECT_EQ(BacklogRestore(empty, size), 1);
    EXPECT_EQ(Backlog()->writePos, 0);
    // The block comes from the engine's heap and belongs to the caller, who frees it with
    // HeapFreeSafe.
    HeapFreeSafe(empty);

    // One text with a voice marker, a wrap after 25 of the 30 'q's, an explicit break and a lone
    // byte of 0x82. The next line adds the two-byte code 0x82A0, which has to stay apart from that
    // single byte.
    Feed("{Ann:voice/a01}" + std::string(30, 'q') + "\nend\x82");
    BacklogAppend(0x82A0, nullptr);
    const std::string before = Cells();
    const int32_t lines = Backlog()->lines, column = Backlog()->column;
    uint8_t* block = BacklogSerialize(&size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 20u + 2u * static_cast<size_t>(Backlog()->writePos));
    BacklogClear();
    ASSERT_EQ(BacklogAttachView(), 1);
    // A scroll position left from other text, which need not exist in the restored one; the
    // restore has to set it back to the newest page.
    Backlog()->scroll = -3;
    EXPECT_EQ(BacklogRestore(block, size), 1);
    EXPECT_EQ(Cells(), before);
    EXPECT_EQ(Backlog()->lines, lines);
    EXPECT_EQ(Backlog()->column, column);
    EXPECT_EQ(Backlog()->scroll, 0);
    EXPECT_EQ(Backlog()->dirty, 0);
    HeapFreeSafe(block);
    BacklogDetachView();
}

TEST_F(BacklogTest, TheBlockGoesThroughAPackedFile) {
    // As the save and load roads store it: packed through a file record under the file's name, unpacked on loading.
    Feed("saved line\n");
    const std::string before = Cells();
    const std::string path = std::string(HALVORN_BINARY_DIR) + "/backlog_test_bklg.qzf";
    size_t size = 0;
    FileRecord out;
    ASSERT_EQ(FileOpen(path.c_str(), &out), 1);
    ASSERT_EQ(out.openForWriting(&out), 1);
    // The block and its size are put into the record by hand, in place of a load, because packing
    // works on these two fields.
    out.data = BacklogSerialize(&size);
    out.size = static_cast<uint32_t>(size);
    ASSERT_EQ(out.pack(&out), 1);
    // Packing has changed the record's data and size, so these are the packed bytes; the result is
    // the number of one-byte items written.
    ASSERT_EQ(out.write(&out, out.data, 1, out.size), out.size);
    FileRelease(&out);
    BacklogClear();
    FileRecord in;
    ASSERT_EQ(FileOpen(path.c_str(), &in), 1);
    // Loading also unpacks, so what the check and the restore receive is the plain block again.
    ASSERT_EQ(in.loadWhole(&in), 1);
    EXPECT_EQ(BacklogCheckBlock(in.data, in.size), 1);
    EXPECT_EQ(BacklogRestore(in.data, in.size), 1);
    FileRelease(&in);
    EXPECT_EQ(Cells(), before);
    std::remove(path.c_str());
}

TEST_F(BacklogTest, DamagedBlocksAreRefusedOrMended) {
    const uint16_t M = kCellMarker, S = kCellMarkerSep;
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        // 0 means refused, with the backlog left as it was; 1 means taken, perhaps after mending.
        // A damaged head leads to a refusal, while wrong sizes, counts or cells behind a good head
        // are mended.
        int result;
        // What mending leaves: zeros, stray separators and the control value 3 are dropped. A
        // marker that is not closed, or has a break inside, loses its marker cells and keeps its
        // letters as text. A total beyond the data is cut to the cells present, and one below the
        // header means no cells.
        std::string cells;  // after a restore that took the block
        int32_t lines, column;
    } cases[] = {
        {"wrong magic",
         [] {
             auto b = Block({'a'}, 1, 0);
             b[0] = 'X';
             return b;
         }(),
         0, "", 0, 0},
        {"wrong marker",
         [] {
             auto b = Block({'a'}, 1, 0);
             b[4] ^= 1;
             return b;
         }(),
         0, "", 0, 0},
        {"shorter than its header",
         [] {
             auto b = Block({}, 0, 0);
             b.pop_back();
             return b;
         }(),
         0, "", 0, 0},
        {"a first byte of 0", std::vector<uint8_t>(20, 0), 0, "", 0, 0},
        {"a total beyond the file", Block({'a', 'b'}, 2, 0, 20 + 2 * 1000000), 1, "ab", 0, 2},
        {"a total below the header", Block({'a', 'b'}, 2, 0, 3), 1, "", 0, 0},
        {"counts that lie", Block({'a', 10, 'b'}, 900, -50), 1, "a|b", 1, 1},
        {"zero and stray cells", Block({'a', 0, S, 'b', 3, 'c'}, 3, 0), 1, "abc", 0, 3},
        {"an unclosed marker", Block({M, S, 'A', S, 'f', 'x'}, 1, 0), 1, "Afx", 0, 3},
        {"a marker with a break inside", Block({M, S, 'A', 10, S, 'f', M, 'x'}, 1, 0), 1, "A|fx", 1, 2},
        {"a whole marker", Block({M, S, 'A', S, 'f', M, 'x'}, 1, 0), 1, "{A:f}x", 0, 1},
        {"an overlong line", Block(std::vector<uint16_t>(30, 'z'), 30, 0), 1, std::string(26, 'z') + "/zzzz", 1, 4},
    };
    for (const Case& c : cases) {
        BacklogClear();
        // Something has to be there beforehand: a refused block must leave it, and a block that is
        // taken must replace it.
        Feed("shown\n");
        const std::string shown = Cells();
        EXPECT_EQ(BacklogRestore(c.block.data(), c.block.size()), c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(Cells(), shown) << c.name;
            continue;
        }
        EXPECT_EQ(Cells(), c.cells) << c.name;
        EXPECT_EQ(Backlog()->lines, c.lines) << c.name;
        EXPECT_EQ(Backlog()->column, c.column) << c.name;
        int32_t first = 0, last = -1;
        // A block mended down to no cells need not have a page, so the range is checked only when
        // one was selected. It has to lie inside the written cells, or drawing would read past the
        // text.
        if (BacklogSelectPage(Backlog(), &first, &last)) {
            EXPECT_GE(first, 0) << c.name;
            EXPECT_LT(last, Backlog()->writePos) << c.name;
        }
    }
    // A size that looks large enough does not help when there is no data.
    EXPECT_EQ(BacklogRestore(nullptr, 40), 0);
}

TEST_F(BacklogTest, ABlockOfMoreCellsThanTheBufferRestoresTheBuffer) {
    std::vector<uint16_t> cells(static_cast<size_t>(kBacklogCells) + 10, 'k');
    // A break in each 21st cell makes rows of 20 characters. These are short enough that the
    // restore inserts no wraps, which would shift the cells and change the count.
    for (size_t i = 20; i < cells.size(); i += 21) cells[i] = kCellBreak;
    const std::vector<uint8_t> block = Block(cells, 0, 0);
    ASSERT_EQ(BacklogRestore(block.data(), block.size()), 1);
    EXPECT_EQ(Backlog()->writePos, kBacklogCells);
    // The header says 0 lines, but the breaks are counted from the cells that fit. They sit at 20,
    // 41, 62 and so on, so the first kBacklogCells cells hold kBacklogCells / 21 of them, rounded
    // down; the ten cells beyond are dropped.
    EXPECT_EQ(Backlog()->lines, kBacklogCells / 21);
}

}  // namespace
