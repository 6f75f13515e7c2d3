// A sprite made after others were turned, zoomed, projected over many rows and destroyed starts from a table exactly
// like a new one: every row empty, every step zero, the header at its defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "render_fixture.h"

namespace hv {
namespace {

using test::MakeSurfaceFrom;
using test::Px;

TEST(SpriteAlloc, TablesOfDestroyedSpritesComeBackEmpty) {
    Surface* image = MakeSurfaceFrom(40, 30, kSurfaceKindPng, [](int x, int y) { return Px(x, y, 9, 200); });
    const SpriteGeometry fresh{};
    for (int round = 0; round < 12; ++round) {
        Sprite* used = SpriteFromSurface(image);
        ASSERT_NE(used, nullptr);
        SpriteGeometry* g = used->geometry;
        g->rotationZ = 17 * round;
        g->scaleX = 1000 + 900 * round;
        g->scaleY = 3000;
        SpriteTransformProject(nullptr, g, 800, 600, 300 - 40 * round, -20 + 50 * round);
        ASSERT_GT(g->spanLimit, g->spanFirst);
        const SpriteGeometry* released = g;
        SpriteDestroy(&used);

        Sprite* next = SpriteAlloc();
        ASSERT_NE(next, nullptr);
        const SpriteGeometry* n = next->geometry;
        EXPECT_EQ(n, released);  // the table just given back, so the check below is about a used one
        for (int32_t r = 0; r < kSpanRows; ++r) {
            ASSERT_EQ(std::memcmp(&n->spans[r], &fresh.spans[r], sizeof(SpanRow)), 0) << "row " << r;
            ASSERT_EQ(n->spans[r].length | n->spans[r].u | n->spans[r].v | n->spans[r].du | n->spans[r].dv, 0)
                << "row " << r;
        }
        EXPECT_EQ(n->vertexCount, fresh.vertexCount);
        EXPECT_EQ(n->rotationZ, fresh.rotationZ);
        EXPECT_EQ(n->scaleX, fresh.scaleX);
        EXPECT_EQ(std::memcmp(n->screenX, fresh.screenX, sizeof fresh.screenX), 0);
        EXPECT_EQ(n->spanRowsKnown, 1);
        EXPECT_EQ(n->spanFirst, 0);
        EXPECT_EQ(n->spanLimit, 0);
        SpriteDestroy(&next);
    }
    test::FreeExactSurface(&image);
}

}  // namespace
}  // namespace hv
