// Blur and colour-tone filters, applied in place with an unfiltered copy kept for the restore. Codes are keyword
// codes (sum of the bytes of the upper-cased word).
#pragma once

#include <cstdint>

namespace hv {

struct Surface;

// Blur codes: 764 1 pass, 376 2, 449 4, 683 8, 381 16, 769 24, 464 32; 592 or 315 restore.
int SurfaceBlur(Surface* surface, int32_t code);
// Tone codes: 759 grey, 370 warm, 750 cool, 598 negative; 315 restore.
int SurfaceTone(int32_t code, Surface* surface);

int ToneGrey(Surface* surface);
int ToneWarmGrey(Surface* surface);
int ToneCoolGrey(Surface* surface);
int ToneInvert(Surface* surface);

}  // namespace hv
