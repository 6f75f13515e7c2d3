// Node animators: the fade, move (straight and Bezier), zoom, rotation and shake of a node, driven once a frame by
// the render thread through the node's routine slots. A starter (a request routine of the scene operations, declared
// with them) arms a block; its step advances the block's frame clock and applies the eased value; at the end the
// step sets the exact target and resets the block.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;

// The play-speed factor the animation clocks run at: the system script's speed in run state 400, the skip speed
// or the play-speed entry in run state 256, and 0 (clocks stand still) in any other run state.
double ActionClockFactor();

// Advances a 16.16 frame clock by the real time since startTime (host clock ms) scaled by the clock factor, in
// frames of the current frame rate. The clock stops at its largest value rather than wrapping.
void AdvanceByElapsed(uint32_t* clock, int32_t step, uint32_t startTime);

// Frames of a change of durationMs at the current frame rate: at least 1, at most the 65,535 a clock can count.
uint32_t AnimatorFrameCount(int32_t durationMs);

inline uint32_t ClockFrame(uint32_t clock) { return clock >> 16; }

// Around a node's fade, move, zoom and rotation steps in a frame: the sprite is projected once, after the last of
// them, and its new place marked dirty then (the places in between are never drawn); the span table of a sprite
// without a custom draw waits for BuildWaitingEdgeTables. Render thread, scene lock held.
void AnimatorsBeginNodeFrame(SceneNode* node);
void AnimatorsEndNodeFrame(SceneNode* node);

// A memory hint for a walk that will step the node soon: stage 0 asks for the eased tables of its running blocks,
// stage 1 (later) for the entries this frame reads, stage 2 (later still) for a move's path point. Reads only the
// node and what the stage before asked for; changes nothing.
void AnimatorsPrefetch(const SceneNode* node, int stage);

// Each frees its block's tables, zeroes the block (run and restored flags with it) and empties its slot; 1.
int FadeReset(SceneNode* node);
int MoveReset(SceneNode* node);
int ZoomReset(SceneNode* node);
int RotateReset(SceneNode* node);
int ShakeReset(SceneNode* node);

// The longest point list a Bezier move takes, in anchors.
inline constexpr int kBezierMaxAnchors = 256;
// Points of a straight move's path, and of each Bezier segment.
inline constexpr int kMovePathPoints = 16000;
inline constexpr int kBezierSegmentPoints = 1024;

}  // namespace hv
