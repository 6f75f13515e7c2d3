// The control bar: loading its images, drawing the strip, the animations and the hover test.
#include "platform/control_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "host/host.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "resources/surface.h"

namespace hv {

ControlBar g_controlBar{};

namespace {

// One row loads count images into consecutive slots: the save row puts sv01.png to sv03.png in
// kBarSave to kBarSave + 2, all at the same position.
struct ImageRow {
    int slot;
    const char* pattern;  // printf pattern of the file name in "./Data/ctrl/"
    int first, count;
    int32_t x, y;
};

// The table of images, in loading order: (slot, name, numbers, position on the strip).
constexpr ImageRow kImages[] = {
    {kBarBackground, "br.png", 0, 1, 0, 0},      {kBarSliderBar, "slbr.png", 0, 1, 178, 6},
    {kBarSliderThumb, "sltb.png", 0, 1, 221, 2}, {kBarButton1, "bt01.png", 0, 1, 438, 7},
    {kBarButton2, "bt02.png", 0, 1, 178, 7},     {kBarNormal, "nr%02d.png", 1, 2, 72, 6},
    {kBarAuto, "at%02d.png", 1, 15, 72, 6},      {kBarSave, "sv%02d.png", 1, 3, 338, 6},
    {kBarLoad, "ld%02d.png", 1, 3, 388, 6},      {kBarSpeed, "ct%02d.png", 1, 12, 157, 6},
    {kBarMove, "mv%02d.jpg", 1, 7, 39, 1},       {kBarWait, "wt%02d.jpg", 1, 3, 39, 1},
};

constexpr char kCtrlFolder[] = "./Data/ctrl/";

// Horizontal values are in bytes, vertical ones in rows. An x of 72 becomes 216 in rect24 and 288
// in rect32, so readers of rect24 must divide by 3 to get pixels.
void SetRects(ControlBarSlot* slot, int32_t x, int32_t y, int32_t w, int32_t h) {
    slot->rect24 = SpriteClip{x * 3, y, w * 3, h};
    slot->rect32 = SpriteClip{x * 4, y, w * 4, h};
}

int32_t ImageWidth(const Sprite* s) { return s && s->image ? s->image->imageWidth : 0; }
int32_t ImageHeight(const Sprite* s) { return s && s->image ? s->image->imageHeight : 0; }

// A speed factor of 2 halves the step to 90 ms; a factor of zero or less counts as 1, which also
// avoids dividing by zero.
uint32_t StepTimeMs() {
    const double f = GetSpeedFactor();
    return static_cast<uint32_t>(180.0 / (f > 0 ? f : 1.0));
}

// Only tests the timer. ControlBarDraw resets it after running the animation, so the indicator and
// the animation share one clock.
bool StepDue() { return host::NowMs() - g_controlBar.indicatorTimer > StepTimeMs(); }

void Blit(int slot) { BlitSpriteAlpha24(g_controlBar.slots[slot]); }

void DestroySprite(Sprite** s) {
    if (*s) SpriteDestroy(s);
    *s = nullptr;
}

// "TRUE" in any letter case, exactly four letters.
bool IsTrueWord(const char* v) {
    if (std::strlen(v) != 4) return false;
    const char* t = "TRUE";
    // Clearing bit 0x20 turns a lower-case letter into upper case: 't' (0x74) becomes 'T' (0x54).
    for (int i = 0; i < 4; ++i)
        if ((v[i] & ~0x20) != t[i]) return false;
    return true;
}

}  // namespace

void BlitSpriteAlpha24(const ControlBarSlot& slot) {
    const Sprite* s = slot.sprite;
    if (!s || !s->image || !s->image->pixels || s->opacity == 0) return;
    int32_t tw = 0, th = 0;
    uint8_t* target = nullptr;
    if (!g_display.backEnd.stripGetTarget) return;
    g_display.backEnd.stripGetTarget(&tw, &th, &target);
    if (!target) return;
    const Surface* img = s->image;
    // The image's own extent on the strip, cut to the slot's rectangle and the target.
    const int32_t clipL = slot.rect24.left4 / 3, clipR = clipL + slot.rect24.width4 / 3;
    const int32_t clipT = slot.rect24.top, clipB = clipT + slot.rect24.height;
    // Taking the largest left and top and the smallest right and bottom keeps both source and
    // target indices in range; with no overlap the loops do not run.
    const int32_t left = std::max({s->x, clipL, 0}), right = std::min({s->x + img->imageWidth, clipR, tw});
    const int32_t top = std::max({s->y, clipT, 0}), bottom = std::min({s->y + img->imageHeight, clipB, th});
    const int opacity = s->opacity;
    for (int32_t y = top; y < bottom; ++y) {
        const uint32_t* src = img->pixels + static_cast<size_t>(y - s->y) * img->bufferWidth;
        uint8_t* dst = target + static_cast<size_t>(y) * tw * 3;
        for (int32_t x = left; x < right; ++x) {
            const uint32_t p = src[x - s->x];
            if ((p >> 24) == 0) continue;  // a transparent pixel leaves the strip
            uint8_t* t = dst + x * 3;
            for (int c = 0; c < 3; ++c) {
                const int sc = static_cast<int>((p >> (8 * c)) & 255);
                // The sprite's opacity alone sets the blend; pixel alpha only decides whether a
                // pixel is drawn. At opacity 128, a strip value of 100 and a source of 200 give
                // 100 + (100 * 128 >> 8) = 150. Channel 0 is the lowest byte, so the strip stores
                // blue first.
                t[c] = static_cast<uint8_t>(t[c] + (((sc - t[c]) * opacity) >> 8));
            }
        }
    }
}

// Returns 1 when the bar is loaded or switched off, and 0 only when an image is missing. An
// earlier bar is released first, so it can be called again.
int LoadControlBar() {
    FreeControlBar();
    g_controlBar = ControlBar{};
    std::string text;
    if (!LoadSettingsText(&text)) return 1;  // no settings: the bar is off
    char value[260] = {};
    IniGetValue(text.c_str(), kIniSectionMenu, "enable", value, sizeof value, kIniString);
    value[sizeof value - 1] = '\0';
    if (!IsTrueWord(value)) return 1;

    ControlBar& bar = g_controlBar;
    for (const ImageRow& row : kImages) {
        for (int i = 0; i < row.count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, row.pattern, row.first + i);
            const std::string path = std::string(kCtrlFolder) + name;
            ControlBarSlot& slot = bar.slots[row.slot + i];
            slot.sprite = SpriteFromFile(path.c_str());
            if (!slot.sprite) {
                std::fprintf(stderr, "halvorn: the control bar image %s is missing\n", path.c_str());
                bar.enabled = 1;  // so that the free below releases what was loaded
                FreeControlBar();
                return 0;
            }
            slot.sprite->x = row.x;
            slot.sprite->y = row.y;
            SetRects(&slot, row.x, row.y, ImageWidth(slot.sprite), ImageHeight(slot.sprite));
            // The sprite keeps a pointer into g_controlBar, so the slot must stay in place while
            // the sprite lives, and later changes to rect32 take effect through it.
            slot.sprite->clip = &slot.rect32;
        }
    }
    for (int i = 0; i < kBarCursorFrames; ++i) {
        char path[64];
        // File numbers start at 1 while the array starts at 0: cs01.png goes to entry 0.
        std::snprintf(path, sizeof path, "%scs%02d.png", kCtrlFolder, i + 1);
        bar.cursorSprites[i] = SpriteFromFile(path);
        if (!bar.cursorSprites[i]) {
            std::fprintf(stderr, "halvorn: the control bar image %s is missing\n", path);
            bar.enabled = 1;
            FreeControlBar();
            return 0;
        }
        const Sprite* c = bar.cursorSprites[i];
        bar.cursorRect24[i] = SpriteClip{0, 0, ImageWidth(c) * 3, ImageHeight(c)};
        bar.cursorRect32[i] = SpriteClip{0, 0, ImageWidth(c) * 4, ImageHeight(c)};
    }
    // The thumb is clipped to the slider bar.
    ControlBarSlot& bar1 = bar.slots[kBarSliderBar];
    // The rectangles are overwritten in place, so the thumb sprite's clip pointer now sees the
    // slider bar's area. The thumb's x changes with the speed, but this area stays fixed.
    bar.slots[kBarSliderThumb].rect24 = bar1.rect24;
    bar.slots[kBarSliderThumb].rect32 = bar1.rect32;
    bar.sliderShown = 1;
    bar.indicatorIndex = 1;
    bar.indicatorTimer = host::NowMs();
    // A 16.16 fixed-point step of a quarter image, so each cursor image lasts four draws.
    bar.cursorStep = 0x4000;
    bar.animate = ControlBarTickMove;
    bar.draw = ControlBarDraw;
    bar.cursor = nullptr;
    bar.enabled = 1;
    return 1;
}

int FreeControlBar() {
    ControlBar& bar = g_controlBar;
    // A bar that is not enabled is taken to own nothing, which makes repeated calls harmless.
    if (!bar.enabled) return 1;
    for (ControlBarSlot& slot : bar.slots) DestroySprite(&slot.sprite);
    for (Sprite*& s : bar.cursorSprites) DestroySprite(&s);
    // Also clears the callbacks and the enabled flag, so the other functions find the bar off.
    bar = ControlBar{};
    return 1;
}

// Swaps the callbacks: the strip animation becomes the wait images and the text cursor gets a
// drawing function. Both start from their first image.
int ControlBarSetWaitMode() {
    ControlBar& bar = g_controlBar;
    if (!bar.enabled) return 1;
    bar.cursorFrame = 0;
    bar.waitIndex = 0;
    bar.cursorStep = 0x4000;
    bar.animate = ControlBarTickWait;
    bar.cursor = ControlBarDrawCursorSprite;
    return 1;
}

// Removes the cursor callback, so the cursor sprite belongs to wait mode only.
int ControlBarSetMoveMode() {
    ControlBar& bar = g_controlBar;
    if (!bar.enabled) return 1;
    bar.moveIndex = 0;
    bar.animate = ControlBarTickMove;
    bar.cursor = nullptr;
    return 1;
}

// Tests the cursor against the area of the first running auto image, in strip pixels. The edges
// are inclusive, and without a loaded image the answer is 0.
int ControlBarHitTest() {
    const ControlBarSlot& at = g_controlBar.slots[kBarAuto + 1];
    if (!at.sprite) return 0;
    int32_t x = 0, y = 0;
    GetCursorPos800x600(&x, &y, kStripWindow);
    const int32_t left = at.rect24.left4 / 3, top = at.rect24.top;
    const int32_t right = left + at.rect24.width4 / 3, bottom = top + at.rect24.height;
    return x >= left && x <= right && y >= top && y <= bottom ? 1 : 0;
}

void ControlBarMouseButton(int down) {
    if (!g_controlBar.enabled) return;
    // Any release clears the flag, and so does a press outside the area.
    g_controlBar.pressed = down && ControlBarHitTest() ? 1 : 0;
}

// Paints back to front, so the background must come first, then runs the current animation and
// presents the strip. The shared step timer is handled last.
int ControlBarDraw() {
    ControlBar& bar = g_controlBar;
    if (!bar.enabled) return 1;
    Blit(kBarBackground);
    const bool over = ControlBarHitTest() && !bar.pressed;
    if (g_engine.skipMode || g_engine.autoMode) {
        // The first slot of each set is the hover image. The running indicator uses offsets 1 to
        // 14, so the hover image is not part of its cycle.
        Blit(over ? kBarAuto : kBarAuto + bar.indicatorIndex);
    } else {
        Blit(over ? kBarNormal : kBarNormal + 1);
        bar.indicatorIndex = 1;
    }
    // Play speed is held to 1..12 to match the twelve speed images, which are picked with s - 1.
    // Skip mode uses its own index instead.
    const int s = g_engine.skipMode ? kSpeedIndexSkip : std::clamp<int>(g_engine.playSpeedIndex, 1, 12);
    Blit(kBarSpeed + s - 1);
    if (bar.sliderShown) {
        Blit(kBarSliderBar);
        if (Sprite* thumb = bar.slots[kBarSliderThumb].sprite)
            thumb->x = bar.slots[kBarSliderBar].rect24.left4 / 3 + s * 12 - 5;
        Blit(kBarSliderThumb);
        Blit(kBarSave + (bar.pressed ? 0 : bar.iconState1 ? 2 : 1));
        Blit(kBarLoad + (!bar.pressed ? 0 : bar.iconState2 ? 2 : 1));
        Blit(kBarButton1);
    } else {
        Blit(kBarButton2);
    }
    // Must run before the present, so its image is on the strip, and before the timer reset below,
    // or its own StepDue test would not see the step.
    if (bar.animate) bar.animate();
    if (g_display.backEnd.stripPresent) g_display.backEnd.stripPresent();
    if (StepDue()) {
        // Wraps from 14 to 1, not 0, to leave out the hover image.
        bar.indicatorIndex = bar.indicatorIndex >= 14 ? 1 : bar.indicatorIndex + 1;
        bar.indicatorTimer = host::NowMs();
    }
    return 1;
}

void ControlBarTickMove() {
    ControlBar& bar = g_controlBar;
    Blit(kBarMove + bar.moveIndex);
    // The current image is drawn before the index moves on, so a step shows at the next draw;
    // seven images cycle through 0 to 6.
    if (StepDue()) bar.moveIndex = bar.moveIndex >= 6 ? 0 : bar.moveIndex + 1;
}

void ControlBarTickWait() {
    ControlBar& bar = g_controlBar;
    Blit(kBarWait + bar.waitIndex);
    if (StepDue()) bar.waitIndex = bar.waitIndex >= 2 ? 0 : bar.waitIndex + 1;
}

// Draws on the 32-bit frame, not on the strip. While the text is hidden it returns before the
// frame counter moves, so the animation resumes where it stopped.
void ControlBarDrawCursorSprite() {
    ControlBar& bar = g_controlBar;
    if (!bar.enabled || g_engine.textHidden) return;
    // The high 16 bits are the image number: 0x0000 to 0xC000 show image 0, and 0x10000 shows
    // image 1.
    const int frame = static_cast<int>(bar.cursorFrame >> 16);
    Sprite* s = bar.cursorSprites[frame < kBarCursorFrames ? frame : 0];
    int32_t w = 0, h = 0;
    uint32_t* frameTarget = nullptr;
    if (s && s->image && s->opacity != 0 && g_display.backEnd.getTarget) {
        g_display.backEnd.getTarget(&w, &h, &frameTarget);
        const Surface* img = s->image;
        // Drawn unrotated at the cursor position, blended by its alpha and opacity.
        for (int32_t y = std::max(0, bar.cursorY); y < std::min(h, bar.cursorY + img->imageHeight); ++y) {
            for (int32_t x = std::max(0, bar.cursorX); x < std::min(w, bar.cursorX + img->imageWidth); ++x) {
                const uint32_t p =
                    img->pixels[static_cast<size_t>(y - bar.cursorY) * img->bufferWidth + x - bar.cursorX];
                // Pixel alpha and sprite opacity multiply: 128 and 128 give 16384 / 255 = 64.
                const int a = static_cast<int>(((p >> 24) * s->opacity) / 255);
                uint32_t& t = frameTarget[static_cast<size_t>(y) * w + x];
                // The frame's own top byte is kept; only the three colour channels are blended.
                uint32_t out = t & 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const int sc = static_cast<int>((p >> (8 * c)) & 255), tc = static_cast<int>((t >> (8 * c)) & 255);
                    out |= static_cast<uint32_t>((tc + (((sc - tc) * a) >> 8)) & 255) << (8 * c);
                }
                t = out;
            }
        }
        // The full image extent is reported, even where the loops cut it at the frame's edges.
        DirtyRectAdd(bar.cursorX, bar.cursorY, img->imageWidth, img->imageHeight);
    }
    // Advances once per call even when nothing could be drawn, so the speed follows the call rate
    // and not the step timer.
    bar.cursorFrame += bar.cursorStep;
    if ((bar.cursorFrame >> 16) >= kBarCursorFrames) bar.cursorFrame = 0;
}

}  // namespace hv
