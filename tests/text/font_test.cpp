// Fonts through the host, the glyph rasteriser's passes, the style hash and the glyph cache.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/host.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "text_fixture.h"

using namespace hv;
using hv::test::DefaultStyle;

namespace {

class FontTest : public hv::test::TextTest {};

constexpr uint32_t kKan = 0x8ABF;     // 漢
constexpr uint32_t kSquare = 0x81A1;  // ■

uint32_t PixelAt(const Surface* s, int x, int y) { return s->pixels[y * s->bufferWidth + x]; }

TEST_F(FontTest, FacesResolveToTheJapaneseGothicAndTheCellIsTheFontHeight) {
    // The default face, a face that does not exist, a damaged Shift-JIS name and an empty one all end at a face
    // with Japanese glyphs.
    const char* faces[] = {kDefaultFontFace, "No Such Face", "\x81\xFF\x82", ""};
    for (const char* face : faces) {
        host::FontSpec wanted;
        wanted.faceSjis = face;
        wanted.height = 24;
        host::Font* font = host::FontOpen(wanted);
        ASSERT_NE(font, nullptr) << face;
        std::string file = std::filesystem::canonical(host::FontFilePath(font)).string();
        EXPECT_NE(file.find("ipa"), std::string::npos) << file;
        host::FontMetrics m = host::GetFontMetrics(font);
        EXPECT_EQ(m.height, 24);
        EXPECT_EQ(m.ascent + m.descent, 24);
        EXPECT_GT(m.ascent, m.descent);
        host::GlyphMetrics gm;
        EXPECT_GT(host::GlyphGray8(font, kKan, &gm, nullptr, 0), 0);
        host::FontClose(font);
    }
    host::FontSpec zero;
    zero.height = 0;  // the default height
    host::Font* standard = host::FontOpen(zero);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(host::GetFontMetrics(standard).height, 16);
    host::FontClose(standard);
    zero.height = 5000;
    EXPECT_EQ(host::FontOpen(zero), nullptr);
}

TEST_F(FontTest, GlyphBitmapsAreCoverageInRowsOfFourBytes) {
    host::FontSpec wanted;
    wanted.faceSjis = kDefaultFontFace;
    wanted.height = 16;
    host::Font* font = host::FontOpen(wanted);
    ASSERT_NE(font, nullptr);
    for (uint32_t code : {uint32_t('A'), kKan, uint32_t(0x82A0) /* あ */, uint32_t(0xB1) /* ｱ */}) {
        host::GlyphMetrics gm;
        int size = host::GlyphGray8(font, code, &gm, nullptr, 0);
        ASSERT_GT(size, 0) << code;
        int pitch = (gm.blackBoxX + 3) & ~3;
        EXPECT_EQ(size, pitch * gm.blackBoxY);
        EXPECT_GT(gm.cellIncX, 0);
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        ASSERT_EQ(host::GlyphGray8(font, code, &gm, buffer.data(), buffer.size()), size);
        int maximum = 0;
        for (uint8_t c : buffer) maximum = std::max<int>(maximum, c);
        EXPECT_LE(maximum, 64);
        EXPECT_GE(maximum, 60);
        // Too small a buffer fails as a whole.
        EXPECT_EQ(host::GlyphGray8(font, code, &gm, buffer.data(), buffer.size() - 1), -1);
    }
    host::GlyphMetrics space;
    EXPECT_EQ(host::GlyphGray8(font, 0x20, &space, nullptr, 0), 0);
    EXPECT_EQ(space.blackBoxX, 1);
    EXPECT_EQ(space.blackBoxY, 1);
    EXPECT_GT(space.cellIncX, 0);
    // Bold without a bold face is made heavier, italic without an italic face slanted.
    auto ink = [](host::Font* f, host::GlyphMetrics* gm) {
        std::vector<uint8_t> bits(4096);
        int size = host::GlyphGray8(f, kKan, gm, bits.data(), bits.size());
        int sum = 0;
        for (int i = 0; i < size; ++i) sum += bits[static_cast<size_t>(i)];
        return sum;
    };
    host::GlyphMetrics regular, bold, slanted;
    int regularInk = ink(font, &regular);
    wanted.weight = 700;
    host::Font* heavy = host::FontOpen(wanted);
    EXPECT_GT(ink(heavy, &bold), regularInk * 11 / 10);
    host::FontClose(heavy);
    wanted.weight = 400;
    wanted.italic = true;
    host::Font* italic = host::FontOpen(wanted);
    ink(italic, &slanted);
    EXPECT_GT(slanted.blackBoxX, regular.blackBoxX);
    host::FontClose(italic);
    host::FontClose(font);
}

TEST_F(FontTest, FaceNamesAreCutOnACharacterBoundary) {
    // 30 ASCII bytes and a double-byte character would need 32 bytes: the character is left out whole.
    std::string face(30, 'a');
    face += "\x82\xA0";
    char field[kFaceNameSize];
    CopyFaceName(field, face.c_str());
    EXPECT_EQ(std::strlen(field), 30u);
    face = std::string(29, 'a') + "\x82\xA0";
    CopyFaceName(field, face.c_str());
    EXPECT_EQ(std::strlen(field), 31u);
}

TEST_F(FontTest, StyleHashIsTheWeightedSumTimesTheFaceLength) {
    TextStyle style;
    style.mainColour = 0xFFFFFF;
    style.logFont.height = 16;
    style.logFont.weight = 400;
    std::strcpy(style.logFont.faceName, "A");
    EXPECT_EQ(TextStyleHash(&style), 67114848u);
    EXPECT_EQ(TextStyleHash(nullptr), 0u);
}

// Renders the black square with the given flags, main white and outline 0x000040, into an image of its measured size
// plus 4; returns the image (caller frees) and the glyph's black-box size.
Surface* RenderSquare(uint32_t flags, GlyphOutlineMetrics* gm) {
    DefaultStyle d;
    d.style.flags = flags;
    d.style.mainColour = 0xFFFFFF;
    d.style.outlineColour = 0x000040;
    int32_t w = 0, h = 0;
    EXPECT_EQ(MeasureGlyph(&d.style, kSquare, &w, &h), 1);
    Surface* image = SurfaceCreateFilled(w + 4, h + 4, 0, 0);
    EXPECT_EQ(RasterizeGlyph(kSquare, &d.style, gm, image->pixels, image->bufferWidth, image->bufferHeight), 1);
    return image;
}

TEST_F(FontTest, ShadingPassesSitWhereTheStyleFlagsSay) {
    // The main colour is white, copies are 0x40 blue; the square's corners show which copy lies where.
    struct Case {
        uint32_t flags;
        int mainX, mainY;  // where the glyph's own top-left pixel goes
        std::vector<std::pair<int, int>> copies;
    };
    const Case cases[] = {
        {0x1, 0, 0, {{1, 0}}},    {0x10, 1, 0, {{0, 0}}},  {0x100, 0, 0, {{0, 1}}},
        {0x1000, 0, 1, {{0, 0}}}, {0x101, 0, 0, {{1, 1}}}, {0x1111, 1, 1, {{0, 0}, {2, 0}, {0, 2}, {2, 2}}},
    };
    for (const Case& c : cases) {
        GlyphOutlineMetrics gm;
        Surface* image = RenderSquare(c.flags, &gm);
        ASSERT_GT(gm.blackBoxX, 4);
        // Find the glyph's first covered row and column in the plain rendering.
        GlyphOutlineMetrics plain;
        Surface* base = RenderSquare(0, &plain);
        int bx = -1, by = -1;
        for (int y = 0; y < base->bufferHeight && by < 0; ++y)
            for (int x = 0; x < base->bufferWidth; ++x)
                if ((PixelAt(base, x, y) >> 24) != 0) {
                    bx = x;
                    by = y;
                    break;
                }
        ASSERT_GE(bx, 0);
        auto isMain = [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF && (p >> 24) != 0; };
        EXPECT_TRUE(isMain(PixelAt(image, bx + c.mainX, by + c.mainY))) << std::hex << c.flags;
        // The bottom-right covered pixel of the plain glyph.
        int ex = -1, ey = -1;
        for (int y = base->bufferHeight - 1; y >= 0 && ey < 0; --y)
            for (int x = base->bufferWidth - 1; x >= 0; --x)
                if ((PixelAt(base, x, y) >> 24) != 0) {
                    ex = x;
                    ey = y;
                    break;
                }
        EXPECT_TRUE(isMain(PixelAt(image, ex + c.mainX, ey + c.mainY))) << std::hex << c.flags;
        // Each copy shows in the outline colour (added up where copies overlap) at a corner the glyph leaves free.
        auto isOutline = [](uint32_t p) { return (p & 0x00FFFF00u) == 0 && (p >> 24) != 0 && (p & 0xFF) >= 0x40; };
        for (auto [dx, dy] : c.copies) {
            if (dx < c.mainX || dy < c.mainY) {
                EXPECT_TRUE(isOutline(PixelAt(image, bx + dx, by + dy))) << std::hex << c.flags << " " << dx << dy;
            } else if (dx > c.mainX || dy > c.mainY) {
                EXPECT_TRUE(isOutline(PixelAt(image, ex + dx, ey + dy))) << std::hex << c.flags << " " << dx << dy;
            }
        }
        image->destroy(&image);
        base->destroy(&base);
    }
}

TEST_F(FontTest, GlyphsWriteNothingOutsideTheImage) {
    // A destination smaller than the glyph is written only inside, and its spare rows stay zero.
    DefaultStyle d;
    d.style.flags = 0x1111;
    Surface* image = SurfaceCreateFilled(4, 4, 0, 0);
    ASSERT_EQ(RasterizeGlyph(kSquare, &d.style, nullptr, image->pixels, image->bufferWidth, image->bufferHeight), 1);
    for (int i = 0; i < image->bufferWidth * 2; ++i) EXPECT_EQ(image->pixels[4 * 4 + i], 0u);
    image->destroy(&image);
    // Spaces draw nothing and leave the metrics alone.
    GlyphOutlineMetrics gm;
    gm.rows = 77;
    Surface* blank = SurfaceCreateFilled(16, 16, 0, 0);
    EXPECT_EQ(RasterizeGlyph(0x8140, &d.style, &gm, blank->pixels, 16, 16), 1);
    EXPECT_EQ(gm.rows, 77);
    int32_t w = 0, h = 0;
    EXPECT_EQ(MeasureGlyph(&d.style, 0x20, &w, &h), 1);
    EXPECT_EQ(h, 16);
    EXPECT_GT(w, 0);
    blank->destroy(&blank);
}

TEST_F(FontTest, OversizedGlyphsFailToRender) {
    DefaultStyle d;
    ASSERT_EQ(FontCreate(&d.style, 200, 400, 0, 0, 0, kDefaultFontFace), 1);
    EXPECT_EQ(GlyphCacheAdd(&d.style, kSquare), -1);
    EXPECT_EQ(GlyphCacheCount(), 0);
}

TEST_F(FontTest, TheCacheServesOnlyTheStyleAGlyphWasRenderedWith) {
    // Main 0x100000 with outline 0 and main 0 with outline 0x200000 have the same hash.
    DefaultStyle a, b;
    a.style.mainColour = 0x100000;
    a.style.outlineColour = 0;
    b.style.mainColour = 0;
    b.style.outlineColour = 0x200000;
    ASSERT_EQ(TextStyleHash(&a.style), TextStyleHash(&b.style));
    int32_t idA = GlyphCacheAdd(&a.style, kKan);
    ASSERT_GE(idA, 0);
    EXPECT_EQ(GlyphCacheFind(&b.style, kKan, nullptr, nullptr, nullptr), 0);
    int32_t idB = GlyphCacheAdd(&b.style, kKan);
    ASSERT_GE(idB, 0);
    EXPECT_NE(idA, idB);
    Surface* imageA = GlyphCacheImage(&a.style, kKan);
    Surface* imageB = GlyphCacheImage(&b.style, kKan);
    ASSERT_TRUE(imageA && imageB);
    EXPECT_NE(imageA, imageB);
    const uint8_t* bitmap = nullptr;
    GlyphOutlineMetrics gm;
    TextMetrics tm;
    ASSERT_EQ(GlyphCacheFind(&a.style, kKan, &bitmap, &gm, &tm), 1);
    EXPECT_EQ(tm.height, 16);
    // The cached bitmap is coverage, as the backlog's glyph drawer reads it.
    int maximum = 0;
    for (int i = 0; i < ((gm.blackBoxX + 3) & ~3) * gm.rows; ++i) maximum = std::max<int>(maximum, bitmap[i]);
    EXPECT_EQ(maximum, 64);

    // Glyph sprites share a cached image and own an uncached one, 4 pixels larger when shaded.
    Sprite* shared = SpriteFromGlyph(kKan, &a.style);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->image, imageA);
    EXPECT_EQ(shared->ownsImage, 0);
    SpriteDestroy(&shared);
    EXPECT_EQ(GlyphCacheImage(&a.style, kKan), imageA);
    DefaultStyle c;
    c.style.flags = 0x1;
    Sprite* own = SpriteFromGlyph(kKan, &c.style);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ownsImage, 1);
    int32_t w = 0, h = 0;
    MeasureGlyph(&c.style, kKan, &w, &h);
    EXPECT_EQ(own->image->imageHeight, h + 4);
    SpriteDestroy(&own);

    EXPECT_EQ(GlyphCacheRemove(-1), 0);
    EXPECT_EQ(GlyphCacheRemove(idA), 1);
    EXPECT_EQ(GlyphCacheRemove(idA), 0);
    EXPECT_EQ(GlyphCacheFind(&a.style, kKan, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(GlyphCacheFind(&b.style, kKan, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(GlyphCacheFind(nullptr, kKan, nullptr, nullptr, nullptr), 0);
}

TEST_F(FontTest, CacheIdsStayUniqueAndTheSearchEnds) {
    DefaultStyle d;
    std::vector<int32_t> ids;
    for (uint32_t code = 0x21; code < 0x7F; ++code) ids.push_back(GlyphCacheAdd(&d.style, code));
    std::vector<int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (int32_t id : ids) {
        EXPECT_GE(id, 0);
        EXPECT_LT(id, 32768);
    }
}

}  // namespace
