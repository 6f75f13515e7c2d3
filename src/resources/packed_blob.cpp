#include "resources/packed_blob.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/side_jobs.h"
#include "host/host.h"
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

namespace {

// The single stream of small inputs, fed and collected through the 1024-byte staging buffers.
long CompressWhole(const uint8_t* content, size_t length, uint8_t** out) {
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

// Large inputs are deflated in chunks on several threads. Each chunk is a raw deflate stream at the default level,
// primed with the 32 KB before it as its dictionary and ended with a sync flush (the last one finished), so that the
// chunks laid end to end behind one zlib header and the Adler-32 of the whole input are one ordinary zlib stream.
// The chunk size alone fixes the bytes: the same input gives the same stream whatever the number of threads.
constexpr size_t kParallelFrom = size_t{1} << 20;
constexpr size_t kChunk = size_t{512} << 10;
constexpr size_t kWindow = size_t{32} << 10;
constexpr unsigned kMaxCompressThreads = 8;

struct Chunk {
    uint8_t* bytes = nullptr;  // malloc'd raw deflate output
    size_t size = 0;
    uLong adler = 1;
};

bool DeflateChunk(const uint8_t* content, size_t length, size_t index, Chunk* chunk) {
    const size_t start = index * kChunk;
    const size_t size = std::min(kChunk, length - start);
    const bool last = start + size == length;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    bool ok = true;
    if (start != 0) {
        const size_t window = std::min(kWindow, start);
        ok = deflateSetDictionary(&z, content + start - window, static_cast<uInt>(window)) == Z_OK;
    }
    // Room for the chunk as stored blocks plus the flush's empty block; grown should zlib ever need more.
    size_t capacity = deflateBound(&z, static_cast<uLong>(size)) + 64;
    auto* out = static_cast<uint8_t*>(std::malloc(capacity));
    ok = ok && out != nullptr;
    z.next_in = const_cast<Bytef*>(content + start);
    z.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
        if (z.total_out == capacity) {
            auto* grown = static_cast<uint8_t*>(std::realloc(out, capacity * 2));
            if (grown == nullptr) {
                ok = false;
                break;
            }
            out = grown;
            capacity *= 2;
        }
        z.next_out = out + z.total_out;
        z.avail_out = static_cast<uInt>(capacity - z.total_out);
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
        // A sync flush is complete once deflate leaves output room unused with all input taken.
        if (!last && z.avail_in == 0 && z.avail_out != 0) break;
    }
    const size_t produced = z.total_out;
    // An unfinished stream ends with Z_DATA_ERROR by design; only the last chunk is finished.
    const int endRc = deflateEnd(&z);
    if (endRc != Z_OK && (last || endRc != Z_DATA_ERROR)) ok = false;
    if (!ok) {
        std::free(out);
        return false;
    }
    chunk->bytes = out;
    chunk->size = produced;
    chunk->adler = adler32(1, content + start, static_cast<uInt>(size));
    return true;
}

unsigned CompressThreads(size_t chunks) {
    auto cpus = static_cast<unsigned>(host::UsableProcessors());
    // One processor is left to the rest of the engine (the render thread draws on while a save packs its frames).
    if (cpus > 2) --cpus;
    cpus = std::clamp(cpus, 1u, kMaxCompressThreads);
    return static_cast<unsigned>(std::min<size_t>(cpus, chunks));
}

long CompressChunked(const uint8_t* content, size_t length, uint8_t** out) {
    const size_t count = (length + kChunk - 1) / kChunk;
    std::vector<Chunk> chunks(count);
    // Plain threads that never wait through the host: a save takes no virtual time.
    const bool deflated = RunSideBySide(count, CompressThreads(count),
                                        [&](size_t i) { return DeflateChunk(content, length, i, &chunks[i]); });

    long result = -1;
    size_t total = 2 + 4;
    for (const Chunk& c : chunks) total += c.size;
    uint8_t* buffer = deflated ? static_cast<uint8_t*>(std::malloc(total)) : nullptr;
    if (buffer != nullptr) {
        // The header deflateInit writes at the default level: 32 KB window, default-level flag, check bits.
        buffer[0] = 0x78;
        buffer[1] = 0x9C;
        size_t at = 2;
        uLong adler = 1;
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(buffer + at, chunks[i].bytes, chunks[i].size);
            at += chunks[i].size;
            adler =
                adler32_combine(adler, chunks[i].adler, static_cast<z_off_t>(std::min(kChunk, length - i * kChunk)));
        }
        for (int i = 0; i < 4; ++i) buffer[at + i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
        *out = buffer;
        result = static_cast<long>(total);
    }
    for (Chunk& c : chunks) std::free(c.bytes);
    return result;
}

}  // namespace

long CompressBuffer(const uint8_t* content, size_t length, uint8_t** out) {
    if (out == nullptr || (content == nullptr && length != 0)) return -1;
    if (length >= kParallelFrom) return CompressChunked(content, length, out);
    return CompressWhole(content, length, out);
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
