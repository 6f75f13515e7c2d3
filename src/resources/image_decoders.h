// The three decoders that SurfaceLoad tries in turn on a whole file: JPEG (JFIF only), PNG, BMP. Each fills an empty
// surface (kind, widths, heights, pixels) and returns 1, or returns 0 and leaves the surface without pixels. The
// caller builds the row table.
#pragma once

namespace hv {

struct FileRecord;
struct Surface;

int IsJfif(const FileRecord* record);
int JpegLoadToSurface(const FileRecord* record, Surface* surface);
int PngLoadToSurface(Surface* surface, const FileRecord* record);
// 24-bit and 8-bit uncompressed bottom-up BMP files; every other kind is refused.
int BmpDecode(const FileRecord* record, Surface* surface);

}  // namespace hv
