// Test helper: small image files made in memory with the plain library APIs, for the decoders' tests, the fuzz seeds
// and the benchmark.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::test {

struct Rgba {
    uint8_t r, g, b, a;
};

struct PngOptions {
    int colourType = 2;  // 2 RGB, 3 palette, 6 RGBA, 0 grey
    int bitDepth = 8;
    bool interlaced = false;
    double gamma = 0;  // > 0 writes a gAMA chunk with this file gamma
    // Palette images: the palette (with alpha < 255 entries written as tRNS) and per-pixel indices.
    std::vector<Rgba> palette;
    std::vector<uint8_t> indices;
};

// pixels: width * height, top row first (unused for palette images).
std::vector<uint8_t> MakePng(int width, int height, const std::vector<Rgba>& pixels, const PngOptions& options);
// quality 1..100; grey writes one component from the red byte.
std::vector<uint8_t> MakeJpeg(int width, int height, const std::vector<Rgba>& pixels, bool grey, int quality,
                              bool progressive = false);
// 24-bit: pixels; 8-bit: palette (B, G, R from Rgba) and indices. Rows are written bottom-up as BMP wants.
std::vector<uint8_t> MakeBmp24(int width, int height, const std::vector<Rgba>& pixels);
std::vector<uint8_t> MakeBmp8(int width, int height, const std::vector<Rgba>& palette,
                              const std::vector<uint8_t>& indices);

// A deterministic test picture: smooth gradients with some detail.
std::vector<Rgba> TestPicture(int width, int height, bool withAlpha);

}  // namespace hv::test
