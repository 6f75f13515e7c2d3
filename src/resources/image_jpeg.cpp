// JFIF JPEG through libjpeg, from the file's bytes in memory. Library errors come back here through longjmp and
// end the decode with 0; nothing is ever printed or terminated.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "resources/file_record.h"
#include "resources/image_decoders.h"
#include "resources/surface.h"

namespace hv {

namespace {

struct JpegSource {
    jpeg_source_mgr manager;  // first, so the library's pointer is also ours
    const uint8_t* data;
    size_t size;
    size_t position;
    bool reachedEnd;  // the data ran out and a fake end-of-image marker was handed over
};

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool dataMissing;  // the decoder needed entropy bits past the end of the data
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void JpegInitSource(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    src->manager.next_input_byte = nullptr;
    src->manager.bytes_in_buffer = 0;
}

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    size_t left = src->size - src->position;
    if (left == 0) {
        // End of the data: hand over an end-of-image marker so the library stops; whether the image was complete is
        // decided after the scan lines.
        src->reachedEnd = true;
        src->manager.next_input_byte = kEndOfImage;
        src->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    // All that is left goes over at once, straight from the file's bytes: the library's fast Huffman path runs only
    // while several kilobytes are buffered, so small refills would slow every decode down.
    src->manager.next_input_byte = src->data + src->position;
    src->manager.bytes_in_buffer = left;
    src->position = src->size;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    size_t n = size_t(count);
    while (n > src->manager.bytes_in_buffer) {
        n -= src->manager.bytes_in_buffer;
        src->manager.bytes_in_buffer = 0;
        JpegFillInputBuffer(cinfo);
        if (src->reachedEnd) return;
    }
    src->manager.next_input_byte += n;
    src->manager.bytes_in_buffer -= n;
}

void JpegTermSource(j_decompress_ptr) {}

void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void JpegEmitMessage(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (level < 0 && errors->manager.msg_code == JWRN_HIT_MARKER) errors->dataMissing = true;
}

void JpegOutputMessage(j_common_ptr) {}

int JpegMemSourceInit(JpegSource* source, const FileRecord* record) {
    if (source == nullptr || record == nullptr || record->data == nullptr) return 0;
    std::memset(&source->manager, 0, sizeof source->manager);
    source->data = record->data;
    source->size = record->size;
    source->position = 0;
    source->reachedEnd = false;
    source->manager.init_source = JpegInitSource;
    source->manager.fill_input_buffer = JpegFillInputBuffer;
    source->manager.skip_input_data = JpegSkipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = JpegTermSource;
    return 1;
}

// The work of JpegLoadToSurface between setjmp and the library's clean-up; kept apart so that no local of the caller
// changes between the jump point and a jump.
bool Decode(jpeg_decompress_struct* cinfo, JpegSource* source, JpegErrors* errors, Surface* surface) {
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (cinfo->image_width < 1 || cinfo->image_height < 1 || cinfo->image_width > uint32_t(kSurfaceMaxDimension) ||
        cinfo->image_height > uint32_t(kSurfaceMaxDimension) ||
        int64_t(cinfo->image_width) * cinfo->image_height > kSurfaceMaxPixels)
        return false;
    const bool colour = cinfo->out_color_space == JCS_RGB;
#ifdef JCS_EXTENSIONS
    // The library writes blue, green, red, 255 itself: the same pixels as converting its RGB output, without a pass.
    if (colour) cinfo->out_color_space = JCS_EXT_BGRA;
#endif
    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
#ifdef JCS_EXTENSIONS
    const bool direct = colour && components == 4;
#else
    const bool direct = false;
#endif
    if (!direct && components != 3 && components != 1) return false;
    // A file of several scans is read whole by start_decompress; running out of data there means it was cut short.
    if (jpeg_has_multiple_scans(cinfo) && source->reachedEnd) return false;
    const int32_t width = int32_t(cinfo->output_width), height = int32_t(cinfo->output_height);
    if (!SurfaceAllocPixels(surface, width, height)) return false;
    JSAMPARRAY rowBuffer = nullptr;
    if (!direct)
        rowBuffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                JDIMENSION(width) * JDIMENSION(components), 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        uint32_t* out = surface->pixels + size_t(y) * size_t(width);
        if (direct) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
            continue;
        }
        if (jpeg_read_scanlines(cinfo, rowBuffer, 1) != 1) return false;
        const JSAMPLE* in = rowBuffer[0];
        if (components == 3) {
            for (int32_t x = 0; x < width; ++x, in += 3)
                out[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        } else {
            for (int32_t x = 0; x < width; ++x) out[x] = 0xFF000000u | uint32_t(in[x]) * 0x010101u;
        }
    }
    if (errors->dataMissing) return false;  // rows past the end of the data were made up by the library
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

int IsJfif(const FileRecord* record) {
    static const uint8_t kJfifHead[11] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00};
    return record != nullptr && record->data != nullptr && record->size > 10 &&
           std::memcmp(record->data, kJfifHead, sizeof kJfifHead) == 0;
}

int JpegLoadToSurface(const FileRecord* record, Surface* surface) {
    if (record == nullptr || record->data == nullptr || surface == nullptr || surface->pixels != nullptr) return 0;
    if (!IsJfif(record)) return 0;
    JpegSource source;
    JpegMemSourceInit(&source, record);
    JpegErrors errors;
    std::memset(&errors, 0, sizeof errors);
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegEmitMessage;
    errors.manager.output_message = JpegOutputMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        SurfaceDropPixels(surface);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.src = &source.manager;
    const bool ok = Decode(&cinfo, &source, &errors, surface);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        SurfaceDropPixels(surface);
        return 0;
    }
    surface->kind = kSurfaceKindJpeg;
    return 1;
}

}  // namespace hv
