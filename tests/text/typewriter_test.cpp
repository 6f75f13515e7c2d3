// The typewriter on the virtual clock: reveal times, click waits, auto and skip modes, voices, pages, last text.
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "host/host.h"
#include "platform/input.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"
#include "script/variables.h"
#include "text/typewriter.h"
#include "text_fixture.h"

using namespace hv;

namespace {

// A text node without the scene: the layout, its target sprite at (100, 50).
struct Typewriter {
    SceneNode* node = nullptr;
    TextLayout* l = nullptr;
    explicit Typewriter(TextLayout* layout) : l(layout) {
        node = new SceneNode{};
        node->textWindow = layout;
        node->sprite = hv::test::TargetSprite(layout);
        node->sprite->x = 100;
        node->sprite->y = 50;
        layout->owner = node;
    }
    ~Typewriter() {
        node->textWindow = nullptr;
        node->sprite = nullptr;
        hv::test::DestroyLayout(l);
        delete node;
    }
    int Step() { return TextDisplayStep(node); }
    // Steps once a millisecond for `ms` milliseconds of the clock; the glyphs shown at the end.
    int RunFor(uint32_t ms) {
        for (uint32_t t = 0; t < ms; ++t) {
            host::SleepMs(1);
            Step();
        }
        return l->current;
    }
};

class TypewriterTest : public hv::test::TextTest {
  protected:
    void SetUp() override {
        hv::test::TextTest::SetUp();
        g_engine.playSpeedIndex = kSpeedIndexDefault;
        g_engine.textSpeedFactor = 0.5f;
        g_engine.skipMode = 0;
        g_engine.autoMode = 0;
        g_engine.autoWaitPerCharacter = 100;
        for (int32_t code : {257, 769, 1026, 1282}) host::EventReset(GetInputEventOfBank(0, code));
    }
};

void Click() { host::EventSet(GetInputEventOfBank(0, 769)); }

TEST_F(TypewriterTest, GlyphsAppearAtTheIntervalScaledByBothSpeeds) {
    struct Case {
        int speedIndex;
        float textSpeed;
        uint32_t firstAt;  // ms after the layout when the first glyph shows
    };
    // 30 ms x 0.5 = 15 ms; play speed 2.0 halves the elapsed time needed; text speed 1.0 doubles it.
    const Case cases[] = {{3, 0.5f, 15}, {5, 0.5f, 8}, {3, 1.0f, 30}, {1, 0.5f, 30}};
    for (const Case& c : cases) {
        g_engine.playSpeedIndex = c.speedIndex;
        g_engine.textSpeedFactor = c.textSpeed;
        Typewriter t(hv::test::MessageLayout("abcdefgh", 400, 100));
        EXPECT_EQ(t.RunFor(c.firstAt - 1), 0) << c.speedIndex << " " << c.textSpeed;
        EXPECT_EQ(t.RunFor(1), 1) << c.speedIndex << " " << c.textSpeed;
        EXPECT_EQ(t.RunFor(c.firstAt), 2) << c.speedIndex << " " << c.textSpeed;
    }
}

TEST_F(TypewriterTest, ALateFrameCatchesUpUntilAnEvent) {
    Typewriter t(hv::test::MessageLayout("abcdefghij", 400, 100));
    host::SleepMs(100);
    EXPECT_EQ(t.Step(), 1);
    EXPECT_EQ(t.l->current, 6);  // 100 ms at 15 ms a glyph
    Typewriter u(hv::test::MessageLayout("abc<WAIT=50>defgh", 400, 100));
    host::SleepMs(200);
    u.Step();
    EXPECT_EQ(u.l->current, 3);  // stops before the glyph with the extra wait
    // The wait counts from the last glyph shown.
    EXPECT_EQ(u.RunFor(49), 3);
    EXPECT_EQ(u.RunFor(1), 3);  // the wait ends; the next glyph needs its own interval
    EXPECT_EQ(u.RunFor(15), 4);
}

TEST_F(TypewriterTest, ClickWaitsHoldUntilAnInputAndShowTheirIcon) {
    Typewriter t(hv::test::MessageLayout("ab<K>cd", 400, 100));
    host::SleepMs(100);
    t.Step();
    EXPECT_EQ(t.l->current, 2);
    EXPECT_EQ(t.l->shownCount, 2);
    // The icon sits right of the last glyph, at the top of its line.
    const Sprite* b = t.l->glyphs[1].sprite;
    EXPECT_EQ(CurrentClickWaitIcon()->x, 100 + b->x + b->image->imageWidth);
    EXPECT_EQ(CurrentClickWaitIcon()->y, 50 + b->y - t.l->glyphs[1].top);
    EXPECT_EQ(t.Step(), -4);
    EXPECT_EQ(t.l->clickWait[2], 2);
    EXPECT_EQ(t.RunFor(5000), 2);
    Click();
    EXPECT_EQ(t.Step(), 1);
    EXPECT_EQ(t.l->clickWait[2], 0);
    EXPECT_EQ(t.l->shownCount, 0);
    EXPECT_FALSE(host::EventIsSet(GetInputEventOfBank(0, 769)));
    EXPECT_EQ(t.RunFor(30), 4);
    EXPECT_EQ(t.RunFor(15), 4);
    EXPECT_EQ(t.Step(), 0);  // nothing left: finished
}

TEST_F(TypewriterTest, RevealAllShowsThePageAtOnce) {
    Typewriter t(hv::test::MessageLayout("abcd<K>efgh", 400, 100));
    t.l->revealAll = 1;
    EXPECT_EQ(t.Step(), 1);
    EXPECT_EQ(t.l->current, 4);
    // A text speed of 0 without an interval tag: each step shows everything up to the next event.
    g_engine.textSpeedFactor = 0.0f;
    Typewriter u(hv::test::MessageLayout("abc<WAIT=10>def", 400, 100));
    u.Step();
    EXPECT_EQ(u.l->current, 3);
    // An interval tag still imposes its own timing.
    Typewriter v(hv::test::MessageLayout("<INTERVAL=20>abc", 400, 100));
    EXPECT_EQ(v.RunFor(19), 0);
    EXPECT_EQ(v.RunFor(1), 1);
}

TEST_F(TypewriterTest, AutoModeTurnsAClickWaitIntoATimedWait) {
    g_engine.autoMode = 1;
    // a、b。c: three counted characters (、 and 。 are not counted), then 300 ms.
    Typewriter t(
        hv::test::MessageLayout("a\x81\x41"
                                "b\x81\x42"
                                "c<K>d",
                                400, 100));
    host::SleepMs(200);
    t.Step();
    EXPECT_EQ(t.l->current, 5);
    EXPECT_EQ(t.l->shownCount, 3);
    EXPECT_EQ(t.Step(), -4);
    EXPECT_EQ(t.l->extraWait[5], 300);
    EXPECT_EQ(t.RunFor(299), 5);
    EXPECT_EQ(t.RunFor(1), 5);
    EXPECT_EQ(t.RunFor(15), 6);
}

TEST_F(TypewriterTest, SkipModePassesClickWaits) {
    g_engine.skipMode = 1;
    g_engine.playSpeedIndex = kSpeedIndexSkip;
    Typewriter t(hv::test::MessageLayout("ab<K>cd<K>ef", 400, 100));
    EXPECT_EQ(t.RunFor(10), 6);
}

TEST_F(TypewriterTest, AGlyphlessVoiceIndexIsPassed) {
    Typewriter t(hv::test::MessageLayout("<VOICE NAME=a,MODE=OFF,SRC=a>\n<VOICE NAME=b,SRC=b>x", 400, 100));
    ASSERT_NE(t.l->voice[0], nullptr);
    ASSERT_EQ(t.l->glyphs[0].sprite, nullptr);
    t.RunFor(40);
    EXPECT_EQ(t.l->current, 2);
    EXPECT_EQ(t.l->voice[1]->mode, 0);  // used
}

TEST_F(TypewriterTest, GlyphPixelsReachTheTargetAndPagesClearIt) {
    TextLayout* l = hv::test::WindowLayout("\x81\xA1\r\n\r\n\x81\xA1", 100, 60);
    Typewriter t(l);
    auto ink = [&] {
        int n = 0;
        for (int i = 0; i < l->target->bufferWidth * l->target->bufferHeight; ++i)
            n += (l->target->pixels[i] >> 24) != 0;
        return n;
    };
    t.RunFor(20);
    EXPECT_EQ(t.l->current, 1);
    int first = ink();
    EXPECT_GT(first, 50);
    Click();
    t.RunFor(20);
    EXPECT_EQ(t.l->current, 2);
    EXPECT_EQ(ink(), first);  // the old page went before the new one was drawn
    // The second square is drawn at the first's place.
    EXPECT_EQ(l->glyphs[0].sprite->y, l->glyphs[1].sprite->y);
}

TEST_F(TypewriterTest, TheLastTextHoldsThePageUpTo120Bytes) {
    Typewriter t(hv::test::MessageLayout("ab<K>cd", 400, 100));
    // The page's text up to the next page, click waits included.
    t.RunFor(5);
    EXPECT_STREQ(VarFind("$SYSTEM_last_text")->text, "abcd");
    std::string longText;
    for (int i = 0; i < 70; ++i) longText += "\x82\xA0";  // あ x 70 = 140 bytes
    Typewriter u(hv::test::MessageLayout(longText.c_str(), 800, 600));
    u.l->revealAll = 1;
    u.Step();
    EXPECT_EQ(std::strlen(VarFind("$SYSTEM_last_text")->text), 120u);
    AppendLastText(0);
    EXPECT_STREQ(VarFind("$SYSTEM_last_text")->text, "");
}

}  // namespace
