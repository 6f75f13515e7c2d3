// Packed blobs (HVSF): a 16-byte header and a zlib stream whose first 4096 bytes pass through a byte substitution
// keyed by the file's name. Every file the engine writes is one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv {

inline constexpr size_t kPackedBlobHeaderSize = 16;
inline constexpr size_t kPackedBlobScrambleLength = 4096;
// zlib cannot expand data by more than about 1032:1; a stated length beyond this bound cannot be met by the stream.
inline constexpr uint64_t kInflateMaxRatio = 1032;

// True when the buffer begins with the HVSF magic.
bool IsPackedBlob(const uint8_t* data, size_t size);

// Packs content under key byte `key`. On success *blob is a zeroed heap block (free with HeapFreeSafe) of
// *blobLength = 16 + compressed length bytes; 1. On failure 0 and the outputs are untouched.
int PackedBlobEncode(const uint8_t* content, size_t length, uint8_t key, uint8_t** blob, size_t* blobLength);
// Unpacks a blob. *content becomes a zeroed heap block of at least length + 1 bytes and *contentLength the stated
// length; 1. Refused (0, outputs untouched, the caller's blob never changed): a blob shorter than its header, a wrong
// magic, a stream that fails or does not inflate to exactly the stated length (wrong key, truncation, a stated length
// too large), and an uncompressed blob whose payload is not exactly the stated length.
int PackedBlobDecode(const uint8_t* blob, size_t blobLength, uint8_t key, uint8_t** content, size_t* contentLength);

// Deflates at the default level into one zlib stream in a new malloc'd buffer (*out, free with std::free). Returns the
// compressed length; -1 on failure; 0 when zlib fails at the very end (the buffer is then freed). Inputs from 1 MB on
// are deflated in chunks on several threads (plain threads the caller joins; they touch nothing of the host); the
// stream is then laid out differently but inflates to the same bytes, and is the same for the same input.
long CompressBuffer(const uint8_t* content, size_t length, uint8_t** out);
// Inflates a zlib stream into destination, which has room for `capacity` bytes; output that would exceed it fails.
// 1 when the stream ended properly, with *produced (when not null) the number of bytes written; 0 otherwise.
int DecompressBuffer(uint8_t* destination, size_t capacity, const uint8_t* stream, size_t streamLength,
                     size_t* produced = nullptr);

}  // namespace hv
