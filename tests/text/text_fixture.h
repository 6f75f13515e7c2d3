// Shared pieces of the text tests: the headless engine on the virtual clock with its input events, the default font
// of the settings, the glyph source of glyph sprites, and helpers that read a layout.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "text/font.h"
#include "text/text_layout.h"

namespace hv::test {

// Every test starts with the default font (the settings' face, 16 px, white, no outline), default text settings and
// an empty glyph cache.
class TextTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// A default style with its font, released by the destructor.
struct DefaultStyle {
    hv::TextStyle style;
    DefaultStyle();
    ~DefaultStyle();
    hv::GlyphSlot Metrics(uint32_t code);  // QueryGlyphMetrics of the code
};

// The message layout of `text` into a blank image of w x h; null when it fails.
hv::TextLayout* MessageLayout(const char* text, int32_t w, int32_t h);
// The text-window layout of the whole of `text` into a blank image of w x h (the box).
hv::TextLayout* WindowLayout(const std::string& text, int32_t w, int32_t h, int32_t* endX = nullptr,
                             int32_t* endY = nullptr);
// Codes of the glyphs with sprites, in index order, as text ("a", "b", or "<8ABF>" for double-byte codes).
std::string GlyphText(const hv::TextLayout* layout);
// The sprite whose image a layout made here draws into.
hv::Sprite* TargetSprite(const hv::TextLayout* layout);
// Frees the layout and the sprite that holds its target image.
void DestroyLayout(hv::TextLayout* layout);

}  // namespace hv::test
