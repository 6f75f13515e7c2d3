// The four colour filters: each frame the part of the filter's rectangle that was redrawn is read back from the
// frame target, recoloured into the filter sprite's image, and the image is drawn over it.
#include <algorithm>
#include <cstdint>

#include "core/screen.h"
#include "render/effects.h"
#include "render/frame_target.h"
#include "render/rasteriser.h"
#include "resources/surface.h"

namespace hv {

int InitLumaTables() {
    for (uint32_t i = 0; i < 256; ++i) {
        g_effectTables.luma77[i] = static_cast<uint8_t>((i * 77) >> 8);
        g_effectTables.luma151[i] = static_cast<uint8_t>((i * 151) >> 8);
        g_effectTables.luma28[i] = static_cast<uint8_t>((i * 28) >> 8);
    }
    return 1;
}

uint32_t ColourFilterPixel(ColourFilter filter, uint32_t s) {
    uint32_t b, g, r;
    if (filter == ColourFilter::NegaPosi) {
        b = 255 - (s & 255);
        g = 255 - ((s >> 8) & 255);
        r = 255 - ((s >> 16) & 255);
    } else {
        const uint32_t l = PixelLuma(s);
        switch (filter) {
            case ColourFilter::Sepia:
                b = l;
                g = r = std::min<uint32_t>(l + 30, 255);
                break;
            case ColourFilter::PlorinBlue:
                b = std::min<uint32_t>(l + 80, 255);
                g = std::min<uint32_t>(l + 20, 255);
                r = l;
                break;
            default: b = g = r = l; break;
        }
    }
    return b | g << 8 | r << 16 | 0xFF000000u;
}

namespace {

void ReadBack(ColourFilter filter, const Sprite* sprite, const ColourFilterState* state) {
    FrameTarget target;
    const DirtyRect* dirty = nullptr;
    if (!RenderBeginFrame(&target, &dirty)) return;
    Surface* image = sprite->image;
    // The dirty rectangle's right and bottom are exclusive here, as it is built.
    const int64_t x0 = sprite->x, y0 = sprite->y;
    int64_t left = std::max<int64_t>({x0, dirty->left, 0});
    int64_t top = std::max<int64_t>({y0, dirty->top, 0});
    int64_t right = std::min<int64_t>({x0 + state->width, dirty->right, kScreenWidth, target.width});
    int64_t bottom = std::min<int64_t>({y0 + state->height, dirty->bottom, kScreenHeight, target.height});
    // Never past the image, whatever the state says.
    if (image && image->rows) {
        right = std::min<int64_t>(right, x0 + image->imageWidth);
        bottom = std::min<int64_t>(bottom, y0 + image->imageHeight);
    } else {
        right = left;
    }
    for (int64_t row = top; row < bottom; ++row) {
        const auto* src =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(target.pixels) + row * target.pitch);
        uint32_t* dst = image->rows[row - y0];
        for (int64_t col = left; col < right; ++col) dst[col - x0] = ColourFilterPixel(filter, src[col]);
    }
    RenderEndFrame();
}

}  // namespace

int DrawColourFilter(ColourFilter filter, Sprite* sprite, const ScreenBuffer* mask, ColourFilterState* state) {
    if (!sprite || !state || sprite->opacity == 0) return 1;
    ReadBack(filter, sprite, state);
    // Drawn within the filter's rectangle only: the columns the image has beyond the asked width (it is rounded up
    // to 4) hold nothing read back.
    SpriteClip* own = sprite->clip;
    SpriteClip cut{0, 0, kScreenWidth * 4, kScreenHeight};
    if (own) cut = *own;
    const int64_t clipLeft = cut.left4 >> 2, clipRight = (static_cast<int64_t>(cut.left4) + cut.width4) >> 2;
    const int64_t left = std::max<int64_t>(clipLeft, sprite->x);
    const int64_t right = std::min<int64_t>(clipRight, static_cast<int64_t>(sprite->x) + state->width);
    const int64_t top = std::max<int64_t>(cut.top, sprite->y);
    const int64_t bottom =
        std::min<int64_t>(static_cast<int64_t>(cut.top) + cut.height, static_cast<int64_t>(sprite->y) + state->height);
    if (right <= left || bottom <= top) return 1;
    cut = SpriteClip{static_cast<int32_t>(left * 4), static_cast<int32_t>(top),
                     static_cast<int32_t>((right - left) * 4), static_cast<int32_t>(bottom - top)};
    sprite->clip = &cut;
    if (sprite->opacity == 255) {
        if (sprite->drawFull) sprite->drawFull(sprite, mask);
    } else if (sprite->drawPartial) {
        sprite->drawPartial(sprite, mask);
    }
    sprite->clip = own;
    return 1;
}

}  // namespace hv
