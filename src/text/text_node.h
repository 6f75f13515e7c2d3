// Text nodes: a text window and its sprite in the scene.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct Sprite;
struct TextLayout;

// The text window and its sprite pass to the node only when the creation succeeds. A negative z takes the parent's.
int SceneCreateText(const char* statement, int32_t layerId, const char* scope, const char* path, TextLayout* window,
                    Sprite* sprite, int32_t z, const char* x, const char* y);
// The request words of text nodes: Erase, Enter, NoLog, NoIcon, PushText, Smoothing, UnSmoothing; others go on to
// the common words.
int TextNodeRequest(SceneNode* node, const char* keyword);

// A click while text windows type: every window still typing towards its next click wait shows the rest at once.
// 0 unless the render thread runs; 1 when a window was switched. Takes the scene lock.
int MarkFinishedTexts();
// Stops the playing voice of every displayed text window and clears the nodes' sounds (the scene lock is held).
int StopVoiceNodes();

}  // namespace hv
