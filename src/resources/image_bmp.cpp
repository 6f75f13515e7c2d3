// BMP files: uncompressed, bottom-up, 24-bit or 8-bit with a palette.
#include <cstring>

#include "resources/file_record.h"
#include "resources/image_decoders.h"
#include "resources/surface.h"

namespace hv {

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr size_t kPaletteOffset = 54;

}  // namespace

int BmpDecode(const FileRecord* record, Surface* surface) {
    if (record == nullptr || record->data == nullptr || surface == nullptr || surface->pixels != nullptr) return 0;
    const uint8_t* d = record->data;
    const size_t size = record->size;
    if (size < kPaletteOffset || d[0] != 'B' || d[1] != 'M') return 0;
    const uint32_t dataOffset = Le32(d + 10);
    const int32_t width = int32_t(Le32(d + 18));
    const int32_t height = int32_t(Le32(d + 22));
    const uint16_t bits = Le16(d + 28);
    const uint32_t compression = Le32(d + 30);
    // Only uncompressed 24-bit and 8-bit files; run-length or bit-field data would be misread as plain rows.
    if ((bits != 24 && bits != 8) || compression != 0) return 0;
    if (width <= 0 || height <= 0 || width > kSurfaceMaxDimension || height > kSurfaceMaxDimension) return 0;
    const uint64_t stride =
        bits == 24 ? (uint64_t(width) * 3 + 3) & ~uint64_t(3) : (uint64_t(width) + 3) & ~uint64_t(3);
    if (uint64_t(dataOffset) + stride * uint64_t(height) > size) return 0;

    // Palette entries that actually stand in the file between the headers and the pixel data.
    uint32_t paletteEntries = 0;
    if (bits == 8 && dataOffset >= kPaletteOffset) {
        uint64_t room = (uint64_t(dataOffset) - kPaletteOffset) / 4;
        paletteEntries = room > 256 ? 256 : uint32_t(room);
    }
    if (!SurfaceAllocPixels(surface, width, height)) return 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = d + dataOffset + stride * uint64_t(height - 1 - y);
        uint32_t* dst = surface->pixels + size_t(y) * size_t(width);
        if (bits == 24) {
            for (int32_t x = 0; x < width; ++x, src += 3)
                dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t index = src[x];
                if (index >= paletteEntries) {  // an index past the palette: the file is damaged
                    SurfaceDropPixels(surface);
                    return 0;
                }
                const uint8_t* p = d + kPaletteOffset + 4 * index;
                dst[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
    }
    surface->kind = kSurfaceKindBmp;
    return 1;
}

}  // namespace hv
