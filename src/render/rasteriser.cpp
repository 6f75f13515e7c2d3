#include "render/rasteriser.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/screen.h"
#include "render/bilinear_sampler.h"
#include "render/effects.h"
#include "render/frame_target.h"
#include "render/rule_kernels.h"
#include "render/screen_buffer.h"
#include "render/span_kernels.h"
#include "render/span_sampling.h"
#include "resources/surface.h"

namespace hv {

RenderTables g_renderTables;

namespace {
#include "render/span_kernels_scalar.inl"

// Pixels sampled per pass into the line buffer; even, so a span cut into passes keeps its pairs.
constexpr int32_t kLinePixels = 1024;

struct KernelSets {
    SpanKernel scalar[kKernelCount];
    SpanKernel sse2[kKernelCount];
    SpanKernel avx2[kKernelCount];
    bool hasAvx2 = false;
    std::atomic<const SpanKernel*> active{nullptr};
    std::atomic<int> level{0};

    KernelSets() {
        ScalarKernels(scalar);
        Sse2Kernels(sse2);
        hasAvx2 = Avx2Kernels(avx2);
        Select(2);
    }
    int Select(int wanted) {
        int l = wanted <= 0 ? 0 : (wanted == 1 || !hasAvx2 ? 1 : 2);
        active.store(l == 0 ? scalar : (l == 1 ? sse2 : avx2));
        level.store(l);
        return l;
    }
};

KernelSets& Kernels() {
    static KernelSets sets;
    return sets;
}

struct Clip {
    int32_t firstRow = 0, rowLimit = 0, firstColumn = 0, columnLimit = 0;
};

int32_t Clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v)); }

// The rectangle a sprite may draw into: its clip rectangle (horizontal values in bytes), limited by the dirty
// rectangle for the full and partial routines, and always by the target, the span table and the mask's size.
Clip ComputeClip(const Sprite* sprite, const FrameTarget& target, const DirtyRect* dirty, bool masked) {
    SpriteClip c{0, 0, kScreenWidth * 4, kScreenHeight};
    if (sprite->clip) c = *sprite->clip;
    const int64_t cLeft = c.left4 >> 2;
    const int64_t cRight = (static_cast<int64_t>(c.left4) + (c.width4 > 0 ? c.width4 : 0)) >> 2;
    const int64_t cBottom = static_cast<int64_t>(c.top) + (c.height > 0 ? c.height : 0);
    int64_t firstColumn = cLeft, columnLimit = cRight, firstRow = c.top, rowLimit = cBottom;
    if (dirty) {
        if (dirty->left > firstColumn) firstColumn = dirty->left;
        if (static_cast<int64_t>(dirty->right) + 1 < columnLimit) columnLimit = static_cast<int64_t>(dirty->right) + 1;
        if (dirty->top > firstRow) firstRow = dirty->top;
        if (static_cast<int64_t>(dirty->bottom) + 1 < rowLimit) rowLimit = static_cast<int64_t>(dirty->bottom) + 1;
    }
    int64_t widthLimit = target.width, heightLimit = target.height < kSpanRows ? target.height : kSpanRows;
    if (masked) {
        if (widthLimit > kScreenWidth) widthLimit = kScreenWidth;
        if (heightLimit > kScreenHeight) heightLimit = kScreenHeight;
    }
    if (firstRow < 0) firstRow = 0;
    if (rowLimit > heightLimit) rowLimit = heightLimit;
    if (columnLimit > widthLimit) columnLimit = widthLimit;
    return Clip{Clamp32(firstRow), Clamp32(rowLimit), Clamp32(firstColumn), Clamp32(columnLimit)};
}

const uint32_t* MaskRow(const ScreenBuffer* mask, int32_t r) {
    if (!mask) return nullptr;
    if (mask->rows) return mask->rows[r];
    return mask->pixels ? mask->pixels + static_cast<int64_t>(r) * kScreenWidth : nullptr;
}

uint32_t* TargetRow(const FrameTarget& t, int32_t r) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(t.pixels) + static_cast<int64_t>(r) * t.pitch);
}

bool UsableMask(const ScreenBuffer* mask) { return mask && (mask->rows || mask->pixels); }

// Images up to this many pixels are looked at for one colour before a draw that would sample them.
constexpr int64_t kOneColourMaxPixels = 16384;

// A filled image (its kind says it started as one colour, but a filter, a copy or a stored game may have given it
// more) whose pixels inside the image all hold one word: every nearest sample inside it reads that word.
bool OneColour(const TextureView& tex, int16_t kind, uint32_t* colour) {
    if ((kind != kSurfaceKindFilledAlpha && kind != kSurfaceKindFilledOpaque) || !tex.packed) return false;
    const int64_t pixels = static_cast<int64_t>(tex.height) * tex.width;
    if (pixels > kOneColourMaxPixels) return false;
    const uint32_t c = tex.base[0];
    for (int64_t i = 0; i < pixels;) {
        // Whole rows at a time, so an image of many colours is left after its first row or so.
        uint32_t differ = 0;
        for (const int64_t e = std::min(i + tex.width, pixels); i < e; ++i) differ |= tex.base[i] ^ c;
        if (differ) return false;
    }
    *colour = c;
    return true;
}

// A span's nearest samples all lie inside the image (rows [0, height), columns [0, width)).
bool SamplesInside(const TextureView& tex, int32_t n, int64_t u, int64_t v, int32_t du, int32_t dv) {
    const int64_t uLast = u + static_cast<int64_t>(du) * (n - 1), vLast = v + static_cast<int64_t>(dv) * (n - 1);
    const int64_t cLo = std::min(u, uLast) >> 16, cHi = std::max(u, uLast) >> 16;
    const int64_t rLo = std::min(v, vLast) >> 16, rHi = std::max(v, vLast) >> 16;
    return cLo >= 0 && cHi < tex.width && rLo >= 0 && rHi < tex.height;
}

// The full and partial routines of every mode.
int DrawSpans(Sprite* sprite, const ScreenBuffer* mask, int blend, bool partial, bool smooth) {
    FrameTarget target;
    const DirtyRect* dirty = nullptr;
    if (!RenderBeginFrame(&target, &dirty)) return 1;
    TextureView tex;
    if (!sprite || !sprite->geometry || !sprite->image) {
        RenderEndFrame();
        return 1;
    }
    if (!UsableMask(mask)) mask = nullptr;
    const bool plane = sprite->image->kind == kSurfaceKindFilledOpaque && blend == kBlendAlpha && !smooth && !mask;
    if (!tex.Init(sprite->image, !plane)) {
        RenderEndFrame();
        return 1;
    }
    const SpriteGeometry& g = *sprite->geometry;
    const Clip clip = ComputeClip(sprite, target, dirty, mask != nullptr);
    // The kernels blend pixels in pairs counted from the start of the row as a whole redraw clips it (and treat an
    // odd last pixel alone); a row cut by the dirty rectangle keeps those pairs (see below).
    const Clip whole = dirty ? ComputeClip(sprite, target, nullptr, mask != nullptr) : clip;
    const bool alphaImage = (sprite->image->kind & kSurfaceKindAlphaBit) != 0;
    const SpanKernel* kernels = ActiveSpanKernels();
    const SpanKernel kernel = kernels[KernelIndex(blend, alphaImage, mask != nullptr, partial)];
    const SpanKernel smoothKernel = alphaImage && !mask && !partial ? kernels[kKernelSmoothFull] : kernel;
    const BilinearSampler bilinearSampler = ActiveBilinearSampler();
    SpanParams params;
    params.opacity = sprite->opacity;
    // An image of one colour gives that colour to every nearest sample inside it, so those spans are not sampled.
    uint32_t oneColour = 0;
    const bool uniform = !plane && OneColour(tex, sprite->image->kind, &oneColour);
    if (!plane && !uniform) tex.Prefetch();

    // A plane's line holds its colour, written only as far as the longest span so far reaches; a uniform image's
    // line holds it as far as planeFilled says (sampling into the line starts it again).
    uint32_t line[kLinePixels];
    const uint32_t planeColour = plane ? tex.base[0] : oneColour;
    int32_t planeFilled = 0;
    int32_t spanFirst = 0, spanLimit = 0;
    SpanRowRange(g, &spanFirst, &spanLimit);
    const int32_t rowLimit = clip.rowLimit < spanLimit ? clip.rowLimit : spanLimit;
    const int32_t firstRow = clip.firstRow > spanFirst ? clip.firstRow : spanFirst;
    // The target's pixels of a row a few rows down are asked for ahead: each row starts on lines of its own.
    constexpr int32_t kRowsAhead = 4;
    const auto prefetchRow = [&](int32_t r) {
        if (r >= rowLimit) return;
        const SpanRow& s = g.spans[r];
        const int32_t a = std::max<int32_t>(s.xLeft, std::max(clip.firstColumn, 0));
        const int32_t b = std::min<int32_t>(s.xRight, std::min(clip.columnLimit, target.width));
        if (a >= b) return;
        const auto* p = reinterpret_cast<const char*>(TargetRow(target, r) + a);
        const auto* e = reinterpret_cast<const char*>(TargetRow(target, r) + b);
        for (; p < e; p += 64) __builtin_prefetch(p, 1);
        __builtin_prefetch(e - 1, 1);
    };
    for (int32_t r = firstRow; r < firstRow + kRowsAhead; ++r) prefetchRow(r);
    for (int32_t r = firstRow; r < rowLimit; ++r) {
        prefetchRow(r + kRowsAhead);
        RowSpan span;
        if (!SetupRow(g, r, target.width, clip.firstColumn, clip.columnLimit, &span)) continue;
        // Where the dirty rectangle cuts a pair of the whole row, its partner outside is blended with it and then
        // put back as it was, so the pixels inside come out as a whole redraw draws them.
        uint32_t* row = TargetRow(target, r);
        int32_t lead = 0, trail = 0;
        RowSpan full;
        if (dirty && SetupRow(g, r, target.width, whole.firstColumn, whole.columnLimit, &full)) {
            lead = span.start > full.start ? (span.start - full.start) & 1 : 0;
            trail = span.end < full.end ? (span.end - full.start) & 1 : 0;
        }
        const uint32_t leadKept = lead ? row[span.start - 1] : 0, trailKept = trail ? row[span.end] : 0;
        span.start -= lead;
        span.end += trail;
        span.u -= static_cast<int64_t>(span.du) * lead;
        span.v -= static_cast<int64_t>(span.dv) * lead;
        uint32_t* dst = row + span.start;
        const uint32_t* maskRow = mask ? MaskRow(mask, r) + span.start : nullptr;
        const bool bilinear = smooth && !(span.dv == 0 && span.du == 65536);
        params.dvNonZero = span.dv != 0;
        int64_t u = span.u, v = span.v;
        for (int32_t done = 0, n = span.end - span.start; done < n;) {
            const int32_t count = n - done < kLinePixels ? n - done : kLinePixels;
            const uint32_t* src;
            if (plane) {
                for (; planeFilled < count; ++planeFilled) line[planeFilled] = planeColour;
                src = line;
            } else if (bilinear) {
                bilinearSampler(tex, line, count, u, v, span.du, span.dv);
                src = line;
                planeFilled = 0;
            } else if (uniform && SamplesInside(tex, count, u, v, span.du, span.dv)) {
                for (; planeFilled < count; ++planeFilled) line[planeFilled] = planeColour;
                src = line;
            } else {
                src = SampleNearest(tex, line, count, u, v, span.du, span.dv);
                planeFilled = 0;
            }
            (bilinear ? smoothKernel : kernel)(dst + done, src, maskRow ? maskRow + done : nullptr, count, params);
            u += static_cast<int64_t>(span.du) * count;
            v += static_cast<int64_t>(span.dv) * count;
            done += count;
        }
        if (lead) row[span.start] = leadKept;
        if (trail) row[span.end - 1] = trailKept;
    }
    RenderEndFrame();
    return 1;
}

// The rule routines: per pixel, weight ramp[rule byte] through the opacity, the mask's blue byte and the alpha.
template <int B>
int DrawSpansRuleImpl(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule, bool smooth) {
    FrameTarget target;
    const DirtyRect* dirty = nullptr;
    if (!RenderBeginFrame(&target, &dirty)) return 1;
    TextureView tex;
    if (!sprite || !sprite->geometry || !tex.Init(sprite->image) || !rule || !rule->map || !rule->ramp) {
        RenderEndFrame();
        return 1;
    }
    if (!UsableMask(mask)) mask = nullptr;
    const SpriteGeometry& g = *sprite->geometry;
    const Clip clip = ComputeClip(sprite, target, nullptr, mask != nullptr);
    const int32_t clipLeft = sprite->clip ? sprite->clip->left4 >> 2 : 0;
    const int32_t clipTop = sprite->clip ? sprite->clip->top : 0;
    const bool alphaImage = (sprite->image->kind & kSurfaceKindAlphaBit) != 0;
    const RuleSpanKernel ruleKernel = ActiveRuleKernels()[RuleKernelIndex(B, alphaImage, mask != nullptr)];
    const BilinearSampler bilinearSampler = ActiveBilinearSampler();
    const RampWeightsRoutine rampWeights = ActiveRampWeights();

    uint32_t line[kLinePixels];
    uint8_t weights[kLinePixels];
    int32_t spanFirst = 0, spanLimit = 0;
    SpanRowRange(g, &spanFirst, &spanLimit);
    const int32_t rowLimit = clip.rowLimit < spanLimit ? clip.rowLimit : spanLimit;
    for (int32_t r = clip.firstRow > spanFirst ? clip.firstRow : spanFirst; r < rowLimit; ++r) {
        RowSpan span;
        if (!SetupRow(g, r, target.width, clip.firstColumn, clip.columnLimit, &span)) continue;
        const int64_t mapRow = static_cast<int64_t>(r) - clipTop;
        if (mapRow < 0 || mapRow >= rule->height) continue;
        const uint8_t* ruleRow = rule->map + mapRow * rule->width;
        uint32_t* dst = TargetRow(target, r);
        const uint32_t* maskRow = MaskRow(mask, r);
        const bool bilinear = smooth && !(span.dv == 0 && span.du == 65536);
        int64_t u = span.u, v = span.v;
        for (int32_t x0 = span.start; x0 < span.end;) {
            const int32_t count = span.end - x0 < kLinePixels ? span.end - x0 : kLinePixels;
            const uint32_t* src;
            if (bilinear) {
                bilinearSampler(tex, line, count, u, v, span.du, span.dv);
                src = line;
            } else {
                src = SampleNearest(tex, line, count, u, v, span.du, span.dv);
            }
            // The columns inside the rule map, with the ramp's weight of each.
            const int64_t lo = std::max<int64_t>(x0, clipLeft);
            const int64_t hi = std::min<int64_t>(static_cast<int64_t>(x0) + count, int64_t{clipLeft} + rule->width);
            if (lo < hi) {
                const auto first = static_cast<int32_t>(lo), n = static_cast<int32_t>(hi - lo);
                const uint8_t* ruleBytes = ruleRow + (first - clipLeft);
                rampWeights(rule->ramp, ruleBytes, weights, n);
                ruleKernel(dst + first, src + (first - x0), maskRow ? maskRow + first : nullptr, weights, n,
                           sprite->opacity);
            }
            u += static_cast<int64_t>(span.du) * count;
            v += static_cast<int64_t>(span.dv) * count;
            x0 += count;
        }
    }
    RenderEndFrame();
    return 1;
}

}  // namespace

int RenderTablesInit() {
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) g_renderTables.mul[i][j] = static_cast<uint8_t>((i * j) >> 8);
    return InitEffectTables();
}

const SpanKernel* ActiveSpanKernels() { return Kernels().active.load(std::memory_order_relaxed); }

int RenderSetSimdLevel(int level) { return Kernels().Select(level); }
int RenderSimdLevel() { return Kernels().level.load(); }

int SpriteSetDrawMode(Sprite* sprite, uint32_t mode) {
    if (!sprite) return 0;
    switch (mode & 0xFFF) {
        case kDrawModeAdd:
            sprite->drawMode = kDrawModeAdd;
            sprite->drawFull = DrawSpansAdd;
            sprite->drawPartial = DrawSpansAddOpacity;
            sprite->drawRule = DrawSpansAddRule;
            break;
        case kDrawModeSub:
            sprite->drawMode = kDrawModeSub;
            sprite->drawFull = DrawSpansSub;
            sprite->drawPartial = DrawSpansSubOpacity;
            sprite->drawRule = DrawSpansSubRule;
            break;
        default:
            if ((mode & 0xFFF) == kDrawModeAlpha && (sprite->drawMode & kDrawModeSmoothBit)) {
                sprite->drawMode = kDrawModeAlphaSmooth;
                sprite->drawFull = DrawSpansAlphaSmooth;
                sprite->drawPartial = DrawSpansAlphaSmoothOpacity;
                sprite->drawRule = DrawSpansAlphaSmoothRule;
            } else {
                sprite->drawMode = kDrawModeAlpha;
                sprite->drawFull = DrawSpansAlpha;
                sprite->drawPartial = DrawSpansAlphaOpacity;
                sprite->drawRule = DrawSpansAlphaRule;
            }
            break;
    }
    return 1;
}

int SpriteDraw(Sprite* sprite, const ScreenBuffer* mask) {
    if (!sprite || sprite->opacity == 0) return 0;
    SpriteDrawRoutine draw = sprite->opacity == 255 ? sprite->drawFull : sprite->drawPartial;
    return draw ? draw(sprite, mask) : 0;
}

void SpriteNoteForBands(const Sprite* sprite) {
    TextureView tex;
    if (sprite && !RenderInBand()) tex.Init(sprite->image);
}

int SpriteDrawRule(Sprite* sprite, const ScreenBuffer* mask, const TransitionRule* rule) {
    if (!sprite || sprite->opacity == 0) return 0;
    return sprite->drawRule ? sprite->drawRule(sprite, mask, rule) : 0;
}

int DrawSpansAdd(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendAdd, false, false); }
int DrawSpansAddOpacity(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendAdd, true, false); }
int DrawSpansSub(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendSub, false, false); }
int DrawSpansSubOpacity(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendSub, true, false); }
int DrawSpansAlpha(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendAlpha, false, false); }
int DrawSpansAlphaOpacity(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendAlpha, true, false); }
int DrawSpansAlphaSmooth(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendAlpha, false, true); }
int DrawSpansAlphaSmoothOpacity(Sprite* s, const ScreenBuffer* m) { return DrawSpans(s, m, kBlendAlpha, true, true); }

int DrawSpansAddRule(Sprite* s, const ScreenBuffer* m, const TransitionRule* r) {
    return DrawSpansRuleImpl<kBlendAdd>(s, m, r, false);
}
int DrawSpansSubRule(Sprite* s, const ScreenBuffer* m, const TransitionRule* r) {
    return DrawSpansRuleImpl<kBlendSub>(s, m, r, false);
}
int DrawSpansAlphaRule(Sprite* s, const ScreenBuffer* m, const TransitionRule* r) {
    return DrawSpansRuleImpl<kBlendAlpha>(s, m, r, false);
}
int DrawSpansAlphaSmoothRule(Sprite* s, const ScreenBuffer* m, const TransitionRule* r) {
    return DrawSpansRuleImpl<kBlendAlpha>(s, m, r, true);
}

void TextureSpanFill(int32_t rows, uint32_t* pixels, int32_t width, const Sprite* sprite) {
    TextureView tex;
    if (!pixels || width <= 0 || !sprite || !sprite->geometry || !tex.Init(sprite->image)) return;
    if (rows > kSpanRows) rows = kSpanRows;
    int32_t spanFirst = 0, spanLimit = 0;
    SpanRowRange(*sprite->geometry, &spanFirst, &spanLimit);
    if (rows > spanLimit) rows = spanLimit;
    for (int32_t r = spanFirst; r < rows; ++r) {
        RowSpan span;
        if (!SetupRow(*sprite->geometry, r, width, 0, width, &span)) continue;
        uint32_t* dst = pixels + static_cast<int64_t>(r) * width;
        int64_t u = span.u, v = span.v;
        for (int32_t x0 = span.start; x0 < span.end;) {
            const int32_t count = span.end - x0 < kLinePixels ? span.end - x0 : kLinePixels;
            // Sampled straight into the buffer; an unscaled row comes back in place in the image and is copied.
            const uint32_t* src = SampleNearest(tex, dst + x0, count, u, v, span.du, span.dv);
            if (src != dst + x0) std::memcpy(dst + x0, src, static_cast<size_t>(count) * 4);
            u += static_cast<int64_t>(span.du) * count;
            v += static_cast<int64_t>(span.dv) * count;
            x0 += count;
        }
    }
}

bool SurfaceReadsZero(const Surface* image) {
    TextureView tex;
    if (!tex.Init(image)) return true;  // nothing to read: the span routines copy nothing from it
    for (int64_t i = 0; i < tex.total; ++i) {
        if (tex.base[i]) return false;
    }
    // The row table may point rows elsewhere than the packed block; those are read as they stand.
    for (int32_t r = 0; r < tex.tableRows; ++r) {
        const uint32_t* row = tex.rows[r];
        if (row >= tex.base && row < tex.base + tex.total) continue;
        return false;
    }
    return true;
}

void TextureSpanFillTracked(int32_t rows, uint32_t* pixels, int32_t width, const Sprite* sprite, bool blank,
                            RowExtent* extents) {
    TextureView tex;
    if (!pixels || width <= 0 || !sprite || !sprite->geometry || !tex.Init(sprite->image) || !extents) return;
    if (rows > kSpanRows) rows = kSpanRows;
    int32_t spanFirst = 0, spanLimit = 0;
    SpanRowRange(*sprite->geometry, &spanFirst, &spanLimit);
    if (rows > spanLimit) rows = spanLimit;
    uint32_t line[kLinePixels];
    for (int32_t r = spanFirst; r < rows; ++r) {
        RowSpan span;
        if (!SetupRow(*sprite->geometry, r, width, 0, width, &span)) continue;
        uint32_t* dst = pixels + static_cast<int64_t>(r) * width;
        RowExtent& e = extents[r];
        if (blank) {
            // Only zeros: they change the row only where it holds something.
            const int32_t a = std::max(span.start, e.lo), b = std::min(span.end, e.hi);
            if (a < b) std::memset(dst + a, 0, static_cast<size_t>(b - a) * 4);
            continue;
        }
        int64_t u = span.u, v = span.v;
        for (int32_t x0 = span.start; x0 < span.end;) {
            const int32_t count = span.end - x0 < kLinePixels ? span.end - x0 : kLinePixels;
            const uint32_t* src = SampleNearest(tex, line, count, u, v, span.du, span.dv);
            int32_t first = 0, last = count;
            while (first < count && src[first] == 0) ++first;
            while (last > first && src[last - 1] == 0) --last;
            // Written: the non-zero texels and the part of the row that may hold something, with what lies between.
            int32_t a = std::max(e.lo - x0, 0), b = std::min(e.hi - x0, count);
            if (first < last) {
                if (a < b) {
                    a = std::min(a, first);
                    b = std::max(b, last);
                } else {
                    a = first;
                    b = last;
                }
                e.lo = std::min(e.lo, x0 + first);
                e.hi = std::max(e.hi, x0 + last);
            }
            if (a < b) std::memcpy(dst + x0 + a, src + a, static_cast<size_t>(b - a) * 4);
            u += static_cast<int64_t>(span.du) * count;
            v += static_cast<int64_t>(span.dv) * count;
            x0 += count;
        }
    }
}

}  // namespace hv
