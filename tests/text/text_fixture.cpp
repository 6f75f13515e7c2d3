/*
 * Starts the engine once per test program, resets the text state before each test, and builds
 * layouts for the tests to inspect. MessageLayout and WindowLayout make a blank sprite, lay the
 * text into it and pass both to Keep, which records the sprite in a shared table. TargetSprite and
 * DestroyLayout find that sprite again by comparing its image with the layout's target. A layout
 * made here is released through DestroyLayout, which also frees the sprite and any text copied for
 * it.
 */
#include "text_fixture.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "platform/input.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/scene_links.h"
#include "support/headless_engine.h"
#include "text/typewriter.h"

namespace hv::test {

namespace {

// Runs once, before the first test. A failed assertion leaves SetUp at once, so the glyph source
// and the scene links are set only on a started engine.
class HostEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(hv::test::StartHeadlessEngine());
        ASSERT_EQ(hv::InputEventsInit(), 1);
        hv::SetGlyphImageSource(hv::TextGlyphSource());
        // As the wiring does: nodes free their text windows and type them.
        hv::g_sceneLinks.textLayoutDestroy = hv::TextLayoutDestroy;
        hv::g_sceneLinks.glyphCacheRemove = hv::GlyphCacheRemove;
        hv::g_sceneLinks.nodeTextUpdate = hv::NodeTextUpdate;
        hv::g_sceneLinks.textWindowRestartClock = hv::TextWindowRestartClock;
    }
};

// Registration happens during static initialisation, before the tests are run. GoogleTest takes
// ownership of the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// The sprites that hold the images of the layouts made here.
hv::Sprite* g_targets[64];

}  // namespace

void TextTest::SetUp() {
    // Tests may change the global font, as the 24 px frame test does, so it is set again each
    // time.
    hv::SetDefaultFont(hv::kDefaultFontFace, 16, 0xFFFFFF, 0, 400, 0);
    hv::g_textSettings = hv::TextSettings{30, {}, 16, 0, 0.0f, {}};
    hv::GlyphCacheInit();
    hv::SetRunState(hv::kRunStateRunning);
}

void TextTest::TearDown() { hv::GlyphCacheInit(); }

DefaultStyle::DefaultStyle() { EXPECT_EQ(hv::FontCreateDefault(&style), 1); }
DefaultStyle::~DefaultStyle() { hv::FontRelease(&style); }
hv::GlyphSlot DefaultStyle::Metrics(uint32_t code) {
    hv::GlyphSlot slot{};
    // The query takes the code from the slot itself; the other fields start at zero.
    slot.code = static_cast<int32_t>(code);
    EXPECT_EQ(hv::QueryGlyphMetrics(&style, &slot), 1);
    return slot;
}

// Takes over the sprite: it is destroyed when there is no layout, otherwise stored in the first
// null entry of the table, which has room for 64 live layouts.
static hv::TextLayout* Keep(hv::Sprite* sprite, hv::TextLayout* layout) {
    if (!layout) {
        hv::SpriteDestroy(&sprite);
        return nullptr;
    }
    for (hv::Sprite*& slot : g_targets) {
        if (!slot) {
            slot = sprite;
            break;
        }
    }
    return layout;
}

hv::TextLayout* MessageLayout(const char* text, int32_t w, int32_t h) {
    hv::Sprite* sprite = hv::SpriteNewSurface(w, h, 0, 0);
    return Keep(sprite, hv::TextLayoutCreate(text, sprite));
}

hv::TextLayout* WindowLayout(const std::string& text, int32_t w, int32_t h, int32_t* endX, int32_t* endY) {
    hv::Sprite* sprite = hv::SpriteNewSurface(w, h, 0, 0);
    // The text must outlive the layout, which keeps pointers into it.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // The end pointer is inclusive: for "abc" it is copy + 2, the last character and not the
    // terminator. The text therefore needs at least one byte.
    hv::TextLayout* layout =
        hv::TextWindowLayoutCreate(sprite, copy, copy + text.size() - 1, endX, endY, hv::g_textSettings.marginLine,
                                   hv::g_textSettings.marginRow, w, h);
    if (!layout) delete[] copy;
    return Keep(sprite, layout);
}

std::string GlyphText(const hv::TextLayout* layout) {
    std::string out;
    for (const hv::GlyphSlot& g : layout->glyphs) {
        // Indexes without a sprite, such as one that only carries a voice, add nothing to the
        // text.
        if (!g.sprite) continue;
        if (g.code < 0x100) {
            out.push_back(static_cast<char>(g.code));
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "<%04X>", g.code);
            out += buf;
        }
    }
    return out;
}

hv::Sprite* TargetSprite(const hv::TextLayout* layout) {
    for (hv::Sprite* slot : g_targets) {
        if (slot && slot->image == layout->target) return slot;
    }
    return nullptr;
}

void DestroyLayout(hv::TextLayout* layout) {
    if (!layout) return;
    for (hv::Sprite*& slot : g_targets) {
        if (slot && slot->image == layout->target) hv::SpriteDestroy(&slot);
    }
    // Releases the copy made by WindowLayout, whose layout does not own its text. This has to
    // precede TextLayoutDestroy, because both fields are read from the layout.
    if (!layout->ownsText && layout->text) delete[] layout->text;
    hv::TextLayoutDestroy(&layout);
}

}  // namespace hv::test
