#include "resources/packed_blob.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "resources/core_links.h"
#include "resources/format_constants.h"

namespace hv {

namespace {

constexpr size_t kStaging = 1024;

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Inflates a stream given as two consecutive pieces (a descrambled copy of the head, then the untouched rest), so
// the caller's buffer is never changed. Output beyond `capacity` is a failure.
int InflatePieces(uint8_t* destination, size_t capacity, const uint8_t* head, size_t headLength, const uint8_t* rest,
                  size_t restLength, size_t* produced) {
    if (destination == nullptr && capacity != 0) return 0;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return 0;
    const uint8_t* pieces[2] = {head, rest};
    size_t lengths[2] = {headLength, restLength};
    int piece = 0;
    size_t used = 0;  // bytes consumed of the current piece
    size_t written = 0;
    uint8_t scratch[1];
    bool ended = false;
    bool failed = false;
    while (!ended && !failed) {
        while (piece < 2 && used == lengths[piece]) {
            ++piece;
            used = 0;
        }
        if (z.avail_in == 0) {
            if (piece >= 2) {
                failed = true;  // the input ran out before the stream ended
                break;
            }
            size_t take = lengths[piece] - used;
            if (take > kStaging) take = kStaging;
            z.next_in = const_cast<Bytef*>(pieces[piece] + used);
            z.avail_in = static_cast<uInt>(take);
            used += take;
        }
        size_t room = capacity - written;
        if (room > kStaging) room = kStaging;
        bool probing = room == 0;
        z.next_out = probing ? scratch : destination + written;
        z.avail_out = probing ? 1u : static_cast<uInt>(room);
        uInt before = z.avail_out;
        int rc = inflate(&z, Z_NO_FLUSH);
        size_t out = before - z.avail_out;
        if (probing && out != 0) {
            failed = true;  // more output than the destination can hold
            break;
        }
        if (!probing) written += out;
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc == Z_BUF_ERROR) {
            // No progress possible: either input is needed (handled by the loop) or the stream is stuck.
            if (z.avail_in != 0) failed = true;
        } else if (rc != Z_OK) {
            failed = true;
        }
    }
    int endRc = inflateEnd(&z);
    if (failed || !ended || endRc != Z_OK) return 0;
    if (produced) *produced = written;
    return 1;
}

}  // namespace

bool IsPackedBlob(const uint8_t* data, size_t size) {
    return data != nullptr && size >= 4 && std::memcmp(data, "HVSF", 4) == 0;
}

long CompressBuffer(const uint8_t* content, size_t length, uint8_t** out) {
    if (out == nullptr || (content == nullptr && length != 0)) return -1;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return -1;
    uint8_t* buffer = nullptr;
    size_t total = 0;
    uint8_t staging[kStaging];
    size_t fed = 0;
    bool finishing = false;
    for (;;) {
        if (z.avail_in == 0 && !finishing) {
            size_t piece = length - fed;
            if (piece > kStaging) piece = kStaging;
            z.next_in = const_cast<Bytef*>(content + fed);
            z.avail_in = static_cast<uInt>(piece);
            fed += piece;
            finishing = fed == length;
        }
        z.next_out = staging;
        z.avail_out = kStaging;
        int rc = deflate(&z, finishing ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&z);
            std::free(buffer);
            return -1;
        }
        size_t produced = kStaging - z.avail_out;
        if (produced != 0) {
            auto* grown = static_cast<uint8_t*>(std::realloc(buffer, total + produced));
            if (grown == nullptr) {
                deflateEnd(&z);
                std::free(buffer);
                return -1;
            }
            buffer = grown;
            std::memcpy(buffer + total, staging, produced);
            total += produced;
        }
        if (rc == Z_STREAM_END) break;
    }
    if (deflateEnd(&z) != Z_OK) {
        std::free(buffer);
        return 0;
    }
    *out = buffer;
    return static_cast<long>(total);
}

int DecompressBuffer(uint8_t* destination, size_t capacity, const uint8_t* stream, size_t streamLength,
                     size_t* produced) {
    if (stream == nullptr) return 0;
    return InflatePieces(destination, capacity, stream, streamLength, nullptr, 0, produced);
}

int PackedBlobEncode(const uint8_t* content, size_t length, uint8_t key, uint8_t** blob, size_t* blobLength) {
    if (content == nullptr || length == 0 || blob == nullptr || blobLength == nullptr) return 0;
    if (length > 0xFFFFFFFFu) return 0;  // the header holds a 32-bit length
    uint8_t* compressed = nullptr;
    long n = CompressBuffer(content, length, &compressed);
    if (n <= 0) return 0;
    auto* block = static_cast<uint8_t*>(ResAlloc(size_t(n) + kPackedBlobHeaderSize));
    if (block == nullptr) {
        std::free(compressed);
        return 0;
    }
    std::memcpy(block, "HVSF", 4);
    WriteLe32(block + 4, static_cast<uint32_t>(length));
    WriteLe32(block + 8, 1);
    WriteLe32(block + 12, 1);
    std::memcpy(block + kPackedBlobHeaderSize, compressed, size_t(n));
    std::free(compressed);
    size_t head = size_t(n) < kPackedBlobScrambleLength ? size_t(n) : kPackedBlobScrambleLength;
    uint8_t* payload = block + kPackedBlobHeaderSize;
    for (size_t i = 0; i < head; ++i) payload[i] = kSubstitutionTable[uint8_t(payload[i] + key)];
    *blob = block;
    *blobLength = size_t(n) + kPackedBlobHeaderSize;
    return 1;
}

int PackedBlobDecode(const uint8_t* blob, size_t blobLength, uint8_t key, uint8_t** content, size_t* contentLength) {
    if (blob == nullptr || content == nullptr || contentLength == nullptr) return 0;
    if (blobLength < kPackedBlobHeaderSize || !IsPackedBlob(blob, blobLength)) return 0;
    const uint32_t stated = ReadLe32(blob + 4);
    const bool scrambled = ReadLe32(blob + 8) != 0;
    const bool compressed = ReadLe32(blob + 12) != 0;
    const uint8_t* payload = blob + kPackedBlobHeaderSize;
    const size_t payloadLength = blobLength - kPackedBlobHeaderSize;
    if (compressed ? uint64_t(stated) > uint64_t(payloadLength) * kInflateMaxRatio : stated != payloadLength) return 0;

    // The scrambled head is turned back in a copy of its own.
    uint8_t head[kPackedBlobScrambleLength];
    size_t headLength = payloadLength < kPackedBlobScrambleLength ? payloadLength : kPackedBlobScrambleLength;
    for (size_t i = 0; i < headLength; ++i)
        head[i] = scrambled ? uint8_t(kSubstitutionInverse.v[payload[i]] - key) : payload[i];

    auto* block = static_cast<uint8_t*>(ResAlloc(size_t(stated) + 1));
    if (block == nullptr) return 0;
    if (compressed) {
        size_t produced = 0;
        if (!InflatePieces(block, stated, head, headLength, payload + headLength, payloadLength - headLength,
                           &produced) ||
            produced != stated) {
            ResFree(block);
            return 0;
        }
    } else {
        std::memcpy(block, head, headLength);
        std::memcpy(block + headLength, payload + headLength, payloadLength - headLength);
    }
    *content = block;
    *contentLength = stated;
    return 1;
}

}  // namespace hv
