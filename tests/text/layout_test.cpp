// Layout of message text and text windows, checked against the font's own metrics.
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "script/variables.h"
#include "text_fixture.h"

using namespace hv;
using hv::test::DefaultStyle;
using hv::test::DestroyLayout;
using hv::test::GlyphText;
using hv::test::MessageLayout;
using hv::test::WindowLayout;

namespace {

class LayoutTest : public hv::test::TextTest {};

constexpr int32_t kRuby = 10;   // ruby height with a ruby rate of 0
constexpr int32_t kShift = 16;  // message glyphs move down by this much at the end

TEST_F(LayoutTest, MessageCharactersEscapesAndWaits) {
    struct Case {
        const char* text;
        const char* glyphs;
        int waitIndex;
        int32_t wait;
    };
    const Case cases[] = {
        {"ab", "ab", -1, 0},
        {"a.b", "ab", 1, 100},
        {"a,b", "ab", 1, 500},
        {"a&.b", "a.b", -1, 0},
        {"a&,b", "a,b", -1, 0},
        {"a\\.b", "a.b", -1, 0},
        {"a\\<b", "a<b", -1, 0},
        {"a\\.\\b", "a.\\b", -1, 0},  // a backslash right after an escaped character is drawn
        {"<PRE>a.b,<c</PRE>d.", "a.b,<cd", -1, 0},
        {"a<WAIT=250>b", "ab", 1, 250},
        {"a<WAIT x=20><WAIT=5>b", "ab", 1, 25},
        {"a<br>b", "ab", -1, 0},  // only the upper-case line break tag is one
        {"<XYZ>a<FOO", "a", -1, 0},
        // 表 has the backslash byte as its trail byte: it is one character, and the full stop after it a wait.
        {"\x95\x5C.x", "<955C>x", 1, 100},
    };
    for (const Case& c : cases) {
        TextLayout* l = MessageLayout(c.text, 400, 100);
        ASSERT_NE(l, nullptr) << c.text;
        EXPECT_EQ(GlyphText(l), c.glyphs) << c.text;
        if (c.waitIndex >= 0) {
            EXPECT_EQ(l->extraWait[c.waitIndex], c.wait) << c.text;
        }
        EXPECT_EQ(l->current, 0);
        DestroyLayout(l);
    }
}

TEST_F(LayoutTest, MessageGlyphsArePlacedByTheirMetrics) {
    DefaultStyle d;
    GlyphSlot a = d.Metrics('a'), b = d.Metrics('b'), kan = d.Metrics(0x8ABF);
    TextLayout* l = MessageLayout("ab<BR>\x8A\xBF", 400, 100);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->glyphs[0].sprite->x, a.originX);
    EXPECT_EQ(l->glyphs[0].sprite->y, kRuby + a.top + kShift);
    EXPECT_EQ(l->glyphs[1].sprite->x, a.cellIncX + b.originX);
    // The line break adds the line height (16, or the font's height when taller).
    EXPECT_EQ(l->glyphs[2].sprite->x, kan.originX);
    EXPECT_EQ(l->glyphs[2].sprite->y, kRuby + 16 + kan.top + kShift);
    EXPECT_EQ(l->glyphs[0].sprite->geometry, nullptr);
    DestroyLayout(l);
}

TEST_F(LayoutTest, MessageStopsAtTheBoxBottom) {
    // With a box 40 high: the first line starts at 10, the second at 26; 26 + 16 reaches 40, so only "a" stays.
    TextLayout* l = MessageLayout("a<BR>b<BR>c", 200, 40);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(GlyphText(l), "a");
    DestroyLayout(l);
}

TEST_F(LayoutTest, LineBreakingAllowsOneForbiddenStartPerLine) {
    DefaultStyle d;
    const uint32_t a = 0x82A0;  // あ
    GlyphSlot m = d.Metrics(a);
    // 、 may not start a line.
    std::strcpy(g_textSettings.badStart, "\x81\x41");
    const int32_t width = 3 * m.cellIncX + 1;
    // あああ、、あ: the first 、 overhangs the first line, the second wraps.
    TextLayout* l = MessageLayout("\x82\xA0\x82\xA0\x82\xA0\x81\x41\x81\x41\x82\xA0", width, 200);
    ASSERT_NE(l, nullptr);
    const int32_t line0 = l->glyphs[0].sprite->y - l->glyphs[0].top;
    auto lineOf = [&](int i) { return (l->glyphs[i].sprite->y - l->glyphs[i].top - line0) / 16; };
    EXPECT_EQ(lineOf(3), 0);
    EXPECT_EQ(lineOf(4), 1);
    EXPECT_EQ(lineOf(5), 1);
    DestroyLayout(l);
    // Also in bad_end: no overhang.
    std::strcpy(g_textSettings.badEnd, "\x81\x41");
    l = MessageLayout("\x82\xA0\x82\xA0\x82\xA0\x81\x41", width, 200);
    ASSERT_NE(l, nullptr);
    EXPECT_GT(l->glyphs[3].sprite->y, l->glyphs[0].sprite->y);
    DestroyLayout(l);
}

TEST_F(LayoutTest, TagsSetEventsFontsAndColours) {
    TextLayout* l = MessageLayout("a<K>b<INTERVAL=40>c</INTERVAL>d<INTERVAL=-5>e", 400, 100);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(GlyphText(l), "abcde");
    EXPECT_EQ(l->clickWait[1], 1);
    EXPECT_EQ(l->logBreak[1], 1);
    EXPECT_EQ(l->intervalChange[2], 40);
    EXPECT_EQ(l->intervalChange[3], 0);
    EXPECT_EQ(l->intervalChange[4], 0);  // a negative interval never elapsed; it is the default again
    EXPECT_EQ(l->intervalChange[0], -1);
    DestroyLayout(l);

    l = MessageLayout("<FONT SIZE=32>a<FONT>b<FONT SIZE=xx>c</FONT>d<FONT INCOLOR=#FF0000>e", 400, 200);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->glyphs[0].fontHeight, 32);
    EXPECT_EQ(l->glyphs[1].fontHeight, 32);  // no attributes: nothing changes
    EXPECT_EQ(l->glyphs[2].fontHeight, 32);  // not a number: nothing changes
    EXPECT_EQ(l->glyphs[3].fontHeight, 16);
    const Surface* e = l->glyphs[4].sprite->image;
    uint32_t opaque = 0;
    for (int i = 0; i < e->bufferWidth * e->bufferHeight; ++i)
        if ((e->pixels[i] >> 24) == 255) opaque = e->pixels[i];
    EXPECT_EQ(opaque, 0xFFFF0000u);
    DestroyLayout(l);

    l = MessageLayout("<I>a</I>a<U>a", 400, 100);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(GlyphText(l), "aaa");
    DestroyLayout(l);
}

TEST_F(LayoutTest, RubyAndValueSubstitution) {
    // 漢字 with the reading かな.
    TextLayout* l = MessageLayout("<RUBY=\x82\xA9\x82\xC8>\x8A\xBF\x8E\x9A</RUBY>x", 400, 100);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(GlyphText(l), "<8ABF><8E9A>x");
    EXPECT_EQ(l->rubyStart[0], 0);
    EXPECT_EQ(l->rubyCount[0], 2);
    EXPECT_EQ(l->rubyBase[0], 2);
    ASSERT_NE(l->ruby[0].sprite, nullptr);
    EXPECT_EQ(l->ruby[0].code, 0x82A9);
    EXPECT_EQ(l->ruby[0].fontHeight, kRuby);
    EXPECT_EQ(l->rubyStart[1], -1);
    DestroyLayout(l);

    VarSetString(VarGetOrCreate("$who"), "A<K>B");
    VariableSlot* n = VarGetOrCreate("$count");
    VarSetNumber(n, 42.9);
    VarSetNumber(VarGetOrCreate("#huge"), 1e300);
    l = MessageLayout("[<VALUE NAME=$who>][<VALUE NAME=$count>][<VALUE NAME=$nothing_here>][<VALUE NAME=#huge>]", 800,
                      100);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(GlyphText(l), "[AB][42][0][2147483647]");
    EXPECT_EQ(l->clickWait[2], 1);  // markup in a value is read like markup in the text
    DestroyLayout(l);
}

TEST_F(LayoutTest, VoiceCuesAreRecorded) {
    // Two cues before one character: the first stays on a glyph-less index, the character takes the next.
    TextLayout* l =
        MessageLayout("<VOICE NAME=\"v 1\", CLASS=Ann,SRC=a01>\r\n<VOICE NAME=v2,MODE=off,SRC=a02>x", 400, 100);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(GlyphText(l), "x");
    ASSERT_NE(l->voice[0], nullptr);
    ASSERT_NE(l->voice[1], nullptr);
    EXPECT_STREQ(l->voice[0]->name, "v 1");  // these values end only at a comma or a double quote
    EXPECT_STREQ(l->voice[0]->className, "Ann");
    EXPECT_EQ(l->voice[0]->mode, 1);
    EXPECT_EQ(l->voice[1]->mode, 0);
    EXPECT_EQ(l->glyphs[0].sprite, nullptr);
    EXPECT_NE(l->glyphs[1].sprite, nullptr);
    DestroyLayout(l);
}

TEST_F(LayoutTest, TextWindowPagesJoinsAndReports) {
    struct Case {
        const char* text;
        const char* glyphs;
        int index;  // the glyph index whose marks are checked
        int clickWait, newPage, logBreak;
    };
    const Case cases[] = {
        {"a\r\n\r\nb", "ab", 1, 1, 1, 1},
        {"a\n\n\n\nb", "ab", 1, 1, 1, 1},     // three or more line breaks make one page
        {"a\r\n\r\n", "a", 1, 1, 0, 1},       // an empty line at the end waits without a new page
        {"a\r\nb", "ab", 1, 0, 0, 1},         // a line break is a backlog line break
        {"a<!>\r\n\r\nb", "ab", 1, 0, 0, 0},  // joined: the break and the empty line go
        {"a<K>b", "ab", 1, 1, 0, 1},
        {"a// note\r\nb/* x /* y */ z */c", "abc", 1, 0, 0, 0},
        {"a{ x = 1; }b", "ab", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TextLayout* l = WindowLayout(c.text, 400, 300);
        ASSERT_NE(l, nullptr) << c.text;
        EXPECT_EQ(GlyphText(l), c.glyphs) << c.text;
        EXPECT_EQ(l->clickWait[c.index], c.clickWait) << c.text;
        EXPECT_EQ(l->newPage[c.index], c.newPage) << c.text;
        EXPECT_EQ(l->logBreak[c.index], c.logBreak) << c.text;
        if (c.clickWait && c.newPage) {
            EXPECT_EQ(l->clickIcon[c.index], g_engine.icons.page.sprites);
        }
        DestroyLayout(l);
    }
    // A script in braces takes a glyph index of its own.
    TextLayout* l = WindowLayout("a{ x = 1; }b", 400, 300);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->linkedScript[1], nullptr);
    EXPECT_EQ(l->linkedScript[1][0], ' ');
    EXPECT_EQ(l->glyphs[1].sprite, nullptr);
    EXPECT_NE(l->glyphs[2].sprite, nullptr);
    DestroyLayout(l);
    EXPECT_EQ(WindowLayout("a{ x = 1; b", 400, 300), nullptr);

    // "<?" with only line breaks after it reports where the text ended.
    DefaultStyle d;
    int32_t endX = -1, endY = -1;
    l = WindowLayout("ab<?>\r\n", 400, 300, &endX, &endY);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(endX, d.Metrics('a').cellIncX + d.Metrics('b').cellIncX);
    EXPECT_EQ(endY, 0);
    DestroyLayout(l);
    l = WindowLayout("ab\r\ncd", 400, 300, &endX, &endY);
    EXPECT_EQ(endX, 0);
    EXPECT_EQ(endY, 0);
    DestroyLayout(l);
}

TEST_F(LayoutTest, AnOverflowingWindowPageWaitsForAClick) {
    // Box 40 high, lines of 16 from y 10: the third line reaches the bottom and starts a new page.
    TextLayout* l = WindowLayout("a\r\nb\r\nc", 200, 40);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->newPage[2], 1);
    EXPECT_EQ(l->clickWait[2], 1);
    EXPECT_EQ(l->glyphs[2].sprite->y - l->glyphs[2].top, kRuby);
    DestroyLayout(l);
}

TEST_F(LayoutTest, CentredLinesAndNegativeBearingsStayInTheImage) {
    DefaultStyle d;
    TextLayout* l = WindowLayout("<CENTER>ab</CENTER>\r\nc", 200, 100);
    ASSERT_NE(l, nullptr);
    const Sprite* b = l->glyphs[1].sprite;
    int32_t right = b->x + b->image->imageWidth;
    int32_t left = l->glyphs[0].sprite->x - d.Metrics('a').originX;
    EXPECT_NEAR(left, 200 - right, 2);
    EXPECT_EQ(l->glyphs[2].sprite->x, d.Metrics('c').originX);  // the next line is not centred
    DestroyLayout(l);

    // A glyph placed left of the image keeps its visible columns.
    Surface* target = SurfaceCreateFilled(8, 8, 0, 0);
    Surface* glyph = SurfaceCreateFilled(4, 4, 0xFF0000, 255);
    EXPECT_EQ(TextBlitClipped(target, glyph, -2, 6), 1);
    EXPECT_EQ(target->pixels[6 * 8 + 0], 0xFFFF0000u);
    EXPECT_EQ(target->pixels[6 * 8 + 1], 0xFFFF0000u);
    EXPECT_EQ(target->pixels[6 * 8 + 2], 0u);
    EXPECT_EQ(target->pixels[7 * 8 + 1], 0xFFFF0000u);
    EXPECT_EQ(TextBlitClipped(target, glyph, -4, 0), 0);
    target->destroy(&target);
    glyph->destroy(&glyph);
}

// Every glyph of a layout lies inside its image, and the layout kept every character.
void ExpectInside(const TextLayout* l, size_t characters) {
    size_t count = 0;
    for (const GlyphSlot& g : l->glyphs) {
        if (!g.sprite) continue;
        ++count;
        EXPECT_GE(g.sprite->y, 0);
        EXPECT_LE(g.sprite->y + g.sprite->image->imageHeight, l->target->imageHeight) << g.code;
        EXPECT_LE(g.sprite->x + g.sprite->image->imageWidth, l->target->imageWidth) << g.code;
    }
    EXPECT_EQ(count, characters);
}

TEST_F(LayoutTest, ImagesSizedByTheMeasureHoldTheWholeLayout) {
    g_textSettings.rubyRate = 0.5f;
    const char* message = "<FONT SIZE=24>ab</FONT><BR>cd<BR><RUBY=\x82\xA9>\x8A\xBF</RUBY>ef";
    int32_t w = 0, h = 0;
    ASSERT_EQ(TextMeasure(message, &w, &h, 0, 0), 1);
    TextLayout* l = MessageLayout(message, w, h);
    ASSERT_NE(l, nullptr);
    ExpectInside(l, 7);
    DestroyLayout(l);
    EXPECT_EQ(TextMeasure("", &w, &h, 0, 0), 0);
    EXPECT_EQ(TextMeasure(std::string(2048, 'a').c_str(), &w, &h, 0, 0), 0);

    // A text window that starts with a line break and fills two pages, outlined.
    SetDefaultFont(kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0x1111);
    std::string window = "\r\nab\r\ncd\r\nef\r\ngh";
    int32_t ww = 0, wh = 0;
    char* copy = new char[window.size() + 1];
    std::strcpy(copy, window.c_str());
    ASSERT_EQ(TextWindowMeasure(copy, copy + window.size() - 1, &ww, &wh, 0, 16, 800, 60), 1);
    Sprite* sprite = SpriteNewSurface(ww, wh, 0, 0);
    TextLayout* wl = TextWindowLayoutCreate(sprite, copy, copy + window.size() - 1, nullptr, nullptr, 0, 16, 800, 60);
    ASSERT_NE(wl, nullptr);
    ExpectInside(wl, 8);
    TextLayoutDestroy(&wl);
    SpriteDestroy(&sprite);
    delete[] copy;
    // Outputs only grow.
    int32_t big = 1000, tall = 1000;
    const char* ab = "ab";
    ASSERT_EQ(TextWindowMeasure(ab, ab + 1, &big, &tall, 0, 16, 800, 600), 1);
    EXPECT_EQ(big, 1000);
    const char* open = "a{";
    EXPECT_EQ(TextWindowMeasure(open, open + 1, &big, &tall, 0, 16, 800, 600), 0);
}

TEST_F(LayoutTest, SettingsAndInterval) {
    EXPECT_EQ(SetTextInterval(-5), 0);
    EXPECT_EQ(g_textSettings.interval, 30);
    EXPECT_EQ(SetTextInterval(40), 1);
    EXPECT_EQ(g_textSettings.interval, 40);
    EXPECT_EQ(VarFind("$SYSTEM_text_interval")->number, 40.0);
    std::strcpy(g_textSettings.badStart, "\x81\x41\x81\x42)");
    EXPECT_EQ(IsLineStartForbidden(0x8142), 1);
    EXPECT_EQ(IsLineStartForbidden(')'), 1);
    EXPECT_EQ(IsLineStartForbidden(0x4181), 0);  // read by character, not by byte
    TextStyle style;
    style.logFont.height = 30;
    EXPECT_EQ(RubyHeight(&style), 10);
    g_textSettings.rubyRate = 0.5f;
    EXPECT_EQ(RubyHeight(&style), 15);
}

}  // namespace
