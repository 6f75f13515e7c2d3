/*
 * Checks how surfaces are made, copied, saved and loaded. Most tests build small pictures, put
 * them on disk or into an archive in the fixture's own folder, load them by name and compare
 * single pixels. The colours are chosen so that a pixel tells which source or position it came
 * from. The capture tests replace the engine's screen links with a made-up frame whose colours
 * encode their coordinates.
 */
#include "core/heap.h"
#include "image_fixtures.h"
#include "resources/format_constants.h"
#include "resources/packed_blob.h"
#include "resources_test_support.h"

namespace {

using namespace hv::test;
using hv::Surface;

// Owns one surface and frees it at the end of the scope. The constructor is implicit, so a
// loader's result can be passed in directly, and null is allowed because SurfaceFree answers 0 for
// it. It must not be copied, since both copies would free the same surface.
struct SurfacePtr {
    Surface* s = nullptr;
    SurfacePtr(Surface* p = nullptr) : s(p) {}
    ~SurfacePtr() { hv::SurfaceFree(&s); }
    Surface* operator->() const { return s; }
    explicit operator bool() const { return s != nullptr; }
};

uint32_t Px(const Surface* s, int x, int y) { return s->rows[y][x]; }

class SurfaceTest : public ResourceTest {};

TEST_F(SurfaceTest, FilledSurfaceRoundsTheWidthAndFillsTheSpareRows) {
    // The width is rounded up to a multiple of four, 5 to 8, while the height stays as asked.
    SurfacePtr s(hv::SurfaceCreateFilled(5, 3, 0xFF0000, 255));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bufferWidth, 8);
    EXPECT_EQ(s->imageWidth, 8);
    EXPECT_EQ(s->bufferHeight, 3);
    EXPECT_EQ(s->imageHeight, 3);
    EXPECT_EQ(s->kind, 4);
    EXPECT_EQ(s->destroy, &hv::SurfaceFree);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s->pixels);
    // Five rows of 8 pixels: the three of the image and two spare ones, which get the fill as
    // well. The bytes lie as blue, green, red, alpha, so red 0xFF0000 shows at offset 2.
    for (int i = 0; i < 8 * 5; ++i) {
        ASSERT_EQ(bytes[i * 4 + 0], 0x00);
        ASSERT_EQ(bytes[i * 4 + 1], 0x00);
        ASSERT_EQ(bytes[i * 4 + 2], 0xFF);
        ASSERT_EQ(bytes[i * 4 + 3], 0xFF);
    }
    // Zeroed slack after the last spare row (the address sanitizer checks that it is inside the allocation).
    for (int i = 0; i < hv::kSurfaceSlackBytes; ++i) ASSERT_EQ(bytes[8 * 5 * 4 + i], 0);

    SurfacePtr clear(hv::SurfaceCreateFilled(3, 2, 0, 0));
    ASSERT_TRUE(clear);
    // The kind depends on the alpha: 4 for the opaque fill above, 259 for a fully clear one.
    EXPECT_EQ(clear->kind, 259);
    EXPECT_EQ(Px(clear.s, 3, 1), 0u);
    SurfacePtr half(hv::SurfaceCreateFilled(4, 1, 0x123456, 128));
    // The alpha becomes the top byte over the 24-bit colour, here 128 as 0x80.
    EXPECT_EQ(Px(half.s, 0, 0), 0x80123456u);
    EXPECT_EQ(hv::SurfaceCreateFilled(0, 3, 0, 255), nullptr);
    EXPECT_EQ(hv::SurfaceCreateFilled(3, -1, 0, 255), nullptr);
}

TEST_F(SurfaceTest, RowTableEntriesPastTheLastRowGiveTheSpareRow) {
    SurfacePtr s(hv::SurfaceCreateFilled(4, 3, 0, 255));
    ASSERT_TRUE(s);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(s->rows[y], s->pixels + 4 * y);
    // The table has 4 * 3 = 12 entries. Those past the image lead to row 4, the second spare row,
    // so a row index somewhat too high still lands in the allocation.
    for (int y = 3; y < 12; ++y) EXPECT_EQ(s->rows[y], s->pixels + 4 * 4) << y;
    EXPECT_EQ(hv::SurfaceBuildRows(s.s), 0);  // the table exists
    Surface* empty = hv::SurfaceNew();
    EXPECT_EQ(hv::SurfaceBuildRows(empty), 0);  // no pixels
    // Freeing also clears the caller's pointer, which is why the second call finds nothing and
    // returns 0.
    EXPECT_EQ(hv::SurfaceFree(&empty), 1);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(hv::SurfaceFree(&empty), 0);
}

TEST_F(SurfaceTest, BlitClipsAndRefuses) {
    SurfacePtr big(hv::SurfaceCreateFilled(12, 10, 0x111111, 255));  // buffer width 12
    SurfacePtr dst(hv::SurfaceCreateFilled(4, 4, 0, 255));
    // The copy is refused only when the target is smaller in both directions. The 12 x 2 source
    // below is wider than the target but not higher, and is accepted.
    EXPECT_EQ(hv::SurfaceBlit(dst.s, big.s, 0, 0), 0);  // both narrower and lower
    SurfacePtr wide(hv::SurfaceCreateFilled(12, 2, 0, 0));
    // Each source pixel carries its row plus one in the top byte and its column in the low byte.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) wide->rows[y][x] = 0x01000000u * uint32_t(y + 1) + uint32_t(x);
    // With the offset (2, 2), target pixel (3, 3) takes source pixel (1, 1), which is 0x02000001.
    // The part above and to the left keeps its opaque black.
    ASSERT_EQ(hv::SurfaceBlit(dst.s, wide.s, 2, 2), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t expected =
                (y >= 2 && x >= 2) ? 0x01000000u * uint32_t(y - 1) + uint32_t(x - 2) : 0xFF000000u;
            EXPECT_EQ(Px(dst.s, x, y), expected) << x << "," << y;
        }
    // An offset equal to the target's width or height leaves no overlap, which counts as a
    // refusal.
    EXPECT_EQ(hv::SurfaceBlit(dst.s, wide.s, 4, 0), 0);
    EXPECT_EQ(hv::SurfaceBlit(dst.s, wide.s, 0, 4), 0);
    EXPECT_EQ(hv::SurfaceBlit(nullptr, wide.s, 0, 0), 0);
}

TEST_F(SurfaceTest, RawImagesRoundTripAndDamagedOnesAreRefused) {
    std::filesystem::create_directories("images");
    SurfacePtr s(hv::SurfaceCreateFilled(4, 2, 0, 0));
    for (int i = 0; i < 8; ++i) s->pixels[i] = 0x01020304u * uint32_t(i + 1);
    s->kind = 0x10 | 0x100;
    // The image is narrower than its buffer, so the round trip shows that both widths are stored
    // separately.
    s->imageWidth = 3;
    ASSERT_EQ(hv::SurfaceSaveRaw("images/Node_0001.qzf", s.s), 1);
    // The name was saved with a capital N, so this load also needs a lookup that ignores case.
    SurfacePtr back(hv::SurfaceLoadRaw("images/node_0001.qzf"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, 0x110);
    EXPECT_EQ(back->bufferWidth, 4);
    EXPECT_EQ(back->imageWidth, 3);
    EXPECT_EQ(back->bufferHeight, 2);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back->pixels[i], s->pixels[i]);
    EXPECT_EQ(back->pixels[8], 0u);  // spare rows stay zero

    // Builds a raw image of 26 header bytes and any number of pixel bytes, so the stated sizes and
    // the real length can disagree.
    auto raw = [](uint32_t marker, int32_t bw, int32_t iw, int32_t bh, int32_t ih, size_t pixelBytes) {
        std::vector<uint8_t> v = {'H', 'V', 'S', 'I'};
        auto put = [&](uint32_t x) {
            for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
        };
        put(marker);
        v.push_back(1);
        v.push_back(0);
        put(uint32_t(bw));
        put(uint32_t(iw));
        put(uint32_t(bh));
        put(uint32_t(ih));
        v.resize(v.size() + pixelBytes, 0x7F);
        return v;
    };
    const uint32_t m = hv::kFormatMarker;
    SurfacePtr ok(hv::SurfaceFromRawBytes(raw(m, 2, 2, 2, 2, 16).data(), 26 + 16));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->kind, 1);
    // After the wrong marker and the missing byte come sizes that are zero, larger than their
    // buffer or negative. The two huge ones guard against overflow: 65536 * 65536 is 0 in 32 bits,
    // so an empty payload would seem to fit. The last has a good header but no pixels.
    const std::vector<std::vector<uint8_t>> bad = {
        raw(m + 1, 2, 2, 2, 2, 16),
        raw(m, 2, 2, 2, 2, 15),
        raw(m, 0, 0, 2, 2, 0),
        raw(m, 2, 3, 2, 2, 16),
        raw(m, 2, 2, 2, 3, 16),
        raw(m, -2, 2, 2, 2, 16),
        raw(m, 0x40000000, 1, 0x40000000, 1, 16),
        raw(m, 65536, 1, 65536, 1, 0),
        raw(m, 2, 2, 2, 2, 0),
    };
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_EQ(hv::SurfaceFromRawBytes(bad[i].data(), bad[i].size()), nullptr) << i;
    // One byte less than the header needs, so its last field cannot be read.
    EXPECT_EQ(hv::SurfaceFromRawBytes(bad[0].data(), 25), nullptr);
    EXPECT_EQ(hv::SurfaceLoadRaw(""), nullptr);
    EXPECT_EQ(hv::SurfaceLoadRaw(nullptr), nullptr);
}

Rgba Solid(uint8_t r, uint8_t g, uint8_t b) { return Rgba{r, g, b, 255}; }

TEST_F(SurfaceTest, LoadByNameUsesTheDataPathAndPrefersRawImages) {
    SetPrefix("data/");
    Put("data/cg/a.bmp", MakeBmp24(1, 1, {Solid(1, 2, 3)}));
    Put("cg/a.bmp", MakeBmp24(1, 1, {Solid(4, 5, 6)}));
    SurfacePtr prefixed(hv::SurfaceLoad("cg/a.bmp"));
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(Px(prefixed.s, 0, 0), 0xFF010203u);
    EXPECT_EQ(prefixed->kind, 2);
    // The "file:" form skips the data path prefix and reaches the other picture of the same name.
    SurfacePtr direct(hv::SurfaceLoad("file:cg/a.bmp"));
    ASSERT_TRUE(direct);
    EXPECT_EQ(Px(direct.s, 0, 0), 0xFF040506u);

    // A raw image under the name exactly as passed wins over the decodable file at the prefixed path.
    SurfacePtr plane(hv::SurfaceCreateFilled(4, 1, 0xABCDEF, 255));
    ASSERT_EQ(hv::SurfaceSaveRaw("cg/b.bmp", plane.s), 1);
    Put("data/cg/b.bmp", MakeBmp24(1, 1, {Solid(7, 8, 9)}));
    SurfacePtr raw(hv::SurfaceLoad("cg/b.bmp"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->kind, 4);
    EXPECT_EQ(Px(raw.s, 0, 0), 0xFFABCDEFu);
    // A raw image gets no data path prefix: one that stands only at the prefixed path is decoded as nothing.
    ASSERT_EQ(hv::SurfaceSaveRaw("data/cg/c.bmp", plane.s), 1);
    EXPECT_EQ(hv::SurfaceLoad("cg/c.bmp"), nullptr);
    EXPECT_EQ(hv::SurfaceLoad("cg/missing.bmp"), nullptr);
    EXPECT_EQ(hv::SurfaceLoad(""), nullptr);
}

TEST_F(SurfaceTest, LoadByNameRefusesImagesOutsideTheGameFolder) {
    // The folder's own name holds the process id and a counter, so tests running side by side do
    // not share the outside file.
    const std::string outside = dir_.filename().string() + "-outside.bmp";
    Put("../" + outside, MakeBmp24(1, 1, {Solid(1, 2, 3)}));
    const std::string absolute = (dir_.parent_path() / outside).string();
    SetPrefix("data/");
    // "data/../x" stays inside as written, but the name alone (the raw probe, the prefix fallback) climbs out.
    for (const std::string& name : {"../" + outside, "file:../" + outside, "file:" + absolute, absolute})
        EXPECT_EQ(hv::SurfaceLoad(name.c_str()), nullptr) << name;
    // Without a prefix the name is used as it stands, and the refusal must hold on that path too.
    SetPrefix("");
    EXPECT_EQ(hv::SurfaceLoad(("../" + outside).c_str()), nullptr);
    // This file lies beside the test's folder, so the fixture's clean-up does not reach it.
    std::filesystem::remove(dir_.parent_path() / outside);
}

TEST_F(SurfaceTest, LoadByNameFindsArchiveEntriesFirst) {
    SetPrefix("data/");
    // The archive's name stands for the first folder, so its entry cg\a.bmp answers for
    // data/cg/a.bmp. The loose file has another colour to show which of the two was read.
    Put("data.hva", BuildArchive({{"cg\\a.bmp", MakeBmp24(1, 1, {Solid(9, 9, 9)})}}, {}));
    Put("data/cg/a.bmp", MakeBmp24(1, 1, {Solid(1, 1, 1)}));
    ASSERT_EQ(hv::ArchiveScanAll(), 1);
    SurfacePtr s(hv::SurfaceLoad("cg/a.bmp"));
    ASSERT_TRUE(s);
    EXPECT_EQ(Px(s.s, 0, 0), 0xFF090909u);
}

// Saving over a name that an archive entry answers is refused, and the entry's stream is closed again.
TEST_F(SurfaceTest, SavingOverAnArchiveEntryIsRefusedWithoutKeepingItsStream) {
    Put("cg.hva", BuildArchive({{"a.qzf", Bytes("entry")}}, {}));
    ASSERT_EQ(hv::ArchiveScanAll(), 1);
    SurfacePtr plane(hv::SurfaceCreateFilled(4, 1, 0xABCDEF, 255));
    // Counts the open descriptors of this process. The directory iterator holds one itself, but it
    // does so in both counts and does not disturb the comparison.
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    const auto before = openFiles();
    EXPECT_EQ(hv::SurfaceSaveRaw("cg/a.qzf", plane.s), 0);
    EXPECT_EQ(openFiles(), before);
    EXPECT_FALSE(std::filesystem::exists("cg/a.qzf"));
}

// A frame whose pixel (x, y) is blue x & 255, green y & 255, red (x >> 8) * 16 + (y >> 8), alpha 0x33.
std::vector<uint8_t> g_frame;
// Set by FrameRelease, so a test can see that a capture gives the frame back.
bool g_released = false;
// Borrowed: the test that sets it keeps the surface and frees it.
hv::Surface* g_gameCapture = nullptr;
const uint8_t* FrameGet(int* pitch) {
    *pitch = 3200;
    return g_frame.data();
}
void FrameRelease() { g_released = true; }
hv::Surface* GameCapture() { return g_gameCapture; }

class CaptureTest : public SurfaceTest {
  protected:
    void SetUp() override {
        // The base must run first, because it empties the links that are filled in below.
        SurfaceTest::SetUp();
        g_frame.assign(3200 * 600, 0);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                // A row is 800 * 4 = 3200 bytes, the pitch that FrameGet reports.
                uint8_t* p = &g_frame[size_t(y) * 3200 + size_t(x) * 4];
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                // The low bytes repeat after 256 pixels, so red holds the high parts: at (799,
                // 599) it is 3 * 16 + 2 = 50.
                p[2] = uint8_t((x >> 8) * 16 + (y >> 8));
                p[3] = 0x33;
            }
        hv::g_resourcesLinks.frameTargetGet = FrameGet;
        hv::g_resourcesLinks.frameTargetRelease = FrameRelease;
        hv::g_resourcesLinks.gameScreenCapture = GameCapture;
        g_released = false;
        g_gameCapture = nullptr;
    }
    // The expected pixel has alpha 0xFF although the frame holds 0x33, so a capture must come out
    // opaque. At (799, 599) this gives 0xFF32571F.
    static uint32_t FramePx(int x, int y) {
        return 0xFF000000u | uint32_t((x >> 8) * 16 + (y >> 8)) << 16 | uint32_t(y & 255) << 8 | uint32_t(x & 255);
    }
};

TEST_F(CaptureTest, ScreenAndVideoNames) {
    SurfacePtr screen(hv::SurfaceLoad("SCREEN"));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(g_released);
    EXPECT_EQ(screen->kind, 19);
    EXPECT_EQ(screen->bufferWidth, 800);
    EXPECT_EQ(screen->bufferHeight, 600);
    EXPECT_EQ(Px(screen.s, 799, 599), FramePx(799, 599));
    EXPECT_EQ(Px(screen.s, 300, 260), FramePx(300, 260));
    SurfacePtr video(hv::SurfaceLoad("VIDEO"));  // no game capture yet: the same as SCREEN
    ASSERT_TRUE(video);
    EXPECT_EQ(video->bufferWidth, 800);
    EXPECT_EQ(video->kind, 19);

    SurfacePtr game(hv::SurfaceCreateFilled(16, 12, 0x445566, 255));
    g_gameCapture = game.s;
    // The game capture now has priority over the screen, and the result takes its 16 x 12 size
    // instead of 800 x 600.
    SurfacePtr fromGame(hv::SurfaceLoad("VIDEO"));
    ASSERT_TRUE(fromGame);
    EXPECT_EQ(fromGame->bufferWidth, 16);
    EXPECT_EQ(fromGame->kind, 19);
    EXPECT_EQ(Px(fromGame.s, 15, 11), 0xFF445566u);
    // The capture is reduced by four in both directions. It has a single colour, so the last pixel
    // mainly shows that the whole target is filled.
    SurfacePtr thumb(hv::SurfaceFromGameCapture(4, 3));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(Px(thumb.s, 3, 2), 0xFF445566u);
}

TEST_F(CaptureTest, CaptureSamplesEveryEighthPixel) {
    SurfacePtr s(hv::SurfaceCaptureScreen(100, 75));
    ASSERT_TRUE(s);
    // 800 / 100 and 600 / 75 both give 8, so pixel (x, y) must equal frame pixel (8x, 8y) exactly;
    // an average of the block would differ.
    for (int y = 0; y < 75; y += 7)
        for (int x = 0; x < 100; x += 9) ASSERT_EQ(Px(s.s, x, y), FramePx(8 * x, 8 * y)) << x << "," << y;
    // One column more than the frame has is refused, as is a height of zero.
    EXPECT_EQ(hv::SurfaceCaptureScreen(801, 10), nullptr);
    EXPECT_EQ(hv::SurfaceCaptureScreen(10, 0), nullptr);
    // With the links empty there is no frame to read, and loading must give null rather than call
    // through them. The fixture puts the saved links back afterwards.
    hv::g_resourcesLinks = hv::ResourcesLinks{};
    EXPECT_EQ(hv::SurfaceLoad("SCREEN"), nullptr);
    EXPECT_EQ(hv::SurfaceFromGameCapture(10, 10), nullptr);
}

}  // namespace
