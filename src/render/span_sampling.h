// Row setup and texel sampling shared by the span routines and the off-screen mask renderer. Internal.
#pragma once

#include <cstdint>

#include "render/frame_target.h"
#include "render/sprite_geometry.h"
#include "render/texel_gather.h"
#include "resources/surface.h"

namespace hv {

// A surface as the samplers see it. Every read is kept inside the pixel allocation (rows, two spare rows and the
// zeroed slack): a read the image's layout places inside it is made as is, one that would fall outside reads 0, and
// a row index outside the row table reads the spare row the table points past-the-end rows at.
struct TextureView {
    const uint32_t* base = nullptr;
    int64_t total = 0;  // pixels readable from base
    uint32_t* const* rows = nullptr;
    int32_t tableRows = 0;
    int32_t width = 0, height = 0;
    // Every image row r is at base + r * width (as the row tables of the surface makers place them), so a texel
    // is found without reading the table, by the vector gather where there is one.
    bool packed = false;
    TexelGather gather = nullptr;

    // A reader that takes pixel 0 alone (a one-colour plane) may leave out the look at the row table (packed stays
    // false and there is no gather).
    bool Init(const Surface* s, bool readsRows = true) {
        if (!s || !s->pixels || !s->rows || s->bufferWidth <= 0 || s->bufferHeight <= 0) return false;
        base = s->pixels;
        width = s->bufferWidth;
        height = s->bufferHeight;
        total = static_cast<int64_t>(height + 2) * width + kSurfaceSlackBytes / 4;
        rows = s->rows;
        tableRows = 4 * height;
        packed = readsRows;
        const Surface::PackedRowsSeen seen{rows, base, width, height};
        const Surface::PackedRowsSeen& last = s->packedRowsSeen;
        if (packed &&
            !(last.rows == seen.rows && last.pixels == seen.pixels && last.width == width && last.height == height)) {
            for (int32_t r = 0; r < height && packed; ++r) packed = rows[r] == base + static_cast<int64_t>(r) * width;
            // Threads drawing bands of one frame share the surface: only a whole-frame draw notes what it found.
            if (packed && !RenderInBand()) s->packedRowsSeen = seen;
        }
        gather = packed ? ActiveTexelGather() : nullptr;
        return true;
    }
    // Asks for the whole pixel block of a small image ahead of a draw that may read it in any order (a turned
    // sprite walks across its rows), so its cache lines arrive together instead of one miss at a time.
    void Prefetch() const {
        constexpr int64_t kMaxPrefetchPixels = 16384;
        if (height + 2 > kMaxPrefetchPixels / width) return;
        const int64_t pixels = static_cast<int64_t>(height + 2) * width;
        for (int64_t i = 0; i < pixels; i += 16) __builtin_prefetch(base + i);
    }
    const uint32_t* Row(int64_t r) const { return r >= 0 && r < tableRows ? rows[r] : rows[height]; }
    uint32_t At(const uint32_t* row, int64_t c) const {
        const int64_t offset = (row - base) + c;
        return offset >= 0 && offset < total ? row[c] : 0;
    }
    bool Inside(const uint32_t* row, int64_t cFirst, int64_t cLast) const {
        const int64_t offset = row - base;
        return offset + cFirst >= 0 && offset + cLast < total;
    }
};

// One row of a span table clipped to [firstColumn, columnLimit) and the target's width, with the 16.16 texture
// position advanced to the first drawn pixel.
struct RowSpan {
    int32_t start = 0, end = 0;
    int64_t u = 0, v = 0;
    int32_t du = 0, dv = 0;
};

inline bool SetupRow(const SpriteGeometry& g, int32_t r, int32_t targetWidth, int32_t firstColumn, int32_t columnLimit,
                     RowSpan* out) {
    const SpanRow& s = g.spans[r];
    if (s.xLeft >= targetWidth || s.xRight < 0 || s.length == 0) return false;
    int64_t u = s.u, v = s.v;
    const int32_t du = s.du, dv = s.dv;
    int32_t start = s.xLeft;
    if (start < 0) {
        u += static_cast<int64_t>(du) * -start;
        v += static_cast<int64_t>(dv) * -start;
        start = 0;
    }
    const int32_t end = s.xRight < columnLimit ? s.xRight : columnLimit;
    if (start < firstColumn) {
        u += static_cast<int64_t>(du) * (firstColumn - start);
        v += static_cast<int64_t>(dv) * (firstColumn - start);
        start = firstColumn;
    }
    if (end <= start) return false;
    *out = RowSpan{start, end, u, v, du, dv};
    return true;
}

// Nearest texels of n pixels from (u, v); returns them, either in place in the image (the straight copy) or in out.
inline const uint32_t* SampleNearest(const TextureView& t, uint32_t* out, int32_t n, int64_t u, int64_t v, int32_t du,
                                     int32_t dv) {
    const int64_t uLast = u + static_cast<int64_t>(du) * (n - 1);
    const int64_t cFirst = u >> 16, cLast = uLast >> 16;
    const int64_t cLo = cFirst < cLast ? cFirst : cLast, cHi = cFirst < cLast ? cLast : cFirst;
    if (dv == 0) {
        const uint32_t* row = t.Row(v >> 16);
        if (du == 65536 && t.Inside(row, cFirst, cFirst + n - 1)) return row + cFirst;
        const int64_t r = v >> 16;
        if (t.gather && r >= 0 && r < t.height && cLo >= 0 && cHi < t.width) {
            // Inside the image, every position is below 2^30.
            t.gather(t.base, t.width, out, n, static_cast<int32_t>(u), static_cast<int32_t>(v), du, 0);
            return out;
        }
        if (t.Inside(row, cLo, cHi)) {
            for (int32_t k = 0; k < n; ++k, u += du) out[k] = row[u >> 16];
        } else {
            for (int32_t k = 0; k < n; ++k, u += du) out[k] = t.At(row, u >> 16);
        }
        return out;
    }
    const int64_t vLast = v + static_cast<int64_t>(dv) * (n - 1);
    const int64_t rFirst = v >> 16, rLast = vLast >> 16;
    if (rFirst >= 0 && rLast >= 0 && rFirst < t.height && rLast < t.height && cLo >= 0 && cHi < t.width) {
        if (t.gather) {
            t.gather(t.base, t.width, out, n, static_cast<int32_t>(u), static_cast<int32_t>(v), du, dv);
        } else if (t.packed) {
            const uint32_t* base = t.base;
            const int64_t w = t.width;
            for (int32_t k = 0; k < n; ++k, u += du, v += dv) out[k] = base[(v >> 16) * w + (u >> 16)];
        } else {
            for (int32_t k = 0; k < n; ++k, u += du, v += dv) out[k] = t.rows[v >> 16][u >> 16];
        }
    } else {
        for (int32_t k = 0; k < n; ++k, u += du, v += dv) out[k] = t.At(t.Row(v >> 16), u >> 16);
    }
    return out;
}

inline uint32_t BilinearMix(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11, uint32_t fx, uint32_t fy) {
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        const uint32_t top = ((((t00 >> c) & 255) * (255 - fx)) >> 8) + ((((t01 >> c) & 255) * fx) >> 8);
        const uint32_t bottom = ((((t10 >> c) & 255) * (255 - fx)) >> 8) + ((((t11 >> c) & 255) * fx) >> 8);
        uint32_t sample = ((top * (255 - fy)) >> 8) + ((bottom * fy) >> 8);
        if (sample > 255) sample = 255;
        out |= sample << c;
    }
    return out;
}

// Bilinear samples of n pixels: texel (u >> 16, v >> 16), the one to its right, the one below and the one below
// right, weighted by the fractions' high bytes.
inline void SampleBilinear(const TextureView& t, uint32_t* out, int32_t n, int64_t u, int64_t v, int32_t du,
                           int32_t dv) {
    const int64_t uLast = u + static_cast<int64_t>(du) * (n - 1), vLast = v + static_cast<int64_t>(dv) * (n - 1);
    const int64_t cLo = (u < uLast ? u : uLast) >> 16, cHi = (u < uLast ? uLast : u) >> 16;
    const int64_t rLo = (v < vLast ? v : vLast) >> 16, rHi = (v < vLast ? vLast : v) >> 16;
    // Column c + 1 may be the image's width: that is the next row's first pixel, or the slack after the last spare row.
    const bool inside = cLo >= 0 && cHi + 1 <= t.width && rLo >= 0 && rHi + 1 < t.tableRows;
    for (int32_t k = 0; k < n; ++k, u += du, v += dv) {
        const int64_t c = u >> 16, r = v >> 16;
        const uint32_t fx = static_cast<uint32_t>(u >> 8) & 255, fy = static_cast<uint32_t>(v >> 8) & 255;
        uint32_t t00, t01, t10, t11;
        if (inside) {
            const uint32_t* row0 = t.rows[r];
            const uint32_t* row1 = t.rows[r + 1];
            t00 = row0[c], t01 = row0[c + 1], t10 = row1[c], t11 = row1[c + 1];
        } else {
            const uint32_t* row0 = t.Row(r);
            const uint32_t* row1 = t.Row(r + 1);
            t00 = t.At(row0, c), t01 = t.At(row0, c + 1), t10 = t.At(row1, c), t11 = t.At(row1, c + 1);
        }
        out[k] = BilinearMix(t00, t01, t10, t11, fx, fy);
    }
}

}  // namespace hv
