// The afterimage trail: up to three copies of a node's sprite geometry that follow its move, rotation and zoom a
// set time behind one another and are drawn over it at a share of its opacity while any of them lags. The animator
// steps drive them; scene lock held throughout.
#pragma once

#include <cstdint>

#include "scene/scene_node.h"

namespace hv {

struct Sprite;

// Turns the trail on with `count` copies (below 4) at `factor` per mille of the sprite's opacity, `lagMs` apart; the
// copies start on the sprite. 0, with nothing changed, for no sprite, a count outside 1..3, a factor outside 1..1000
// or no memory for the copies.
int TrailInit(int32_t lagMs, TrailBlock* trail, Sprite* sprite, int32_t count, int32_t factor);
// One frame of the copies of the animator that `step` names (MoveStep, RotateStep or ZoomStep; others change
// nothing): while it runs each copy takes the value the animation had its lag ago; after its end they glide onto the
// target as their lags run out, and the animator's catching-up byte clears once none differs from it. 1 when a copy
// still lags or moved. The node's trail must be on and the node must have a sprite.
int TrailUpdate(SceneNode* node, NodeRoutine step);
// The copies of that animator are put back on the sprite and its lag starts again (an animator's reset).
int TrailReset(SceneNode* node, NodeRoutine step);
// True while the animator that `step` names still has copies catching up.
bool TrailCatchingUp(const SceneNode* node, NodeRoutine step);

}  // namespace hv
