// Per-node animator state: the blocks a scene node carries for fades, moves, zooms, rotations, shakes, the rule-image
// transition and the afterimage trail. Every block begins with its run flag (set and cleared for all blocks at once by
// SetActionsRunning); the step routines that advance them live with the animators.
#pragma once

#include <cstdint>

namespace hv {

struct EasingTable;
struct SpriteGeometry;

struct FadeBlock {
    int32_t run;
    int32_t restored;
    uint32_t clock;  // 16.16 frames since the start
    int32_t step;
    uint8_t startOpacity;
    uint8_t targetOpacity;
    int32_t durationMs;
    EasingTable* easing;
    uint32_t frameCount;
    char tempoName[16];
};

struct MovePoint {
    int32_t x, y, z;
};

struct MoveBlock {
    int32_t run;
    int32_t restored;
    int32_t startX, startY, startZ;
    int32_t targetX, targetY, targetZ;
    uint32_t clock;
    int32_t step;
    int32_t durationMs;
    EasingTable* easing;
    uint32_t frameCount;
    char* pointList;  // heap text, Bezier moves only
    MovePoint* path;  // heap array
    char tempoName[16];
};

struct ZoomBlock {
    int32_t run;
    int32_t restored;
    int32_t startX, startY;    // per mille
    int32_t targetX, targetY;  // per mille
    uint32_t clock;
    int32_t step;
    int32_t durationMs;
    EasingTable* easingX;
    EasingTable* easingY;
    uint32_t frameCount;
    char tempoName[16];
};

struct RotateBlock {
    int32_t run;
    int32_t restored;
    int32_t startX, startY, startZ;  // whole degrees
    int32_t targetX, targetY, targetZ;
    uint32_t clock;
    int32_t step;
    int32_t durationMs;
    EasingTable* easingX;
    EasingTable* easingY;
    EasingTable* easingZ;
    uint32_t frameCount;
    char tempoName[16];
};

struct ShakeBlock {
    int32_t run;
    int32_t restored;
    int32_t startAmplitudeX, endAmplitudeX;
    int32_t startAmplitudeY, endAmplitudeY;
    uint32_t clock;
    int32_t step;
    int32_t durationMs;
    uint32_t lastSwing;  // host clock ms
    int32_t swingSign;   // +1 or -1
    int32_t offsetX, offsetY;
    int32_t periodMs;
    EasingTable* easingX;
    EasingTable* easingY;
    uint32_t frameCount;
    char tempoName[16];
};

// The rule-image transition; the rasteriser's rule routines read ruleMap and ramp.
struct TransitionBlock {
    int32_t run;
    int32_t restored;
    int32_t held;
    int32_t durationMs;
    uint32_t clock;
    int32_t step;
    int32_t startLevel, endLevel;  // 0..255
    uint8_t* ruleMap;              // visible width x visible height bytes of the node's area, owned
    uint8_t ramp[256];
    double softness;
    EasingTable* easing;
    uint32_t frameCount;
    char tempoName[16];
    char ruleName[260];
};

struct TrailBlock {
    int32_t on;
    int32_t count;   // 1..3
    int32_t factor;  // per mille of the sprite's opacity
    int32_t lagMs;
    uint32_t lastMove, lastRotate, lastZoom;
    int32_t remainingMove, remainingRotate, remainingZoom;
    uint8_t catchingUp[4];  // move, rotate, zoom, spare: non-zero while a copy lags
    int32_t copyX[4];
    int32_t copyY[4];
    SpriteGeometry* copies;  // heap block of four geometries, owned
};

}  // namespace hv
