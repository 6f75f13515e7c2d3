/*
 * Pins the results of small free functions with values worked out by hand: heap blocks,
 * fixed-point products, point lists, an in-place blur, brace and comment scanning, Shift-JIS aware
 * text tests, icon name patterns and a path check. The tests share no fixture, so each can run
 * alone. Inside a test one buffer often serves several calls, and later expectations rely on what
 * earlier calls left in it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/helpers.h"

namespace {

using hv::Point3;

// The block size is the request rounded up to a multiple of 64, plus one spare block: 65 becomes
// 128 + 64 = 192. That is why 192 bytes may be read and filled here.
TEST(Heap, BlocksAreRoundedUpWithOneSpare) {
    EXPECT_EQ(hv::HeapBlockSize(0), 64u);
    EXPECT_EQ(hv::HeapBlockSize(64), 128u);
    EXPECT_EQ(hv::HeapBlockSize(65), 192u);
    auto* p = static_cast<unsigned char*>(hv::HeapAllocZero64(65));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 192; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xAB, 192);
    EXPECT_EQ(hv::ZeroBlocks64(p, 65), 1);  // two whole blocks
    for (int i = 0; i < 128; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_EQ(p[128], 0xAB);
    unsigned char src[128];
    for (int i = 0; i < 128; ++i) src[i] = static_cast<unsigned char>(i);
    // src holds 64 at index 64, so the 0 still found in p[64] shows that the copy stopped after
    // one block.
    EXPECT_EQ(hv::CopyBlocks64(p, src, 1), 1);  // one whole block
    EXPECT_EQ(p[63], 63);
    EXPECT_EQ(p[64], 0);
    EXPECT_EQ(hv::ZeroBlocks64(nullptr, 1), 0);
    EXPECT_EQ(hv::CopyBlocks64(p, nullptr, 1), 0);
    hv::HeapFreeSafe(p);
    hv::HeapFreeSafe(nullptr);
}

// 3 times one half: 196608 * 32768 shifted right by 16 is 98304, or 0x18000. The last case tells a
// shift from a division, which would truncate to 0.
TEST(FixedMul16, SignedProductShifted) {
    EXPECT_EQ(hv::FixedMul16(3 << 16, 0x8000), 0x18000);
    EXPECT_EQ(hv::FixedMul16(-65536, 65536), -65536);
    EXPECT_EQ(hv::FixedMul16(-1, 1), -1);  // arithmetic shift
}

// The result is the largest absolute difference between the end points, and the end point itself
// is left out. The other axes round to the nearest step: towards (3, 1, 0), y is 1/3 at step one
// and stays 0, then 2/3 at step two and becomes 1.
TEST(Line3DPoints, StepsAlongTheDrivingAxis) {
    Point3 out[4] = {};
    ASSERT_EQ(hv::Line3DPoints(out, 4, 0, 0, 0, 3, 1, 0), 3);
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[1].x, 1);
    EXPECT_EQ(out[1].y, 0);
    EXPECT_EQ(out[2].x, 2);
    EXPECT_EQ(out[2].y, 1);
    // z drives, both other axes negative.
    ASSERT_EQ(hv::Line3DPoints(out, 4, 0, 0, 0, -1, -2, 4), 4);
    EXPECT_EQ(out[3].z, 3);
    EXPECT_EQ(out[3].y, -2);
    EXPECT_EQ(out[3].x, -1);
    EXPECT_EQ(hv::Line3DPoints(nullptr, 0, 5, 5, 5, 5, 9, 5), 4);  // counting only
    EXPECT_EQ(hv::Line3DPoints(out, 4, 2, 2, 2, 2, 2, 2), 0);
}

// Each generator returns the full number of points even when the buffer holds fewer, so a short
// buffer shows up as a result above the capacity. out[2] lies beyond the stated capacity of 2 and
// keeps its fill pattern as a guard.
TEST(PointGenerators, NeverWritePastTheirCapacity) {
    Point3 out[3];
    std::memset(out, 0x7F, sizeof out);
    EXPECT_EQ(hv::Line3DPoints(out, 2, 0, 0, 0, 10, 0, 0), 10);
    EXPECT_EQ(out[1].x, 1);
    EXPECT_EQ(out[2].x, 0x7F7F7F7F);
    EXPECT_EQ(hv::BezierPoints(out, 2, 0, 0, 1, 1, 2, 2, 3, 3, 50), 50);
    EXPECT_EQ(out[2].x, 0x7F7F7F7F);
    EXPECT_EQ(hv::EllipsePoints(40, 40, out, 2), hv::EllipsePoints(40, 40, nullptr, 0));
    EXPECT_EQ(out[2].x, 0x7F7F7F7F);
}

// The control points give x = 300t and y = 400t^3, sampled at t = i / 4 for i from 0 to 3. The
// generator writes x and y only, so the 77 put in z must survive.
TEST(BezierPoints, EndPointIsNotWritten) {
    Point3 out[4];
    for (Point3& p : out) p.z = 77;
    ASSERT_EQ(hv::BezierPoints(out, 4, 0, 0, 100, 0, 200, 0, 300, 400, 4), 4);
    const int xs[] = {0, 75, 150, 225};
    const int ys[] = {0, 6, 50, 168};  // 400 t^3, truncated
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].x, xs[i]);
        EXPECT_EQ(out[i].y, ys[i]);
        EXPECT_EQ(out[i].z, 77);
    }
    EXPECT_EQ(hv::BezierPoints(out, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

// Height is the first argument, width the second. In a box 5 high and 7 wide the radius stays 2
// and the circle moves right by (7 - 5) / 2 = 1.
TEST(EllipsePoints, CircleCentredInTheBox) {
    Point3 out[256];
    ASSERT_EQ(hv::EllipsePoints(5, 5, out, 256), 16);  // r = 2: two points per octant
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[0].y, 2);
    EXPECT_EQ(out[1].x, 0);
    EXPECT_EQ(out[1].y, 3);
    ASSERT_EQ(hv::EllipsePoints(5, 7, out, 256), 16);  // wider box: centre x = 1 + 2
    EXPECT_EQ(out[0].x, 1);
    EXPECT_EQ(hv::EllipsePoints(0, 5, out, 256), 0);
    for (int h = 1; h < 24; ++h) {
        for (int w = 1; w < 24; ++w) {
            int n = hv::EllipsePoints(h, w, out, 256);
            ASSERT_LE(n, 256);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(out[i].x >= 0 && out[i].x < w && out[i].y >= 0 && out[i].y < h) << h << "x" << w;
            }
        }
    }
}

// The blur writes into the image it is reading, so the scan order is part of the result. At the
// border only cells inside the image count: 4 in a corner, 6 along the top edge. An image with a
// side of 4 is refused and left unchanged.
TEST(BoxBlur3x3, InPlaceUsesBlurredNeighboursAboveAndLeft) {
    std::vector<uint32_t> img(25, 0);
    img[1 * 5 + 1] = 0x90909090;  // 144 in every byte
    ASSERT_EQ(hv::BoxBlur3x3(img.data(), 5, 5), 1);
    EXPECT_EQ(img[0], 0x24242424u);  // 144 / 4
    EXPECT_EQ(img[1], 0x1E1E1E1Eu);  // (36 + 144) / 6
    EXPECT_EQ(img[2], 0x1D1D1D1Du);  // (30 + 144) / 6
    std::vector<uint32_t> narrow(4 * 100, 5);
    EXPECT_EQ(hv::BoxBlur3x3(narrow.data(), 4, 100), 0);
    EXPECT_EQ(narrow[0], 5u);
    EXPECT_EQ(hv::BoxBlur3x3(nullptr, 10, 10), 0);
}

// The result points at the brace that closes the first one opened. A closing brace before any
// opening one gives null, as does a block still open at the end. In t4 the block comments nest, so
// the brace at offset 14 is still inside the outer comment and the one at 18 matches.
TEST(FindBlockEnd, MatchesOutsideQuotesAndComments) {
    const char* t1 = "a{b{c}d}e";
    EXPECT_EQ(hv::FindBlockEndLoose(t1), t1 + 7);
    const char* t2 = "{\"}\"}";
    EXPECT_EQ(hv::FindBlockEndLoose(t2), t2 + 4);
    const char* t3 = "{//}\r\n}";
    EXPECT_EQ(hv::FindBlockEndLoose(t3), t3 + 6);
    const char* t4 = "{/* } /* } */ } */}";
    EXPECT_EQ(hv::FindBlockEndLoose(t4), t4 + 18);
    const char* t5 = "\"{}";  // a quote as the very first byte does not open a quote
    EXPECT_EQ(hv::FindBlockEndLoose(t5), t5 + 2);
    const char* t6 = "{\"\\\"}\"}";  // an escaped quote does not close it
    EXPECT_EQ(hv::FindBlockEndLoose(t6), t6 + 6);
    EXPECT_EQ(hv::FindBlockEndLoose("}{}"), nullptr);
    EXPECT_EQ(hv::FindBlockEndLoose("{{}"), nullptr);
    EXPECT_EQ(hv::FindBlockEndLoose(nullptr), nullptr);
}

// One call consumes one comment or line end and moves the cursor past it. A line starting with a
// dot right after a line break is skipped with that break, but its own line end is left for the
// next call. When the result is 0 the cursor does not move.
TEST(SkipCommentOrNewline, EachForm) {
    struct Case {
        const char* text;
        int result;
        const char* rest;
    } const cases[] = {
        {"//abc\r\nX", 1, "X"},
        {"//abc\n\nX", 1, "X"},  // the line end, then one LF more
        {"//abc", 1, ""},
        {"/* a /* b */ c */\r\nX", 1, "X"},
        {"/* open", 1, ""},
        {"\r\nX", 1, "X"},
        {"\n\nX", 1, "X"},
        {"\r\n.dot line\r\nX", 1, "\r\nX"},
        {"\r\rX", 1, "\rX"},
        {"x", 0, "x"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(hv::SkipCommentOrNewline(&cursor), c.result) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
    EXPECT_EQ(hv::SkipCommentOrNewline(nullptr), 0);
}

// Upper-casing subtracts 0x20 beyond z as well, so { (0x7B) becomes [ (0x5B).
TEST(StringTests, UpperKeywordNumberEqual) {
    char a[] = "{a}";
    EXPECT_EQ(hv::StrUpperAscii(a), 1);
    EXPECT_STREQ(a, "[A]");
    char b[] = "\x82\x61z";  // the trail byte stays
    hv::StrUpperAscii(b);
    EXPECT_STREQ(b, "\x82\x61Z");
    char c[] = "a\x82";
    hv::StrUpperAscii(c);
    EXPECT_STREQ(c, "A\x82");
    char empty[] = "";
    EXPECT_EQ(hv::StrUpperAscii(empty), 0);
    // The code is the sum of the bytes taken as unsigned: 97 + 98 = 195.
    EXPECT_EQ(hv::KeywordCode("ab"), 195u);
    EXPECT_EQ(hv::KeywordCode("\xFF"), 255u);
    EXPECT_EQ(hv::KeywordCode(""), 0u);
    EXPECT_EQ(hv::IsNumber("12"), 1);
    EXPECT_EQ(hv::IsNumber("+-"), 1);
    EXPECT_EQ(hv::IsNumber("1a"), 0);
    EXPECT_EQ(hv::IsNumber(""), 0);
    EXPECT_EQ(hv::StrEqualNonEmpty("ab", "ab"), 1);
    EXPECT_EQ(hv::StrEqualNonEmpty("ab", "abc"), 0);
    EXPECT_EQ(hv::StrEqualNonEmpty("", ""), 0);
}

// The size includes the terminator, so the 8 characters of file.png need 9 bytes. A path that ends
// in a separator has no last part and is refused.
TEST(BaseNameCopy, LastPartAfterEitherSeparator) {
    char out[16];
    EXPECT_EQ(hv::BaseNameCopy(sizeof out, "dir/sub\\file.png", out), 1);
    EXPECT_STREQ(out, "file.png");
    EXPECT_EQ(hv::BaseNameCopy(sizeof out, "dir/", out), 0);
    EXPECT_EQ(hv::BaseNameCopy(8, "file.png", out), 0);  // 8 bytes do not fit 8
    // A trail byte 0x5C is part of its character, not a separator.
    EXPECT_EQ(hv::BaseNameCopy(sizeof out, "dir/\x83\x5C.png", out), 1);
    EXPECT_STREQ(out, "\x83\x5C.png");
    EXPECT_EQ(hv::BaseNameCopy(sizeof out, "", out), 0);
    EXPECT_EQ(hv::BaseNameCopy(sizeof out, "a", nullptr), 0);
}

// The pattern follows printf and receives one int. A second conversion would read an argument that
// was not passed, and %s or %n would take the int for a pointer. A pattern with no conversion is
// accepted and gives the same name for every number.
TEST(IconPattern, AtMostOneIntegerConversion) {
    struct Case {
        const char* pattern;
        int safe;
    } const cases[] = {
        {"icon%02d.png", 1}, {"icon%d", 1}, {"%i", 1}, {"100%%_%-3d", 1}, {"icon.png", 1},
        {"100%%", 1},        {"%d%d", 0},   {"%s", 0}, {"%n", 0},         {"%100d", 0},
        {"%.3d", 0},         {"%ld", 0},    {"%", 0},  {"%*d", 0},        {"%d%%%s", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(hv::IsIconPatternSafe(c.pattern), c.safe) << c.pattern;

    char pattern[64];
    int n = -1;
    EXPECT_EQ(hv::ParseIconPattern("icon%02d.png#3", pattern, sizeof pattern, &n), 1);
    EXPECT_STREQ(pattern, "icon%02d.png");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(hv::ParseIconPattern("icon%d.png", pattern, sizeof pattern, &n), 0);  // no "#"
    EXPECT_EQ(hv::ParseIconPattern("a%d#x", pattern, sizeof pattern, &n), 0);
    EXPECT_EQ(hv::ParseIconPattern("a%d#-1", pattern, sizeof pattern, &n), 0);
    EXPECT_EQ(hv::ParseIconPattern("a%d#99999", pattern, sizeof pattern, &n), 1);  // any count a list can hold
    EXPECT_EQ(n, 99999);
    EXPECT_EQ(hv::ParseIconPattern("a%d#99999999999", pattern, sizeof pattern, &n), 0);
    EXPECT_EQ(hv::ParseIconPattern("a%s#3", pattern, sizeof pattern, &n), 0);
    EXPECT_EQ(hv::ParseIconPattern("wait.png#2", pattern, sizeof pattern, &n), 1);  // one picture, no frame number
    EXPECT_STREQ(pattern, "wait.png");
    EXPECT_EQ(n, 2);

    char name[16];
    EXPECT_EQ(hv::FormatIconName("icon%02d.png", 7, name, sizeof name), 1);
    EXPECT_STREQ(name, "icon07.png");
    EXPECT_EQ(hv::FormatIconName("icon%02d.png", 7, name, 8), 0);  // cut: refused
    EXPECT_EQ(hv::FormatIconName("icon%s.png", 7, name, sizeof name), 0);
    EXPECT_EQ(hv::FormatIconName("wait.png", 7, name, sizeof name), 1);
    EXPECT_STREQ(name, "wait.png");
    EXPECT_EQ(hv::FormatIconName("100%%.png", 7, name, sizeof name), 1);
    EXPECT_STREQ(name, "100%.png");
}

}  // namespace

namespace {

// Think of a depth count: a name adds one, .. takes one away, and . or an empty part changes
// nothing. a/b/../../c goes 1, 2, 1, 0, 1 and passes. a/../../x goes 1, 0, -1 and fails, although
// it would end at 0 again.
TEST(PathStaysInside, RelativePathsThatNeverClimbOut) {
    struct Case {
        const char* path;
        int inside;
    } cases[] = {
        {"a.txt", 1},
        {"data/bg/x.png", 1},
        {"data\\bg\\x.png", 1},
        {"./a/../b.txt", 1},
        {"a/b/../../c", 1},
        {"a//b", 1},
        {"...", 1},  // a name, not a step up
        {"..a/b", 1},
        {"file:/etc/passwd", 1},  // "file:" is a folder name here; the prefix is taken off before the check
        {"", 0},
        {nullptr, 0},
        {"/etc/shadow", 0},
        {"\\etc\\shadow", 0},
        {"..", 0},
        {"../x.txt", 0},
        {"..\\x.txt", 0},
        {"a/../../x", 0},
        {"a\\..\\..\\x", 0},
        {"data/../../../etc/passwd", 0},
        {"a/./../..", 0},
        // Shift-JIS: 0x95 0x5C is one character, not a name followed by a separator.
        {"\x95\x5C..\\..\\x", 1},  // "<char>.." is one name, so one step up comes back to the top
        {"\x95\x5C\\..\\..\\x", 0},
        {"a\x95", 1},  // a lead byte at the end stands alone
    };
    for (const Case& c : cases) EXPECT_EQ(hv::PathStaysInside(c.path), c.inside) << (c.path ? c.path : "(null)");
}

}  // namespace
