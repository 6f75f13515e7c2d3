// The tables the screen effects share, built once at start-up.
#include <cmath>

#include "render/effects.h"

namespace hv {

EffectTables g_effectTables{};

int InitEffectTables() {
    for (int i = 0; i < 256; ++i) {
        g_effectTables.sine[i] = static_cast<float>(std::sin(i * 0.02454369260617026));
        g_effectTables.cosine[i] = static_cast<float>(std::cos(i * 0.02454369260617026));
    }
    // The alpha rises along i x 8/7 for the first half and falls by one a pixel after it.
    int32_t rise = 0;
    for (int i = 0; i < 196; ++i) {
        rise = i < 98 ? static_cast<int32_t>(static_cast<float>(i) * 1.1428572f) : rise - 1;
        g_effectTables.rainRamp[i] = 0xADADADu | static_cast<uint32_t>(rise + 20) << 24;
    }
    return InitLumaTables();
}

}  // namespace hv
