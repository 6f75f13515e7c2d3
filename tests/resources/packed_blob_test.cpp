/*
 * Checks the packed blob format and the compression calls beneath it against results worked out
 * independently. Small helpers make content that deflates well or hardly at all, and content then
 * goes through the encoder, a byte-by-byte look at the header and payload, and back through the
 * decoder. Damaged input and wrong keys must give 0 and leave the caller's outputs and input bytes
 * untouched. The compression cases hand the streams to zlib's own calls as well, so an error
 * shared by the engine's packer and unpacker cannot hide.
 */
#include <zlib.h>

#include <cstdlib>
#include <random>

#include "core/heap.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"
#include "resources_test_support.h"

namespace {

using namespace hv::test;

using hv::PackedBlobDecode;
using hv::PackedBlobEncode;

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Such bytes hardly
// deflate, which makes the stream about as long as the content.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(gen());
    return v;
}

// The phrase is 20 characters long, so i % 20 never picks the terminating zero. The short period
// lets deflate shrink the content to a small fraction.
std::vector<uint8_t> Compressible(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t("the quick brown fox "[i % 20]);
    return v;
}

// Takes over the block that the encoder or decoder hands out through &data and &size, and gives it
// back to the engine heap even when an assertion leaves the test early. An object must not be
// copied, because both copies would free the same block.
struct Blob {
    uint8_t* data = nullptr;
    size_t size = 0;
    ~Blob() { hv::HeapFreeSafe(data); }
    std::vector<uint8_t> Vector() const { return std::vector<uint8_t>(data, data + size); }
};

// A result of zero or less becomes an empty vector rather than a negative length. The stream comes
// from malloc and goes back through std::free, unlike the blobs, which belong to the engine heap.
std::vector<uint8_t> ZlibOf(const std::vector<uint8_t>& content) {
    uint8_t* z = nullptr;
    long n = hv::CompressBuffer(content.data(), content.size(), &z);
    std::vector<uint8_t> out(z, z + (n > 0 ? n : 0));
    std::free(z);
    return out;
}

TEST(PackedBlob, RoundTripsAndScramblesOnlyTheHead) {
    const std::vector<std::vector<uint8_t>> contents = {Bytes("x"), Compressible(100000), Random(10000, 7)};
    for (const auto& content : contents) {
        const uint8_t key = 0x5A;
        Blob blob;
        ASSERT_EQ(PackedBlobEncode(content.data(), content.size(), key, &blob.data, &blob.size), 1);
        const std::vector<uint8_t> z = ZlibOf(content);
        // The payload starts at byte 16 and has exactly the length of the bare zlib stream, so
        // scrambling adds no bytes.
        ASSERT_EQ(blob.size, 16 + z.size());
        EXPECT_EQ(std::memcmp(blob.data, "HVSF", 4), 0);
        // The content length is little-endian: 100000 is 0x000186A0 and is stored as A0 86 01 00.
        // The top byte is widened before its shift, since shifting an int by 24 could reach the
        // sign bit.
        EXPECT_EQ(blob.data[4] | blob.data[5] << 8 | blob.data[6] << 16 | uint32_t(blob.data[7]) << 24, content.size());
        EXPECT_EQ(blob.data[8], 1);
        EXPECT_EQ(blob.data[12], 1);
        for (size_t i = 0; i < z.size(); ++i) {
            // The key is added modulo 256 before the table lookup: 0xF0 with key 0x5A looks up
            // entry 0x4A. Payload bytes from 4096 on stay plain, and the random content is the one
            // whose stream is long enough to cross that limit.
            const uint8_t expected = i < 4096 ? hv::kSubstitutionTable[uint8_t(z[i] + key)] : z[i];
            ASSERT_EQ(blob.data[16 + i], expected) << "payload byte " << i;
        }
        Blob out;
        const std::vector<uint8_t> before = blob.Vector();
        ASSERT_EQ(PackedBlobDecode(blob.data, blob.size, key, &out.data, &out.size), 1);
        EXPECT_EQ(out.Vector(), content);
        EXPECT_EQ(out.data[out.size], 0);  // at least one zero byte after the content
        EXPECT_EQ(blob.Vector(), before);  // decoding reads the blob, never writes it
    }
}

TEST(PackedBlob, WrongKeyFailsAndLeavesEverythingAsItWas) {
    const std::vector<uint8_t> content = Compressible(3000);
    Blob blob;
    ASSERT_EQ(PackedBlobEncode(content.data(), content.size(), 1, &blob.data, &blob.size), 1);
    const std::vector<uint8_t> before = blob.Vector();
    // Marker values that no successful call would leave. The pointer is a plain variable and not a
    // Blob, whose destructor would try to free address 1.
    uint8_t* out = reinterpret_cast<uint8_t*>(0x1);
    size_t length = 77;
    EXPECT_EQ(PackedBlobDecode(blob.data, blob.size, 2, &out, &length), 0);
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(0x1));
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(blob.Vector(), before);
}

TEST(PackedBlob, DamagedBlobsAreRefused) {
    const std::vector<uint8_t> content = Random(5000, 3);
    Blob good;
    ASSERT_EQ(PackedBlobEncode(content.data(), content.size(), 9, &good.data, &good.size), 1);
    // Rewrites only the little-endian length in bytes 4 to 7, so the stream itself stays intact
    // and the stated length is the sole reason for a refusal.
    auto withLength = [&](uint32_t stated) {
        std::vector<uint8_t> b = good.Vector();
        for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(stated >> (8 * i));
        return b;
    };
    std::vector<uint8_t> wrongMagic = good.Vector();
    wrongMagic[3] = 'G';
    // The cuts stand on the edges of the layout: 15 bytes are one short of the header, and 16
    // leave no stream at all. With 5000 bytes of content, the stated lengths 5001 and 4999 must
    // both fail, so the length has to match exactly in both directions.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"header cut", std::vector<uint8_t>(good.data, good.data + 15)},
        {"header only", std::vector<uint8_t>(good.data, good.data + 16)},
        {"stream cut", std::vector<uint8_t>(good.data, good.data + good.size - 10)},
        {"length too large", withLength(uint32_t(content.size() + 1))},
        {"length too small", withLength(uint32_t(content.size() - 1))},
        {"length beyond what zlib can give", withLength(0xFFFFFFF0u)},
        {"wrong magic", wrongMagic},
    };
    for (const auto& [what, bytes] : cases) {
        std::vector<uint8_t> copy = bytes;
        uint8_t* out = nullptr;
        size_t length = 0;
        EXPECT_EQ(PackedBlobDecode(copy.data(), copy.size(), 9, &out, &length), 0) << what;
        EXPECT_EQ(out, nullptr) << what;
        EXPECT_EQ(copy, bytes) << what;
    }
}

TEST(PackedBlob, UncompressedBlobNeedsExactlyItsStatedPayload) {
    // The engine never writes one; on reading, the payload must be exactly the stated length.
    std::vector<uint8_t> blob = {'H', 'V', 'S', 'F', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
    // Bytes 8 and 12 are zero here, so the payload is taken as it stands, neither inflated nor
    // unscrambled. The length field says 3, which fits "abc"; the added 'd' makes the payload four
    // bytes long and the same header is refused.
    Blob out;
    ASSERT_EQ(PackedBlobDecode(blob.data(), blob.size(), 0, &out.data, &out.size), 1);
    EXPECT_EQ(out.Vector(), Bytes("abc"));
    blob.push_back('d');
    uint8_t* none = nullptr;
    size_t length = 0;
    EXPECT_EQ(PackedBlobDecode(blob.data(), blob.size(), 0, &none, &length), 0);
}

TEST(PackedBlob, EncodeRefusesEmptyContentAndNullOutputs) {
    uint8_t* blob = nullptr;
    size_t size = 0;
    // The pointer is good and only the length is zero, so this tells the empty content check from
    // the null check on the next call.
    EXPECT_EQ(PackedBlobEncode(reinterpret_cast<const uint8_t*>("a"), 0, 0, &blob, &size), 0);
    EXPECT_EQ(PackedBlobEncode(nullptr, 5, 0, &blob, &size), 0);
    EXPECT_EQ(PackedBlobEncode(reinterpret_cast<const uint8_t*>("a"), 1, 0, nullptr, &size), 0);
}

TEST(Compression, DecompressHonoursTheDestinationRoom) {
    const std::vector<uint8_t> content = Compressible(5000);
    const std::vector<uint8_t> z = ZlibOf(content);
    std::vector<uint8_t> out(5000);
    size_t produced = 0;
    ASSERT_EQ(hv::DecompressBuffer(out.data(), out.size(), z.data(), z.size(), &produced), 1);
    EXPECT_EQ(produced, 5000u);
    EXPECT_EQ(out, content);
    // One byte less than the content needs: a stream that does not fit is a failure, not a
    // shortened success.
    std::vector<uint8_t> small(4999, 0xEE);
    EXPECT_EQ(hv::DecompressBuffer(small.data(), small.size(), z.data(), z.size(), &produced), 0);
    // The missing byte belongs to the checksum at the stream's end, so failure is due even though
    // all 5000 content bytes could be produced.
    EXPECT_EQ(hv::DecompressBuffer(out.data(), out.size(), z.data(), z.size() - 1, &produced), 0);
    // The low four bits of the first byte name the method, and 0x55 gives 5 where zlib accepts
    // only 8, so the header already fails.
    std::vector<uint8_t> garbage(100, 0x55);
    EXPECT_EQ(hv::DecompressBuffer(out.data(), out.size(), garbage.data(), garbage.size(), &produced), 0);
}

// zlib's own one-call deflate at the default level, as a reference stream.
std::vector<uint8_t> ReferenceZlib(const std::vector<uint8_t>& content) {
    // compressBound gives the worst-case room. compress2 then replaces size with the real count,
    // to which the vector is cut.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

// Inflated by zlib's own one-call inflate: the stream must be an ordinary zlib stream.
std::vector<uint8_t> InflatedByZlib(const std::vector<uint8_t>& z, size_t expected) {
    // The spare byte gives an empty result a real buffer and lets a stream that yields one byte
    // too many show up as a longer vector.
    std::vector<uint8_t> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    // A failure returns one 0xFF byte, which equals none of the contents compared here, the empty
    // one included.
    if (uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())) != Z_OK) return {0xFF};
    out.resize(size);
    return out;
}

TEST(Compression, LargeInputsGiveOneOrdinaryZlibStream) {
    constexpr size_t kMiB = size_t{1} << 20, kChunk = size_t{512} << 10;
    // Text that repeats across the chunk edges, with a random stretch so that matches must reach back over them.
    auto mixed = [](size_t n) {
        std::vector<uint8_t> v = Compressible(n);
        // The noise fills the middle third. For 1048577 bytes it runs from 349525 up to 699050 and
        // so lies across the chunk edge at 524288.
        const std::vector<uint8_t> noise = Random(n / 3, 11);
        std::copy(noise.begin(), noise.end(), v.begin() + static_cast<std::ptrdiff_t>(n / 3));
        return v;
    };
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"one byte", Bytes("x")},
        {"just below the chunked size", Compressible(kMiB - 1)},
        {"exactly two chunks", Compressible(kMiB)},
        {"two chunks and one byte", mixed(kMiB + 1)},
        {"a chunk short of a byte at the end", mixed(3 * kChunk - 1)},
        {"zeros", std::vector<uint8_t>(5 * kMiB + 12345, 0)},
        {"random", Random(2 * kMiB + 7, 5)},
        {"records", mixed(51 * 102400 + 16)},
    };
    for (const auto& [what, content] : cases) {
        const std::vector<uint8_t> z = ZlibOf(content);
        // The zlib wrapper alone takes six bytes, two of header and four of checksum. Stopping
        // here also keeps the reads of z[0] and z[1] in range.
        ASSERT_GE(z.size(), 6u) << what;
        EXPECT_EQ(z[0], 0x78) << what;  // the default-level header
        EXPECT_EQ(z[1], 0x9C) << what;
        EXPECT_EQ(InflatedByZlib(z, content.size()), content) << what;
        const std::vector<uint8_t> reference = ReferenceZlib(content);
        if (content.size() < kMiB) {
            EXPECT_EQ(z, reference) << what;  // small inputs: the one stream zlib itself writes
        } else {
            // The chunks cost a few bytes each at their edges, and the dictionaries keep the ratio.
            EXPECT_LE(z.size(), reference.size() + 64 * (content.size() / kChunk + 1)) << what;
            EXPECT_EQ(ZlibOf(content), z) << what;  // the same stream every time
        }
        // The extra byte keeps the buffer non-empty for empty content.
        std::vector<uint8_t> out(content.size() + 1);
        size_t produced = 0;
        ASSERT_EQ(hv::DecompressBuffer(out.data(), out.size(), z.data(), z.size(), &produced), 1) << what;
        EXPECT_EQ(produced, content.size()) << what;
        // The encoder refuses empty content, so the blob round trip has nothing to check here.
        if (content.empty()) continue;
        Blob blob, back;
        ASSERT_EQ(PackedBlobEncode(content.data(), content.size(), 0x33, &blob.data, &blob.size), 1) << what;
        ASSERT_EQ(PackedBlobDecode(blob.data, blob.size, 0x33, &back.data, &back.size), 1) << what;
        EXPECT_EQ(back.Vector(), content) << what;
    }
}

}  // namespace
