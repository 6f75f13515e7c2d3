// Waits for actions and the scene queries: a script that started an animation waits until no node of a pattern
// still runs it; the look-ups of nodes and images by name; the remaining and whole time of a node's actions.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct Surface;

// The wait and its request routine are declared with the scene operations (match_request.h): WaitForAction,
// TestActionRunning.

// The image of a named node: with layer -1 the first layer whose node of that path has a sprite or a held image
// (the sprite's image first); with a layer, the held image of the node "creator/name" (or of an "@" alias).
Surface* FindNodeImage(const char* name, const char* creatorPath, int32_t layerId);
// 1 when the node "creator/name" (or the "@" alias) exists in the layer, else 0.
int NodeExists(const char* name, const char* creatorPath, int32_t layerId);
// 1 when no layer has the id; 0 when one has it, and for -1.
int LayerIdFree(int32_t layerId);

// The node of the path in the first layer where it resolves: the longest remaining time of its running actions, and
// the longest whole duration of them, in ms (0 when none). Take the scene lock themselves.
int32_t QueryRemainTime(const char* path);
int32_t QueryDurationTime(const char* path);

}  // namespace hv
