// The particle effects' states: "Drop" lets copies of a picture fall and tumble through a transparent canvas, "Rain"
// draws falling streaks into one. Both run on an effect node whose canvas becomes the node's picture, step at most
// every 42 ms, and loop their particles for ever. The records are open so that saving and the tests can read them.
#pragma once

#include <cstdint>

#include "core/helpers.h"
#include "render/rasteriser.h"
#include "render/sprite_geometry.h"

namespace hv {

struct Sprite;
struct Surface;

inline constexpr int kDropParticles = 256;
inline constexpr int kRainParticles = 128;
// A particle's path holds at most this many points; a longer one is cut there.
inline constexpr int kParticlePathPoints = 4000;
// Steps come only after more than this many ms of node frames.
inline constexpr uint32_t kParticleStepMs = 41;
inline constexpr int kDropPictureNameSize = 260;

struct ParticlePath {
    Point3* points;  // heap block of `length` points, owned
    int32_t length;  // points past it are empty
};

struct DropParticle {
    uint32_t clock;  // 16.16; the high half indexes the path
    int32_t speed;   // clock step, at least 1
    int32_t scale;   // per mille
    int32_t rotateStep[3];
    int32_t startX, startY;
    ParticlePath path;
    Sprite* sprite;  // over the drop picture, not owning it
    int32_t placed;  // the sprite has been projected at its path point
};

struct DropState {
    uint32_t lastStep;  // the node's lastUpdate at the last step
    uint32_t startTime;
    int32_t stepped;
    int32_t count;  // drops that move and draw
    int32_t swing;
    int32_t rotateRange[3];
    char pictureName[kDropPictureNameSize];  // empty for the blank picture
    Surface* picture;                        // owned
    DropParticle drops[kDropParticles];
    // What the last step left in the canvas: per row the columns outside which it is 0, valid while `tracked` names
    // the canvas image (rows past the table are cleared once and never drawn); whether the picture reads only 0.
    const Surface* tracked;
    int32_t pictureBlank;
    RowExtent extents[kSpanRows];
};

struct RainParticle {
    uint32_t clock;
    int32_t speed;
    int32_t startX, startY, endX;
    ParticlePath path;
};

struct RainState {
    uint32_t lastStep;
    uint32_t startTime;
    int32_t stepped;
    int32_t count;
    RainParticle drops[kRainParticles];
};

}  // namespace hv
