// Screen effects on scene nodes: the name table, the start, step and end protocol on a node's effect slots, the frame
// clock effects step on, and the colour filters' creators.
//
// A node runs at most one effect: its state in `effectState`, its per-frame routine in `effectUpdate` (1 changed the
// picture, -6 waiting) and its end routine in `effectEnd` (flag 1: remove it now; 0: its time is up). All of it runs
// under the scene lock.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct MatchRequest;
struct EasingTable;

// An effect's create routine: the state (a heap block of core/heap.h), or null with the node as it was.
using EffectCreateRoutine = void* (*)(SceneNode* node, MatchRequest* request);

// The creator of an effect name: the name must be one of the table's words followed by NUL, a tab or a blank, in the
// same letter case. Unknown, null and empty names, and names whose effect the engine does not have, give a creator
// that makes nothing.
EffectCreateRoutine FindEffectCreator(const char* name);

// The common end: frees the state, empties the name and puts the plain routines back (the sprite draws normally,
// nothing steps); 0 for a null node, else 1.
int EndEffect(SceneNode* node, int flag);
// The end slot of a node without an effect.
int EffectEndNone(SceneNode* node, int flag);
// The update slot of an effect that never changes its picture by itself.
int EffectUpdateNone(SceneNode* node);

// The 16.16 frame clock of an effect that runs for a time: the frames of the request's time at the current frame
// rate and the easing table of the request's tempo word over them.
struct EffectClock {
    uint32_t clock;
    uint32_t frames;
    int32_t step;
    uint32_t startTime;  // host clock ms when the effect started
    EasingTable* ease;
};
// 1, or 0 (the clock empty) when the table cannot be built.
int EffectClockStart(EffectClock* clock, const MatchRequest* request, int32_t amplitude);
// Advances by the time since the node's last frame, or since the start for the steps before the node's first frame
// after it: a node that sat still before the effect started does not jump ahead by the time it sat.
void EffectClockAdvance(EffectClock* clock, const SceneNode* node);
// The frame reached, at most the clock's frame count.
uint32_t EffectClockFrame(const EffectClock* clock);
void EffectClockFree(EffectClock* clock);

// Square blocks of averaged colour whose size eases between the request's two strengths (1000: a tenth of the
// image's shorter side); held at the end unless the end strength is 0.
void* MosaicCreate(SceneNode* node, MatchRequest* request);

// Rows shifted sideways by a scrolling sine whose amplitude eases between the two strengths (1000: half the image
// width); the four names differ in how many periods the image's height spans. Rolls on at a non-zero end strength.
void* WaveCreate(SceneNode* node, MatchRequest* request);

// The image cut into 4 x 4, 8 x 8 or 12 x 12 tiles of two triangles that fall, drift and tumble toward the rows
// the two strengths aim at; gone when they end below the screen, else left where they fell.
void* SplitCreate(SceneNode* node, MatchRequest* request);

// Rings running outward from the sprite's pivot, their amplitude easing between the two strengths (1000: 20
// pixels); started again on a rippling node it keeps its tables and images.
void* RippleCreate(SceneNode* node, MatchRequest* request);

// The image cut into 32 x 32 tiles that turn over about their right edges column after column and slide right;
// held at the end.
void* TurnOverCreate(SceneNode* node, MatchRequest* request);

// The image twisted about its pivot, a whole turn at the centre at strength 1000 and none from the radius of the
// largest circle inside it outward; held at the end unless the end strength is 0.
void* SpiralCreate(SceneNode* node, MatchRequest* request);

// A transparent canvas of the request's size in which up to 256 copies of the picture that
// $SYSTEM_effect_drop_image names (else a blank one) fall along straight or swinging paths, turning; they start
// again at the top when they leave it. The canvas replaces the node's picture.
void* DropCreate(SceneNode* node, MatchRequest* request);

// Up to 128 grey streaks falling through a transparent canvas of the request's size; refused on a node that shows a
// picture.
void* RainCreate(SceneNode* node, MatchRequest* request);

// The node's picture becomes the particle picture "data/particle.png", blurred; nothing is drawn while it runs.
void* FloatBubbleCreate(SceneNode* node, MatchRequest* request);

// One still white streak drawn into a transparent canvas of the request's size; refused on a node that shows a picture.
void* LookupRainCreate(SceneNode* node, MatchRequest* request);

void* NegaPosiCreate(SceneNode* node, MatchRequest* request);
void* MonochromeCreate(SceneNode* node, MatchRequest* request);
void* SepiaCreate(SceneNode* node, MatchRequest* request);
void* PlorinBlueCreate(SceneNode* node, MatchRequest* request);

}  // namespace hv
