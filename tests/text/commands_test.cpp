// The text command words behind the dispatcher: argument words, message windows sized by AUTO, fonts loaded ahead,
// the interval and the default font.
#include <cstring>

#include "core/heap.h"
#include "core/settings.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "text/text_commands.h"
#include "text_fixture.h"

using namespace hv;

namespace {

// Passes arguments to the text commands as strings, the way a script would write them, and checks
// the results through return values, created objects and the shared settings. Word parsing is
// tested first, then the commands that take such words. Windows and layouts come back through
// out-pointers and are destroyed by the test. The font test depends on order: glyphs are cached, a
// layout borrows their images, and only then are they removed.
class TextCommandsTest : public hv::test::TextTest {};

TEST_F(TextCommandsTest, WeightAndDirectionWords) {
    struct Weight {
        const char* word;
        int32_t value;
    };
    // Case does not matter, digits are taken as the weight itself, and unknown, empty or null
    // words fall back to 400.
    const Weight weights[] = {{"SEMIBOLDER", 600},  {"bold", 700},  {"ExtraBold", 800}, {"thin", 100}, {"650", 650},
                              {"heavyweight", 900}, {"light", 300}, {"x", 400},         {"", 400},     {nullptr, 400}};
    for (const Weight& w : weights) EXPECT_EQ(TextWeightWord(w.word), w.value) << (w.word ? w.word : "null");
    struct Direction {
        const char* word;
        uint32_t flags;
    };
    // The flags combine by OR: "around" sets all four bits, LEFTUP two of them. A word with an
    // extra letter, LEFTUPX, gives 0 rather than a partial match.
    const Direction directions[] = {{"LEFTUP", 0x1001}, {"around", 0x1111}, {"Right", 0x10}, {"LEFTUPX", 0}, {"", 0},
                                    {nullptr, 0}};
    for (const Direction& d : directions) EXPECT_EQ(TextDirectionWord(d.word), d.flags) << (d.word ? d.word : "null");
}

TEST_F(TextCommandsTest, MessageWindowsTakeTheMeasuredSizeForAuto) {
    Sprite* sprite = nullptr;
    TextLayout* layout = nullptr;
    const char* text = "abc<BR>defgh";
    int32_t w = 0, h = 0;
    ASSERT_EQ(TextMeasure(text, &w, &h, 0, 0), 1);
    ASSERT_EQ(TextMakeMessageWindow(text, "AUTO", "autofit", &sprite, &layout), 1);
    // The width is rounded up to a multiple of 4, so 45 would become 48 while 48 stays; the height
    // is kept exact.
    EXPECT_EQ(sprite->image->imageWidth, (w + 3) & ~3);
    EXPECT_EQ(sprite->image->imageHeight, h);
    EXPECT_EQ(layout->target, sprite->image);
    // The layout's target is the sprite's image, so the layout goes first.
    TextLayoutDestroy(&layout);
    SpriteDestroy(&sprite);
    ASSERT_EQ(TextMakeMessageWindow(text, "120", "AUTO", &sprite, &layout), 1);
    EXPECT_EQ(sprite->image->imageWidth, 120);
    TextLayoutDestroy(&layout);
    SpriteDestroy(&sprite);
    EXPECT_EQ(TextMakeMessageWindow(text, "wide", "40", &sprite, &layout), 0);
    EXPECT_EQ(sprite, nullptr);
    EXPECT_EQ(TextMakeMessageWindow("", "AUTO", "AUTO", &sprite, &layout), 0);
}

TEST_F(TextCommandsTest, LoadedFontsFillTheCacheThatLayoutsThenUse) {
    // あいA in red with a black outline all around.
    uint32_t* ids = TextLoadFontGlyphs(kDefaultFontFace, "16", "#FF0000", "#000000", "NORMAL", "AROUND",
                                       "\x82\xA0\x82\xA2"
                                       "A");
    ASSERT_NE(ids, nullptr);
    EXPECT_NE(ids[0] | ids[1], 0u);
    EXPECT_EQ(ids[3], 0u);
    EXPECT_EQ(GlyphCacheCount(), 3);
    // Every field must equal the loaded style, since the cache serves a glyph only for the style
    // it was rendered with.
    SetDefaultFont(kDefaultFontFace, 16, 0xFF0000, 0, 400, 0x1111);
    // The literal is split because a hex escape swallows all following hex digits, and A is one.
    TextLayout* l = hv::test::MessageLayout(
        "\x82\xA0"
        "A",
        200, 60);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->glyphs[0].sprite->ownsImage, 0);  // shared with the cache
    EXPECT_EQ(l->glyphs[1].sprite->ownsImage, 0);
    // The layout's sprites borrow cached images, so it must go before the glyphs are removed.
    hv::test::DestroyLayout(l);
    for (uint32_t* id = ids; *id; ++id) EXPECT_EQ(GlyphCacheRemove(static_cast<int32_t>(*id)), 1);
    HeapFreeSafe(ids);
    EXPECT_EQ(TextLoadFontGlyphs(kDefaultFontFace, "big", "#FF0000", "#000000", "", "", "a"), nullptr);
    EXPECT_EQ(TextLoadFontGlyphs(kDefaultFontFace, "16", "", "#000000", "", "", "a"), nullptr);
}

TEST_F(TextCommandsTest, IntervalAndDefaultFont) {
    EXPECT_EQ(TextSetBaseInterval("40  "), 1);
    EXPECT_EQ(g_textSettings.interval, 40);
    // A rejected value leaves the previous interval in force.
    EXPECT_EQ(TextSetBaseInterval("-5"), 0);
    EXPECT_EQ(g_textSettings.interval, 40);
    EXPECT_EQ(TextSetBaseInterval(" 7"), 0);  // only trailing blanks go
    EXPECT_EQ(TextSetBaseInterval(""), 0);
    EXPECT_EQ(TextSetDefaultFont("Face", "20", "#FF0000", "#0000FF", "SEMIBOLDER", "LEFTUP"), 1);
    EXPECT_STREQ(g_settings.fontFace, "Face");
    EXPECT_EQ(g_settings.fontSize, 20);
    EXPECT_EQ(g_settings.fontColour, 0xFF0000u);
    EXPECT_EQ(g_settings.fontOutlineColour, 0x0000FFu);
    EXPECT_EQ(g_settings.fontWeight, 600);
    EXPECT_EQ(g_settings.fontFlags, 0x1001);
    // A size that is not a number fails the command and keeps the old size.
    EXPECT_EQ(TextSetDefaultFont("Face", "x", "#FF0000", "#0000FF", "", ""), 0);
    EXPECT_EQ(g_settings.fontSize, 20);
}

}  // namespace
