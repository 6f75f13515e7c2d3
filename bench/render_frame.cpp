// Frame cost of the span rasteriser: N full-screen sprites per frame in every draw mode and opacity variant, a
// rotated and zoomed sprite and 2,000 glyphs, beside SDL2's software blitter and pixman's OVER on the same images.
// Also checks that every vector level writes the frame the plain loops write.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#ifdef HALVORN_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "render/frame_target.h"
#include "render/mask_glyph.h"
#include "render/rasteriser.h"
#include "render/screen_buffer.h"
#include "render/sprite.h"
#include "resources/surface.h"

using namespace hv;

namespace {

constexpr int W = 800, H = 600;

// Returns the mean of the timed calls: it repeats fn until 300 ms have passed or 2,000 calls are
// done. The do loop makes at least one timed call, so the division never meets zero. A call of 50
// ms is averaged over about six runs; one of 0.01 ms stops at the 2,000 limit after about 20 ms.
double MsPerCall(const std::function<void()>& fn) {
    using Clock = std::chrono::steady_clock;
    fn();  // warm
    int iterations = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        fn();
        ++iterations;
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } while (elapsed < 300 && iterations < 2000);
    return elapsed / iterations;
}

// The caller owns the surface and releases it with SurfaceFree. Without alpha the shape is the
// same size and colours but every pixel is opaque, and the surface kind changes with it.
Surface* MakeImage(bool alpha) {
    Surface* s = SurfaceNew();
    SurfaceAllocPixels(s, W, H);
    SurfaceBuildRows(s);
    s->kind = alpha ? kSurfaceKindPng : kSurfaceKindJpeg;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // A typical sprite: transparent margins, an opaque body and soft edges between them.
            const int dx = x - W / 2, dy = y - H / 2;
            const int r2 = dx * dx + dy * dy;
            // Working on squared distance avoids a square root. At 230 pixels from the centre r2
            // is 52,900, so the edge gives 255 - 12,900 * 255 / 27,600 = 136. Inside 200 pixels it
            // is 255, beyond 260 it is 0, and the largest product, about 7 million, fits an int.
            int a =
                r2 < 200 * 200 ? 255 : (r2 > 260 * 260 ? 0 : 255 - (r2 - 200 * 200) * 255 / (260 * 260 - 200 * 200));
            if (!alpha) a = 255;
            s->rows[y][x] = static_cast<uint32_t>(x & 255) | ((y & 255) << 8) | (((x + y) & 255) << 16) |
                            (static_cast<uint32_t>(a) << 24);
        }
    return s;
}

// The draw calls below take no frame argument: they reach this one through the binding made in the
// constructor. The target points into the pixel vector and the binding gets the addresses of
// members, so a Frame must not be copied, moved or have its vector resized. Pixels has to stay
// declared before target, whose initialiser reads its data pointer.
struct Frame {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(W * H, 0xFF204060u);
    FrameTarget target{pixels.data(), W * 4, W, H};
    // Both corners are inclusive, hence 799 and 599 for the full frame.
    DirtyRect dirty{0, 0, W - 1, H - 1};
    int32_t touched = 0;
    Frame() { RenderBindFrame(&target, &dirty, &touched); }
    // Blending reads what is already in the frame, so each level must start from this same colour
    // or the hashes would differ for no fault of the loops.
    void Clear() { std::fill(pixels.begin(), pixels.end(), 0xFF204060u); }
    // Folds in every byte, alpha included, by xor and multiply, so both the value and the place of
    // a byte count. The product wraps as unsigned arithmetic does. The result is only compared
    // with others from the same run.
    uint64_t Hash() const {
        uint64_t h = 1469598103934665603ull;
        const auto* p = reinterpret_cast<const uint8_t*>(pixels.data());
        for (size_t i = 0; i < pixels.size() * 4; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }
};

// The times are milliseconds per call and mpix is millions of pixels drawn per call. Rows start
// zeroed, and a time left at zero means that library was not measured, so Print leaves out its
// figures.
struct Row {
    char name[64];
    double ms;
    double mpix;
    double sdlMs;
    double pixmanMs;
};

void Print(const Row& r) {
    // Megapixels over milliseconds, times 1,000, gives megapixels per second: four full sprites
    // are 1.92 MP, so 2 ms prints as 960 MP/s.
    std::printf("%-34s %8.3f ms %8.1f MP/s", r.name, r.ms, r.mpix / r.ms * 1000.0);
    if (r.sdlMs > 0) std::printf("   SDL %8.3f ms (x%5.2f)", r.sdlMs, r.sdlMs / r.ms);
    else std::printf("   %28s", "");
    if (r.pixmanMs > 0) std::printf("   pixman %8.3f ms (x%5.2f)", r.pixmanMs, r.pixmanMs / r.ms);
    std::printf("\n");
}

}  // namespace

// The exit status depends only on the vector levels agreeing, never on speed. An argument that
// names no variant measures nothing and still returns 0.
int main(int argc, char** argv) {
    // An argument keeps only the sprite variants of that name (full, partial, rule) and skips the other rows.
    const char* only = argc > 1 ? argv[1] : nullptr;
    RenderTablesInit();
    Surface* alphaImage = MakeImage(true);
    Surface* opaqueImage = MakeImage(false);
    Frame frame;
    // The right edge is given as 3,200, a row's width in bytes, while the bottom edge is a count
    // of rows.
    SpriteClip clip{0, 0, W * 4, H};
    std::vector<uint8_t> ruleMap(W * H);
    // Each value is (x + y) & 255, which makes diagonal bands: x = 300, y = 10 gives 54. With the
    // two-valued ramp below, 54 maps to 255 and anything from 128 up maps to 0, so the bands
    // alternate every 128 pixels along a row.
    for (int i = 0; i < W * H; ++i) ruleMap[i] = static_cast<uint8_t>((i % W + i / W) & 255);
    uint8_t ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i < 128 ? 255 : 0);
    TransitionRule rule{ruleMap.data(), W, H, ramp};

    // SDL2 and pixman over the same bytes (ARGB8888 in memory order B, G, R, A).
    SDL_Surface* sdlDst =
        SDL_CreateRGBSurfaceWithFormatFrom(frame.pixels.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    // These surfaces borrow the pixels and do not copy them, so the images must outlive them. SDL
    // and pixman also draw into the same frame memory as the engine, which does not disturb the
    // check because the frame is cleared before every hashed draw.
    SDL_Surface* sdlAlpha =
        SDL_CreateRGBSurfaceWithFormatFrom(alphaImage->pixels, W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* sdlOpaque =
        SDL_CreateRGBSurfaceWithFormatFrom(opaqueImage->pixels, W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
#ifdef HALVORN_HAVE_PIXMAN
    pixman_image_t* pxDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, frame.pixels.data(), W * 4);
    pixman_image_t* pxAlpha = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, alphaImage->pixels, W * 4);
    pixman_image_t* pxOpaque = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, opaqueImage->pixels, W * 4);
    // Channels have 16 bits here: 0x8080 / 0xFFFF equals 128 / 255, the opacity of the partial
    // variant. Used as a mask it scales the source by that much, so a change to the variant's
    // opacity needs the same change here.
    pixman_color_t half{0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* pxHalf = pixman_image_create_solid_fill(&half);
#endif

    std::printf("vector level %d (0 plain, 1 SSE2, 2 AVX2); frame 800 x 600; sprites 800 x 600\n", RenderSimdLevel());
    std::printf("ratios are the other's time over ours: above 1 means the renderer is faster\n\n");

    struct Mode {
        const char* name;
        uint32_t mode;
    } modes[] = {
        {"alpha", kDrawModeAlpha}, {"smooth", kDrawModeAlphaSmooth}, {"add", kDrawModeAdd}, {"sub", kDrawModeSub}};
    struct Variant {
        const char* name;
        int opacity;
        bool rule;
    } variants[] = {{"full", 255, false}, {"partial", 128, false}, {"rule", 255, true}};

    // Counts cases, not levels: a case where both vector levels differ from the plain loops adds
    // one.
    int mismatches = 0;
    for (int n : {1, 4, 16}) {
        for (const Mode& m : modes) {
            for (bool alpha : {true, false}) {
                for (const Variant& v : variants) {
                    if (only && std::strcmp(only, v.name) != 0) continue;
                    Sprite* sprite = SpriteFromSurface(alpha ? alphaImage : opaqueImage);
                    sprite->clip = &clip;
                    sprite->opacity = static_cast<uint8_t>(v.opacity);
                    if (m.mode == kDrawModeAlphaSmooth) sprite->drawMode |= kDrawModeSmoothBit;
                    SpriteSetDrawMode(sprite, m.mode);
                    SpriteTransformProject(nullptr, sprite->geometry, W, H, 0, 0);
                    // The n sprites all land on the same place, so n is the overdraw per frame.
                    // Rule variants go through their own draw call with the shared map and ramp.
                    auto draw = [&] {
                        for (int i = 0; i < n; ++i)
                            v.rule ? SpriteDrawRule(sprite, nullptr, &rule) : SpriteDraw(sprite, nullptr);
                    };
                    // Same frame from every level.
                    uint64_t hashes[3];
                    for (int level = 0; level < 3; ++level) {
                        RenderSetSimdLevel(level);
                        frame.Clear();
                        draw();
                        hashes[level] = frame.Hash();
                    }
                    // Timing is done with the highest level requested, whichever level the check
                    // ended on.
                    RenderSetSimdLevel(2);
                    if (hashes[0] != hashes[1] || hashes[0] != hashes[2]) ++mismatches;

                    Row row{};
                    std::snprintf(row.name, sizeof row.name, "%2d x %-6s %-6s %-7s", n, m.name,
                                  alpha ? "alpha" : "opaque", v.name);
                    // The timed calls do not clear the frame, so they blend over their own earlier
                    // output and the figure holds drawing alone. The hashes are already taken by
                    // now.
                    row.ms = MsPerCall(draw);
                    row.mpix = n * W * H / 1e6;
                    // Only alpha, smooth and add are set beside the other libraries, and without a
                    // rule. Smooth uses the same plain blend there as alpha, since these sprites
                    // are not scaled.
                    if (!v.rule && m.mode != kDrawModeSub) {
                        SDL_Surface* src = alpha ? sdlAlpha : sdlOpaque;
                        // An opaque image at full opacity is a straight copy, but at opacity 128
                        // it needs blending for the alpha modulation to show. The surfaces are
                        // shared by all the cases, so mode and modulation are set anew each time.
                        SDL_SetSurfaceBlendMode(
                            src, m.mode == kDrawModeAdd
                                     ? SDL_BLENDMODE_ADD
                                     : (alpha || v.opacity != 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE));
                        SDL_SetSurfaceAlphaMod(src, static_cast<uint8_t>(v.opacity));
                        row.sdlMs = MsPerCall([&] {
                            for (int i = 0; i < n; ++i) SDL_BlitSurface(src, nullptr, sdlDst, nullptr);
                        });
                    }
#ifdef HALVORN_HAVE_PIXMAN
                    if (!v.rule && m.mode != kDrawModeSub) {
                        pixman_image_t* src = alpha ? pxAlpha : pxOpaque;
                        const pixman_op_t op = m.mode == kDrawModeAdd ? PIXMAN_OP_ADD : PIXMAN_OP_OVER;
                        // The mask is left out at full opacity, so pixman is not charged for a
                        // multiplication that changes nothing.
                        row.pixmanMs = MsPerCall([&] {
                            for (int i = 0; i < n; ++i)
                                pixman_image_composite32(op, src, v.opacity == 255 ? nullptr : pxHalf, pxDst, 0, 0, 0,
                                                         0, 0, 0, W, H);
                        });
                    }
#endif
                    Print(row);
                    SpriteDestroy(&sprite);
                }
            }
        }
        std::printf("\n");
    }

    // A rotated and zoomed sprite, nearest and bilinear.
    for (const Mode& m : {modes[0], modes[1]}) {
        if (only) break;
        Sprite* sprite = SpriteFromSurface(alphaImage);
        sprite->clip = &clip;
        if (m.mode == kDrawModeAlphaSmooth) sprite->drawMode |= kDrawModeSmoothBit;
        SpriteSetDrawMode(sprite, m.mode);
        sprite->geometry->rotationZ = 30;
        // Scale is in thousandths, so 1400 is the zoom of 1.4 in the row's name.
        sprite->geometry->scaleX = sprite->geometry->scaleY = 1400;
        SpriteTransformProject(nullptr, sprite->geometry, W, H, 0, 0);
        int64_t pixels = 0;
        // The span lengths are read after the projection, which sets them for the new angle and
        // zoom. Their sum replaces W * H as the pixel count, because a turned sprite need not
        // cover each row in full.
        for (int r = 0; r < H; ++r) pixels += sprite->geometry->spans[r].length;
        auto draw = [&] { SpriteDraw(sprite, nullptr); };
        uint64_t hashes[3];
        for (int level = 0; level < 3; ++level) {
            RenderSetSimdLevel(level);
            frame.Clear();
            draw();
            hashes[level] = frame.Hash();
        }
        RenderSetSimdLevel(2);
        if (hashes[0] != hashes[1] || hashes[0] != hashes[2]) ++mismatches;
        Row row{};
        std::snprintf(row.name, sizeof row.name, "rotated 30, zoom 1.4, %s", m.name);
        row.ms = MsPerCall(draw);
        row.mpix = pixels / 1e6;
        Print(row);
        SpriteDestroy(&sprite);
    }

    // 2,000 glyphs of 16 x 16 coverage with an outline.
    if (!only) {
        std::vector<uint8_t> bits(16 * 16);
        // The remainder keeps coverage within 0 to 64. As 65 is five times 13, the values cycle
        // through 0, 13, 26, 39 and 52.
        for (int i = 0; i < 256; ++i) bits[i] = static_cast<uint8_t>((i * 13) % 65);
        GlyphBitmap glyph;
        glyph.flags = 0x100;
        glyph.mainColour = 0xFFFFFF;
        glyph.outlineColour = 0x000000;
        glyph.ascent = 14;
        glyph.width = glyph.rows = 16;
        glyph.originY = 14;
        glyph.bits = bits.data();
        // The fixed seed gives the same positions in every run, so timings can be compared.
        // Positions stop 20 pixels short of the right and bottom edges, more than the glyph's 16.
        std::mt19937 rng(7);
        std::vector<std::pair<int, int>> at(2000);
        for (auto& p : at) p = {static_cast<int>(rng() % 780), static_cast<int>(rng() % 580)};
        Row row{};
        std::snprintf(row.name, sizeof row.name, "2000 glyphs 16 x 16, outlined");
        // BlitGlyph takes the row before the column. Glyphs are timed only, at the level left set
        // above, and add nothing to the mismatch count.
        row.ms = MsPerCall([&] {
            for (auto [x, y] : at) BlitGlyph(y, x, &glyph);
        });
        // Each glyph's 256 pixels count twice, once for the body and once for the outline, which
        // makes 1.024 MP per call.
        row.mpix = 2000 * 256 * 2 / 1e6;
        Print(row);
    }

    std::printf("\nvector levels agreeing with the plain loops: %s\n", mismatches ? "NO" : "yes, every case");
#ifdef HALVORN_HAVE_PIXMAN
    pixman_image_unref(pxHalf);
    pixman_image_unref(pxOpaque);
    pixman_image_unref(pxAlpha);
    pixman_image_unref(pxDst);
#endif
    // The wrappers go before the images whose pixels they borrow; the frame's own pixels last
    // until main returns.
    SDL_FreeSurface(sdlOpaque);
    SDL_FreeSurface(sdlAlpha);
    SDL_FreeSurface(sdlDst);
    SurfaceFree(&opaqueImage);
    SurfaceFree(&alphaImage);
    return mismatches ? 1 : 0;
}
