// The typewriter display of text windows.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct Surface;

// One step: -4 waiting, 1 progressed, 0 finished (1 for a node without a text window).
int TextDisplayStep(SceneNode* node);
int TextDrawGlyph(SceneNode* node);
int TextDrawRuby(SceneNode* node, Surface* target);
int TextStartLinkedScript(SceneNode* node);
// 0 empties the last text; another code appends that character (nothing once 120 bytes are held).
int AppendLastText(uint32_t code);
const char* LastTextBuffer();
// After a pause (a system script, a paused render thread): the window's waits and interval count from `now`.
struct TextLayout;
void TextWindowRestartClock(TextLayout* window, uint32_t now);
// The text slot of text nodes.
int NodeTextUpdate(SceneNode* node);

}  // namespace hv
