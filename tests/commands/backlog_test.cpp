// The backlog's commands from script fixtures: an open view drawn headless shows the text typed and entered earlier,
// lines entered with and without a voice, emptying, the script's queries, and the start script emptying it.
#include <gtest/gtest.h>

#include <string>

#include "commands_fixture.h"
#include "core/settings.h"
#include "host/host.h"
#include "host/video.h"
#include "scene/scene_links.h"
#include "script/script_links.h"
#include "text/backlog.h"
#include "text/font.h"

namespace {

using hv::test::Number;
using hv::test::RunChapter;

class BacklogCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
        hv::BacklogFree();
        ASSERT_EQ(hv::BacklogInitFromText(""), 1);
        // As the wiring does.
        hv::g_scriptLinks.backlogClear = hv::BacklogClear;
        hv::g_scriptLinks.backlogLineCount = hv::BacklogLineCount;
        hv::g_scriptLinks.backlogScrollPosition = hv::BacklogScrollPosition;
        hv::g_sceneLinks.backlogNodeDraw = hv::BacklogNodeDraw;
        hv::g_sceneLinks.backlogDetachView = hv::BacklogDetachView;
    }
    void TearDown() override {
        hv::BacklogFree();
        hv::g_scriptLinks.backlogClear = nullptr;
        hv::g_scriptLinks.backlogLineCount = nullptr;
        hv::g_scriptLinks.backlogScrollPosition = nullptr;
        hv::g_sceneLinks.backlogNodeDraw = nullptr;
        hv::g_sceneLinks.backlogDetachView = nullptr;
    }
};

// Lit pixels of the last presented frame inside and outside the rectangle (x, y, w, h).
std::pair<int, int> Lit(int bx, int by, int bw, int bh) {
    host::PresentPendingFrame();
    std::basic_string<uint32_t> pixels;
    int w = 0, h = 0;
    if (!host::LastPresentedFrame(&pixels, &w, &h)) return {-1, -1};
    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == 0) continue;
            (x >= bx && x < bx + bw && y >= by && y < by + bh ? inside : outside) += 1;
        }
    }
    return {inside, outside};
}

TEST_F(BacklogCommands, AnOpenBacklogShowsTheTextShownBefore) {
    hv::BacklogAppend('x', nullptr);  // from before the start: the start script empties the backlog
    RunChapter(
        "$before = BacklogRow();\n"
        // 漢字 typed in a message window, then gone; a line entered by the script.
        "CreateText(\"msg\", 1, 100, 400, 300, 80, \"\x8A\xBF\x8E\x9A\");\nWait(1000);\nDelete(\"msg\");\n"
        "SetBacklog(\"AB\", NULL, NULL);\n"
        "CreateBacklog(\"bl\", 10);\nWait(300);\n"
        "$rows = BacklogRow();\n$scroll = BacklogLine();\n$open = EnableBacklog();\n");
    EXPECT_EQ(Number("$before"), 0);
    EXPECT_EQ(Number("$scroll"), 0);
    EXPECT_EQ(Number("$open"), 1);
    // Row 0 holds the typed 漢字 and then AB, from (120, 100), 19 pixels a character; nothing is drawn outside the
    // page.
    EXPECT_EQ(Number("$rows"), 1);
    auto [typed, besideTyped] = Lit(120, 100, 2 * 19, 24);
    auto [entered, besideEntered] = Lit(120 + 2 * 19, 100, 2 * 19, 24);
    EXPECT_GT(typed, 40);
    EXPECT_GT(entered, 20);
    auto [page, outside] = Lit(hv::kBacklogPageX, hv::kBacklogPageY, hv::kBacklogPageW, hv::kBacklogPageH);
    EXPECT_EQ(page, typed + entered);
    EXPECT_EQ(outside, 0);
    (void)besideTyped;
    (void)besideEntered;
    // The view went with its script's layer.
    EXPECT_EQ(hv::BacklogIsOpen(), 0);
}

TEST_F(BacklogCommands, LinesAreEnteredWithOrWithoutAVoiceAndEmptied) {
    RunChapter(
        "SetBacklog(\"ab\", NULL, NULL);\n$a = BacklogRow();\n"
        "SetBacklog(\"\", \"voice/x01\", \"Ann\");\n$b = BacklogRow();\n"
        "SetBacklog(\"c\", \"null\", \"Ann\");\n$c = BacklogRow();\n");
    EXPECT_EQ(Number("$a"), 1);
    EXPECT_EQ(Number("$b"), 1);
    EXPECT_EQ(Number("$c"), 2);
    const hv::BacklogBlock* b = hv::Backlog();
    const std::string expected = std::string("ab\n") + "\x10\x11" + "Ann" + "\x11" + "voice/x01" + "\x10" + "c\n";
    std::string cells;
    for (int32_t i = 0; i < b->writePos; ++i) cells += static_cast<char>(b->cells[i]);
    EXPECT_EQ(cells, expected);
    RunChapter("SetBacklog(\"ab\", NULL, NULL);\nClearBacklog();\n$a = BacklogRow();\n");
    EXPECT_EQ(Number("$a"), 0);
    EXPECT_EQ(hv::Backlog()->writePos, 0);
}

}  // namespace
