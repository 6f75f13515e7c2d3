// The control bar: an optional 460 x 30 strip below the main picture, built from the images in "./Data/ctrl/" and
// blended into the 24-bit strip target: the auto/skip indicator, the play speed, the save and load icons and an
// animation while a message types or the engine waits for a click.
#pragma once

#include <cstdint>

#include "render/sprite.h"

namespace hv {

constexpr int32_t kStripWidth = 460, kStripHeight = 30;

// Image slots, in order.
enum ControlBarSlotIndex : int {
    kBarBackground = 0,
    kBarSliderBar = 1,
    kBarSliderThumb = 2,
    kBarButton1 = 3,
    kBarButton2 = 4,
    kBarNormal = 5,  // "nr" 1 (hover) and 2
    kBarAuto = 7,    // "at" 1 (hover) and 2 .. 15 (the animation)
    kBarSave = 22,   // "sv" 1 .. 3
    kBarLoad = 25,   // "ld" 1 .. 3
    kBarSpeed = 28,  // "ct" 1 .. 12, one per play-speed index
    kBarMove = 40,   // "mv" 1 .. 7
    kBarWait = 47,   // "wt" 1 .. 3
    kBarSlots = 50,
};
constexpr int kBarCursorFrames = 18;

struct ControlBarSlot {
    SpriteClip rect24;  // the image's rectangle in bytes of a 24-bit row: x * 3, y, width * 3, height
    SpriteClip rect32;  // the same in bytes of a 32-bit row
    Sprite* sprite;
};

struct ControlBar {
    int32_t enabled;
    int32_t sliderShown;
    int32_t waitIndex;       // 0 .. 2
    int32_t moveIndex;       // 0 .. 6
    int32_t indicatorIndex;  // 1 .. 14
    int32_t pressed;         // the left button is held over the indicator
    int32_t iconState1, iconState2;
    uint32_t indicatorTimer;  // host ms of the last indicator step
    ControlBarSlot slots[kBarSlots];
    int32_t cursorX, cursorY;
    uint32_t cursorFrame;  // 16.16
    uint32_t cursorStep;   // 0x4000: a quarter frame a call
    SpriteClip cursorRect24[kBarCursorFrames];
    SpriteClip cursorRect32[kBarCursorFrames];
    Sprite* cursorSprites[kBarCursorFrames];
    int (*draw)();
    void (*animate)();
    void (*cursor)();
};

extern ControlBar g_controlBar;

int LoadControlBar();  // 1 (also when disabled); 0 when an image of an enabled bar is missing
int FreeControlBar();  // 1
int ControlBarSetWaitMode();
int ControlBarSetMoveMode();  // back to the move animation, no cursor routine
int ControlBarDraw();         // 1
void ControlBarTickMove();
void ControlBarTickWait();
void ControlBarDrawCursorSprite();
int ControlBarHitTest();  // 1 when the mouse is over the indicator
// The left button went down (1) or up (0): the indicator shows pressed while the button is held over it.
void ControlBarMouseButton(int down);
// Blends a bar image into the strip target at its position, within its 24-bit rectangle.
void BlitSpriteAlpha24(const ControlBarSlot& slot);

}  // namespace hv
