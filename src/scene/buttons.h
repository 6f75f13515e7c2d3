// Buttons and keyboard focus. A button is a node with up to four state children ("MouseUsual", "MouseOver",
// "MouseClick", "MouseLeave") whose own children are the look of that state; the images directly below the first
// child are the button's hit shape. The choice loop hands the mouse to ButtonUpdate (through SceneButtonInput); keys
// and the wheel reach buttons and scrollbars through SendFocusInput.
//
// ButtonUpdate, ClearButtonActive and ApplyFocusInput are request routines (declared with the match requests).
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct MatchRequest;

inline constexpr const char* kStateMouseUsual = "MouseUsual";
inline constexpr const char* kStateMouseOver = "MouseOver";
inline constexpr const char* kStateMouseLeave = "MouseLeave";
inline constexpr const char* kStateMouseClick = "MouseClick";

// FindNodeByPath in the layer, for the choice loop's cases, which ask for the same buttons pass after pass; the scene
// lock is held.
SceneNode* ButtonNodeByPath(int32_t layerId, const char* path);

// The first direct child of node named exactly state, or null.
SceneNode* ButtonFindStateChild(const char* state, SceneNode* node);

// The look changes; each expects the scene lock held and returns 1. ButtonShowLeave reads the button's state as it
// was (a press makes the usual look return at once). The process words among them give the lock up while they wait:
// the caller must find its nodes again afterwards.
int ButtonResetLook(SceneNode* node);
int ButtonShowOver(SceneNode* node);
int ButtonShowLeave(SceneNode* node);
int ButtonShowPressed(SceneNode* node);
int ButtonShowClicked(SceneNode* node);

// 1 when the mouse cursor lies on the node's sprite (its stored position and image size); 0 without a sprite.
int NodeHitTest(SceneNode* node);

// The key, Tab or wheel input of `code` to the buttons and scrollbars of every displayed layer, under the scene lock:
// 0 unless the render thread runs, else 1.
int SendFocusInput(int32_t code);
int ApplyFocusInput(SceneNode* node, MatchRequest* request);

// Shows (request flag set) or hides a node's sprite; a hide happens only when the request's waited routine is null
// or is the node's fade slot, and never to an erased node. 0 without a sprite, else 1.
int ApplyShowToggle(SceneNode* node, MatchRequest* request);

// The scrollbar side of button input, defined with the scrollbars: the record's drag routine with the pressed flag
// (0 without a record); and step routine `index` of an active record (0 step back, 1 step forward, 2 page back,
// 3 page forward, 4 to the end, 5 to the start; -1 only asks), its result, or -1 when the node has no record or its
// record is not active.
int ScrollbarDragInput(SceneNode* node, int32_t pressed);
int ScrollbarStepInput(SceneNode* node, int index);

}  // namespace hv
