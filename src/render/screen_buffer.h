// The off-screen 800 x 600 buffer of a mask-texture node: rendered from the node's sprite, then read per channel as the
// mask of every child drawn through it.
#pragma once

#include <cstdint>

#include "core/screen.h"

namespace hv {

struct Sprite;
struct ScreenBuffer;

inline constexpr int32_t kScreenBufferBytes = kScreenWidth * kScreenHeight * 4;

struct ScreenBuffer {
    int32_t size = kScreenBufferBytes;  // bytes of the pixel buffer
    int32_t dirty = 1;                  // > 0: the buffer must be rendered again
    void* owner = nullptr;              // the scene node
    uint32_t* pixels = nullptr;         // 800 pixels per row, rows 3,200 bytes apart
    uint32_t** rows = nullptr;          // 600 row addresses
    Sprite* sprite = nullptr;           // the node's sprite, rendered into the buffer
    int (*destroy)(ScreenBuffer** slot) = nullptr;
};

}  // namespace hv
