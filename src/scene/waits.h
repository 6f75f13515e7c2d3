// Waits for actions and the scene queries: a script that started an animation waits until no node of a pattern
// still runs it; the look-ups of nodes and images by name; the remaining and whole time of a node's actions.
#pragma once

#include <cstdint>

namespace hv {

// The wait and its request routine (WaitForAction, TestActionRunning), FindNodeImage and the queries QueryRemainTime
// and QueryDurationTime are declared with the scene operations (match_request.h).

// 1 when the node "creator/name" (or the "@" alias) exists in the layer, else 0.
int NodeExists(const char* name, const char* creatorPath, int32_t layerId);
// 1 when no layer has the id; 0 when one has it, and for -1.
int LayerIdFree(int32_t layerId);

}  // namespace hv
