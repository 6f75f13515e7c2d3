// The text commands run from script fixtures: message windows drawn in their box, sizes measured with AUTO, fonts
// loaded ahead, preformatted text windows, the interval and the default font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/settings.h"
#include "host/host.h"
#include "host/video.h"
#include "text/font.h"
#include "text/text_layout.h"

namespace {

using hv::test::Nodes;
using hv::test::RunChapter;
using Log = std::vector<std::string>;

// Lit pixels of the last presented frame inside and outside the box (x, y, w, h).
std::pair<int, int> LitInsideOutside(int bx, int by, int bw, int bh) {
    // The pending frame is presented first, so that the copy taken below shows what the chapter
    // drew last.
    host::PresentPendingFrame();
    std::basic_string<uint32_t> pixels;
    int w = 0, h = 0;
    // With no frame to read, both counts are -1. That fails the callers' checks on either side, so
    // a missing picture cannot pass for an empty one.
    if (!host::LastPresentedFrame(&pixels, &w, &h)) return {-1, -1};
    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The top byte is masked off, so a pixel counts as lit only through its colour.
            if ((pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == 0) continue;
            (x >= bx && x < bx + bw && y >= by && y < by + bh ? inside : outside) += 1;
        }
    }
    return {inside, outside};
}

TEST(TextCommands, AMessageIsTypedInsideItsBox) {
    // 漢字かな in white, typed well within the second the chapter waits.
    hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
    // The escapes are the Shift-JIS bytes of the four characters named above, two bytes each.
    RunChapter("CreateText(\"msg\", 1, 100, 400, 300, 80, \"\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8\");\nWait(1000);\n");
    auto [inside, outside] = LitInsideOutside(100, 400, 300, 80);
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

// The first name is broken Shift-JIS: 0xFF cannot follow the lead byte 0x81, and the lead byte
// 0x82 is cut off by the closing quote. The second is well formed but names no font.
TEST(TextCommands, DamagedOrMissingFontNamesFallBackToTheJapaneseGothic) {
    for (const char* face : {"\x81\xFF\x82", "No Such Face"}) {
        RunChapter(std::string("SetFont(\"") + face + "\", 20, #FFFFFF, #000000, BOLD, AROUND);\n" +
                   "CreateText(\"msg\", 1, 10, 10, AUTO, AUTO, \"\x82\xA0\x82\xA2\");\nWait(500);\n");
        // AUTO leaves the size of the window to the text, so the check uses a fixed area with
        // ample room for two characters of size 20.
        auto [inside, outside] = LitInsideOutside(10, 10, 200, 100);
        EXPECT_GT(inside, 50) << face;
        EXPECT_EQ(outside, 0) << face;
    }
    hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
}

TEST(TextCommands, NodesRecordTheirStatementsAndLoadTextMakesOneWindowPerSection) {
    std::map<std::string, std::string> files;
    files["main.txt"] = hv::test::Chapter(
        "CreateText(\"msg\", 1, 0, 0, AUTO, 40, \"hello\");\n"
        "LoadFont(\"font\", \"\x82l\x82r\", 16, #FFFFFF, #000000, NORMAL, NONE, \"abc\");\n"
        "CreateName(\"talk\");\n"
        "LoadText(\"main\", \"talk\", 400, 300, NULL, NULL);\n"
        "Wait(1000);\n"
        "<PRE talk>\n"
        "[first]\n"
        "ab<?>\n"
        "[second]\n"
        "cd\n"
        "</PRE>\n");
    ASSERT_EQ(hv::test::StartMain(files), 1);
    // The nodes are listed halfway through the chapter's one-second wait, while the script still
    // holds them.
    host::SleepMs(500);
    Log nodes = Nodes();
    hv::test::FinishMain();
    ASSERT_GE(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], "msg by  CreateText(\"msg\",1,0,0,AUTO,40,\"hello\");");
    // A search backwards from position 0 can match only at the start, so this compares the
    // beginning of the record and leaves the font name's bytes out.
    EXPECT_EQ(nodes[1].rfind("font by  LoadFont(\"font\",", 0), 0u) << nodes[1];
    std::string all;
    // The records are joined because the section windows are looked for by content, wherever they
    // stand in the list.
    for (const std::string& n : nodes) all += n + "\n";
    EXPECT_NE(all.find("talk/first by talk LoadText("), std::string::npos) << all;
    EXPECT_NE(all.find("talk/second by talk LoadText("), std::string::npos) << all;
}

TEST(TextCommands, TheIntervalAndItsVariable) {
    // The spaces after 45 do no harm, and the negative value is refused: the interval is still 45
    // after both calls.
    RunChapter("SetBaseTextInterval(45  );\nSetBaseTextInterval(-5);\n");
    EXPECT_EQ(hv::g_textSettings.interval, 45);
    EXPECT_EQ(hv::test::Number("$SYSTEM_text_interval"), 45.0);
    RunChapter("SetBaseTextInterval(30);\n");
}

}  // namespace
