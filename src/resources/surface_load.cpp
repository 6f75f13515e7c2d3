// Image loading by name, and the raw HVSI image format.
#include <cstring>
#include <string>

#include "core/screen.h"
#include "resources/core_links.h"
#include "resources/file_record.h"
#include "resources/format_constants.h"
#include "resources/image_decoders.h"
#include "resources/surface.h"

namespace hv {

namespace {

// The 26 bytes are 4 for the magic, 4 for the marker, 2 for the kind and 16 for four 32-bit sizes.
// The pixels follow at once, so any change here must be made in both the reader and the writer.
constexpr size_t kRawHeaderSize = 26;

// Built byte by byte because the sizes stand at offsets such as 10 and 14, which are not 4-byte
// aligned, and so that the result does not depend on the byte order of the host.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The record must already be loaded whole. The decoders are tried in order until one accepts the
// data. The caller gets either a surface with its row table built or null, since a half-made one
// is freed here.
Surface* DecodeLoaded(const FileRecord* record) {
    Surface* s = SurfaceNew();
    if (s == nullptr) return nullptr;
    if (!(JpegLoadToSurface(record, s) || PngLoadToSurface(s, record) || BmpDecode(record, s)) ||
        !SurfaceBuildRows(s)) {
        SurfaceFree(&s);
        return nullptr;
    }
    return s;
}

// The stored game capture is blitted into a new surface, so the caller owns what it gets and can
// free it without touching the stored one. With no stored pixels the screen is captured now.
Surface* VideoCapture() {
    const Surface* capture = SurfaceGameScreenCapture();
    if (capture != nullptr && capture->pixels != nullptr) {
        Surface* s = SurfaceCreateFilled(capture->bufferWidth, capture->bufferHeight, 0, 255);
        if (s == nullptr) return nullptr;
        s->kind = kSurfaceKindScreenCapture;
        SurfaceBlit(s, capture, 0, 0);
        return s;
    }
    return SurfaceCaptureScreen(kScreenWidth, kScreenHeight);
}

}  // namespace

// Checks the magic, the marker, the sizes and the data length before it allocates. Bytes after the
// pixels are ignored.
Surface* SurfaceFromRawBytes(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kRawHeaderSize) return nullptr;
    if (std::memcmp(data, "HVSI", 4) != 0 || ReadLe32(data + 4) != kFormatMarker) return nullptr;
    const int16_t kind = int16_t(uint16_t(data[8] | data[9] << 8));
    const int32_t bufferWidth = int32_t(ReadLe32(data + 10));
    const int32_t imageWidth = int32_t(ReadLe32(data + 14));
    const int32_t bufferHeight = int32_t(ReadLe32(data + 18));
    const int32_t imageHeight = int32_t(ReadLe32(data + 22));
    // The shown size never exceeds the buffer, so a sprite cannot be told to sample past it.
    if (imageWidth < 1 || imageWidth > bufferWidth || imageHeight < 1 || imageHeight > bufferHeight) return nullptr;
    // The pixels must stand in the data before any buffer is made for them (both sizes are at least 1 here).
    const uint64_t pixelBytes = uint64_t(bufferWidth) * uint64_t(bufferHeight) * 4;
    // The subtraction cannot wrap, because shorter data was refused at the top. A 2 x 2 buffer
    // needs 16 pixel bytes, so at least 42 bytes in all.
    if (uint64_t(size - kRawHeaderSize) < pixelBytes) return nullptr;
    Surface* s = SurfaceNew();
    if (s == nullptr) return nullptr;
    if (!SurfaceAllocPixels(s, bufferWidth, bufferHeight)) {
        SurfaceFree(&s);
        return nullptr;
    }
    std::memcpy(s->pixels, data + kRawHeaderSize, pixelBytes);
    s->kind = kind;
    s->imageWidth = imageWidth;
    s->imageHeight = imageHeight;
    if (!SurfaceBuildRows(s)) SurfaceFree(&s);
    return s;
}

// The pixels are copied out of the record by SurfaceFromRawBytes, which is why the record can be
// released before the surface is returned.
Surface* SurfaceLoadRaw(const char* fileName) {
    if (fileName == nullptr || fileName[0] == 0) return nullptr;
    FileRecord record;
    if (!FileOpen(fileName, &record)) return nullptr;
    Surface* s = record.loadWhole(&record) ? SurfaceFromRawBytes(record.data, record.size) : nullptr;
    record.release(&record);
    return s;
}

// Builds header and pixels in one buffer, packs it through the record and returns 1 only when
// every packed byte was written.
int SurfaceSaveRaw(const char* fileName, const Surface* surface) {
    if (surface == nullptr || surface->pixels == nullptr || surface->bufferWidth < 1 || surface->bufferHeight < 1)
        return 0;
    FileRecord record;
    if (!FileOpen(fileName, &record)) return 0;
    if (!record.openForWriting(&record)) {
        // A loose file's failed open has released the record already; an archive entry's refusal keeps its stream.
        if (record.release) record.release(&record);
        return 0;
    }
    const size_t pixelBytes = size_t(surface->bufferWidth) * size_t(surface->bufferHeight) * 4;
    const size_t total = kRawHeaderSize + pixelBytes;
    auto* content = static_cast<uint8_t*>(ResAlloc(total));
    // The record holds its size in 32 bits, so a larger total is refused. The buffer is not yet
    // the record's here and has to be freed separately.
    if (content == nullptr || total > 0xFFFFFFFFu) {
        ResFree(content);
        record.release(&record);
        return 0;
    }
    std::memcpy(content, "HVSI", 4);
    WriteLe32(content + 4, kFormatMarker);
    content[8] = uint8_t(uint16_t(surface->kind));
    content[9] = uint8_t(uint16_t(surface->kind) >> 8);
    WriteLe32(content + 10, uint32_t(surface->bufferWidth));
    WriteLe32(content + 14, uint32_t(surface->imageWidth));
    WriteLe32(content + 18, uint32_t(surface->bufferHeight));
    WriteLe32(content + 22, uint32_t(surface->imageHeight));
    std::memcpy(content + kRawHeaderSize, surface->pixels, pixelBytes);
    // From here the record carries the buffer, and the later exits only release the record.
    record.data = content;
    record.size = static_cast<uint32_t>(total);
    if (!record.pack(&record)) {
        record.release(&record);
        return 0;
    }
    const uint32_t packed = record.size;
    const size_t written = record.write(&record, record.data, 1, packed);
    record.release(&record);
    return written == packed ? 1 : 0;
}

// The image lock is held until return. The special names come before the path check because they
// name no file; a failed VIDEO capture goes on to look for a file of that name.
Surface* SurfaceLoad(const char* name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    ImageLockScope lock;
    std::string path =
        std::strncmp(name, "file:", 5) == 0 ? std::string(name + 5) : std::string(ResDataPathPrefix()) + name;
    if (std::strcmp(name, "SCREEN") == 0) return SurfaceCaptureScreen(kScreenWidth, kScreenHeight);
    if (std::strcmp(name, "VIDEO") == 0) {
        if (Surface* s = VideoCapture()) return s;
    }
    // Both the path and the name as passed (the raw probe's) must stay below the game or save folder.
    if (!ResourcePathAllowed(path.c_str()) || !ResourcePathAllowed(name)) return nullptr;
    FileRecord record;
    if (!FileOpenResource(path.c_str(), &record)) return SurfaceLoadRaw(name);
    Surface* result = nullptr;
    if (path == name) {
        // The raw image and the decodable file have the same path: load it once and try both.
        if (record.loadWhole(&record)) {
            result = SurfaceFromRawBytes(record.data, record.size);
            if (result == nullptr) result = DecodeLoaded(&record);
        }
    } else {
        // With two different paths the raw image wins, and the other file is loaded and decoded
        // only when there is no usable raw one.
        result = SurfaceLoadRaw(name);
        if (result == nullptr && record.loadWhole(&record)) result = DecodeLoaded(&record);
    }
    record.release(&record);
    return result;
}

}  // namespace hv
