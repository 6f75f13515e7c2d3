// Quad set-up, anchors and the projection into span tables, with the expected rows worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render/sprite_geometry.h"

namespace hv {
namespace {

std::unique_ptr<SpriteGeometry> Quad(int32_t w, int32_t h) {
    auto g = std::make_unique<SpriteGeometry>();
    QuadInit(g.get(), h, w);
    return g;
}

void ExpectCorners(const SpriteGeometry& g, std::initializer_list<std::pair<int, int>> corners) {
    int i = 0;
    for (auto [x, y] : corners) {
        EXPECT_EQ(g.screenX[i], x) << "corner " << i;
        EXPECT_EQ(g.screenY[i], y) << "corner " << i;
        ++i;
    }
}

bool RowEmpty(const SpriteGeometry& g, int r) {
    return g.spans[r].xLeft == kSpanEmptyLeft && g.spans[r].xRight == kSpanEmptyRight && g.spans[r].length == 0;
}

TEST(QuadInit, SetsAnUprightQuadAroundItsCentre) {
    auto g = Quad(101, 51);
    EXPECT_EQ(g->vertexCount, 4);
    EXPECT_EQ(g->vertices[0].x, -50);
    EXPECT_EQ(g->vertices[0].y, 25);
    EXPECT_EQ(g->vertices[2].x, 50);
    EXPECT_EQ(g->vertices[2].y, -25);
    EXPECT_EQ(g->texU[2], 100);
    EXPECT_EQ(g->texV[2], 50);
    EXPECT_EQ(g->scaleX, 1000);
    EXPECT_EQ(g->scaleZ, 0);
    EXPECT_EQ(g->depth, 1000);
    EXPECT_EQ(g->pivotX, 50);
    EXPECT_EQ(g->pivotY, 25);
}

TEST(Projection, UprightImageCoversItsRowsAndRepeatsTheBottomTexelRow) {
    auto g = Quad(100, 50);
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 20);
    ExpectCorners(*g, {{10, 20}, {110, 20}, {110, 70}, {10, 70}});
    EXPECT_TRUE(RowEmpty(*g, 19));
    EXPECT_TRUE(RowEmpty(*g, 71));
    for (int r = 20; r <= 70; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(g->spans[r].xLeft, 10);
        EXPECT_EQ(g->spans[r].xRight, 110);
        EXPECT_EQ(g->spans[r].length, 100);
        EXPECT_EQ(g->spans[r].u, 0);
        EXPECT_EQ(g->spans[r].du, 65536);
        EXPECT_EQ(g->spans[r].dv, 0);
        EXPECT_EQ(g->spans[r].v, (r < 70 ? r - 20 : 49) * 65536);
    }
}

TEST(Projection, OddWidthDropsTheLastTexelColumn) {
    auto g = Quad(5, 2);
    SpriteTransformProject(nullptr, g.get(), 800, 600, 0, 0);
    EXPECT_EQ(g->spans[0].length, 4);
    // Exact fit: 4 pixels over texels 0..4 would step 65536 * 4 / 4 anyway, 0..3 drawn.
    EXPECT_EQ(g->spans[0].du, 65536);
}

TEST(Projection, RotationZ90TurnsClockwiseAboutTheCentre) {
    auto g = Quad(100, 50);
    g->rotationZ = 90;
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 20);
    // Centre (60, 45); the upper-left corner (-50, -25 from it on screen) goes to (+25, -50).
    ExpectCorners(*g, {{85, -5}, {85, 95}, {35, 95}, {35, -5}});
    // Rows 0..95 are covered; each is a former column: the top image row is on the right, the bottom one on the left.
    EXPECT_TRUE(RowEmpty(*g, 96));
    EXPECT_EQ(g->spans[45].xLeft, 35);
    EXPECT_EQ(g->spans[45].xRight, 85);
    EXPECT_EQ(g->spans[45].v, 49 * 65536);
    EXPECT_EQ(g->spans[45].du, 0);
    EXPECT_LT(g->spans[45].dv, 0);
    // Row 45 is 50 rows below the top edge at -5: u = 50 x (99 x 65536 / 100), truncated per step.
    EXPECT_EQ(g->spans[45].u >> 16, 49);
}

TEST(Projection, RotationXForeshortensWithoutPerspective) {
    auto g = Quad(100, 50);
    g->rotationX = 60;
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 20);
    // y' = y cos 60 = +-12.5 about the centre row 45: rows 32.5 and 57.5, truncated toward zero.
    ExpectCorners(*g, {{10, 32}, {110, 32}, {110, 57}, {10, 57}});
}

TEST(Projection, AnchorsDecideWhereAZoomGrows) {
    auto g = Quad(100, 50);
    ASSERT_EQ(QuadSetAnchor("left", "top", g.get(), 100, 50), 1);
    g->scaleX = g->scaleY = 2000;
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 20);
    ExpectCorners(*g, {{10, 20}, {210, 20}, {210, 120}, {10, 120}});
    EXPECT_EQ(g->spans[50].length, 200);
    EXPECT_EQ(g->spans[50].du, 99 * 65536 / 200);

    ASSERT_EQ(QuadSetAnchor("center", "middle", g.get(), 100, 50), 1);
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 20);
    ExpectCorners(*g, {{-40, -5}, {160, -5}, {160, 95}, {-40, 95}});
}

TEST(QuadSetAnchor, WordsNumbersAndLimits) {
    struct Case {
        const char *h, *v;
        int result;
        double pivotX, pivotY, left, top;
    };
    const Case cases[] = {
        {"right", "bottom", 1, 40, 30, -40, 30},
        {"lefty", "topmost", 1, 0, 0, 0, 0},
        {"xyz", "abc", 1, 0, 0, 0, 0},  // no keyword, no digits: 0
        {"10", "7", 1, 10, 7, -10, 7},
        {"50", "middle", 1, 20, 15, -20, 15},  // 50 > width 40: the horizontal placement stays
        {"0123456789abcdef", "top", 0, 20, 15, -20, 15},
        {"Left", "top", 1, 0, 0, 0, 0},  // case-sensitive: "Left" is no keyword and reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.h) + "/" + c.v);
        auto g = Quad(40, 30);
        EXPECT_EQ(QuadSetAnchor(c.h, c.v, g.get(), 40, 30), c.result);
        EXPECT_EQ(g->pivotX, c.pivotX);
        EXPECT_EQ(g->pivotY, c.pivotY);
        EXPECT_EQ(g->vertices[0].x, c.left);
        EXPECT_EQ(g->vertices[0].y, c.top);
        EXPECT_EQ(g->vertices[3].x, c.left);
        EXPECT_EQ(g->vertices[1].y, c.top);
    }
    auto g = Quad(40, 30);
    EXPECT_EQ(QuadSetAnchor(nullptr, "top", g.get(), 40, 30), 0);
}

TEST(Projection, SquashedQuadIsDrawnOnlyWithAOneRowTexture) {
    auto g = Quad(100, 50);
    g->scaleY = 0;
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 20);
    for (int r = 0; r < 600; ++r) ASSERT_TRUE(RowEmpty(*g, r)) << r;

    auto line = Quad(100, 1);
    SpriteTransformProject(nullptr, line.get(), 800, 600, 10, 20);
    EXPECT_EQ(line->spans[20].xLeft, 10);
    EXPECT_EQ(line->spans[20].length, 100);
    EXPECT_TRUE(RowEmpty(*line, 21));
}

TEST(Projection, QuadsOffTheTableLeaveEveryRowEmpty) {
    // y = -50 would still have its bottom edge in row 0.
    for (int y : {-100, -51, 600, 700}) {
        auto g = Quad(100, 50);
        SpriteTransformProject(nullptr, g.get(), 800, 600, 10, y);
        for (int r = 0; r < 600; ++r) ASSERT_TRUE(RowEmpty(*g, r)) << y << " row " << r;
    }
    auto g = Quad(100, 50);
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 580);
    EXPECT_EQ(g->spans[599].length, 100);  // cut by the table, not wrapped
}

TEST(Projection, CameraScalesAboutTheScreenCentre) {
    auto g = Quad(100, 50);
    g->depth = 500;
    CameraView camera{0, 0, 500, 0, 0, 0};
    SpriteTransformProject(&camera, g.get(), 800, 600, 350, 275);
    ExpectCorners(*g, {{350, 275}, {450, 275}, {450, 325}, {350, 325}});

    camera.z = 1000;
    SpriteTransformProject(&camera, g.get(), 800, 600, 350, 275);
    ExpectCorners(*g, {{300, 250}, {500, 250}, {500, 350}, {300, 350}});

    // A camera moved right shifts everything under it left.
    camera = CameraView{30, 0, 500, 0, 0, 0};
    SpriteTransformProject(&camera, g.get(), 800, 600, 350, 275);
    EXPECT_EQ(g->screenX[0], 320);
}

TEST(Projection, CameraAtTheSpritesDepthDrawsNothing) {
    auto g = Quad(100, 50);
    SpriteTransformProject(nullptr, g.get(), 800, 600, 10, 20);
    ASSERT_EQ(g->spans[30].length, 100);
    CameraView camera{0, 0, 1000, 0, 0, 0};  // depth 1000 from QuadInit: 1000 - depth is 0
    SpriteTransformProject(&camera, g.get(), 800, 600, 10, 20);
    for (int r = 0; r < 600; ++r) ASSERT_TRUE(RowEmpty(*g, r)) << r;
}

TEST(Projection, ShorterTablesScanOnlyTheirRows) {
    auto g = Quad(10, 10);
    SpriteTransformProject(nullptr, g.get(), 40, 5, 0, 0);
    EXPECT_EQ(g->spans[4].length, 10);
    EXPECT_TRUE(RowEmpty(*g, 5));
}

TEST(Mat4, MultiplyStoresBTimesA) {
    double a[4][4], b[4][4], r[4][4];
    Mat4Translate(a, 1, 2, 3);
    Mat4Scale(b, 2, 3, 4);
    EXPECT_EQ(Mat4Multiply(a, r, b), a);
    // (scale then translate): the point (1, 1, 1) becomes (2 + 1, 3 + 2, 4 + 3).
    const double p[4] = {1, 1, 1, 1};
    double q[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) q[j] += p[k] * r[k][j];
    EXPECT_EQ(q[0], 3);
    EXPECT_EQ(q[1], 5);
    EXPECT_EQ(q[2], 7);
    double c[4][4];
    EXPECT_EQ(Mat4Copy(r, c), r);
    EXPECT_EQ(c[3][2], 3);
}

// A table projected again and again (moving, turning, zooming, partly off the screen) holds exactly what a table
// built once from nothing holds, on every row: the rows it no longer covers are emptied.
TEST(Projection, ReprojectedTableMatchesAFreshOneOnEveryRow) {
    auto reused = Quad(64, 48);
    std::mt19937 rng(7);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 300; ++step) {
        const int x = pick(-150, 850), y = pick(-150, 750);
        const int rotation = step % 5 == 0 ? 0 : pick(-720, 720), scaleX = pick(0, 4000), scaleY = pick(0, 4000);
        // A zeroed block (as the heap gives), then a constructed one; both start with every row open to spans.
        auto fresh = std::make_unique<SpriteGeometry>();
        if (step % 2) std::memset(static_cast<void*>(fresh.get()), 0, sizeof(SpriteGeometry));
        QuadInit(fresh.get(), 48, 64);
        for (SpriteGeometry* g : {reused.get(), fresh.get()}) {
            g->rotationZ = rotation;
            g->rotationX = step % 7 == 0 ? 40 : 0;
            g->scaleX = scaleX;
            g->scaleY = scaleY;
            SpriteTransformProject(nullptr, g, 800, 600, x, y);
        }
        // A quad squashed to one row keeps the steps it had (see SquashedQuadIsDrawnOnlyWithAOneRowTexture).
        const bool squashed = reused->screenY[0] == reused->screenY[1] && reused->screenY[1] == reused->screenY[2] &&
                              reused->screenY[2] == reused->screenY[3];
        for (int r = 0; r < kSpanRows; ++r) {
            const SpanRow &a = reused->spans[r], &b = fresh->spans[r];
            ASSERT_TRUE(a.xLeft == b.xLeft && a.xRight == b.xRight && a.uLeft == b.uLeft && a.vLeft == b.vLeft &&
                        a.uRight == b.uRight && a.vRight == b.vRight)
                << "step " << step << " row " << r;
            if (squashed) continue;
            ASSERT_TRUE(a.length == b.length && a.u == b.u && a.v == b.v && a.du == b.du && a.dv == b.dv)
                << "step " << step << " row " << r;
        }
    }
}

// Upright quads are written in one pass: the table must be the one the four edge scans leave, for quads cut by the
// table's top and bottom, mirrored ones (scanned as they are), texture rectangles of any corner and short tables.
TEST(Projection, UprightQuadsGetTheTableOfTheirEdgeScans) {
    std::mt19937 rng(11);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 400; ++step) {
        auto built = Quad(64, 48);
        built->scaleX = step % 9 == 0 ? -1000 : pick(1, 4000);
        built->scaleY = step % 11 == 0 ? -1000 : pick(1, 4000);
        const int16_t u0 = static_cast<int16_t>(pick(0, 40)), v0 = static_cast<int16_t>(pick(0, 30));
        const int16_t u1 = static_cast<int16_t>(u0 + pick(0, 23)), v1 = static_cast<int16_t>(v0 + pick(0, 17));
        built->texU[0] = built->texU[3] = u0, built->texU[1] = built->texU[2] = u1;
        built->texV[0] = built->texV[1] = v0, built->texV[2] = built->texV[3] = v1;
        const int32_t rows = step % 5 == 0 ? pick(0, 600) : 600;
        SpriteTransformProject(nullptr, built.get(), 800, rows, pick(-200, 850), pick(-250, 700));
        auto scanned = std::make_unique<SpriteGeometry>(*built);
        for (int r = 0; r < kSpanRows; ++r) scanned->spans[r] = SpanRow{};
        for (int i = 0; i < 4; ++i) EdgeScan(scanned.get(), i, (i + 1) % 4, rows);
        for (int r = 0; r < kSpanRows; ++r) {
            const SpanRow &a = built->spans[r], &b = scanned->spans[r];
            ASSERT_TRUE(a.xLeft == b.xLeft && a.xRight == b.xRight && a.uLeft == b.uLeft && a.vLeft == b.vLeft &&
                        a.uRight == b.uRight && a.vRight == b.vRight)
                << "step " << step << " row " << r;
        }
    }
}

bool SameTable(const SpriteGeometry& a, const SpriteGeometry& b) {
    for (int r = 0; r < kSpanRows; ++r) {
        const SpanRow &x = a.spans[r], &y = b.spans[r];
        if (x.xLeft != y.xLeft || x.xRight != y.xRight || x.uLeft != y.uLeft || x.vLeft != y.vLeft ||
            x.uRight != y.uRight || x.vRight != y.vRight || x.length != y.length || x.u != y.u || x.v != y.v ||
            x.du != y.du || x.dv != y.dv) {
            return false;
        }
    }
    return a.spanFirst == b.spanFirst && a.spanLimit == b.spanLimit && a.spanRowsKnown == b.spanRowsKnown;
}

void BuildAllDeferred() {
    for (size_t i = 0; i < DeferredEdgeTableCount(); ++i) BuildDeferredEdgeTable(i);
    ClearDeferredEdgeTables();
}

// Tables left waiting (projected once or several times meanwhile, short tables of changing heights, moved off the
// table) come out of the build as the tables immediate projections make, and their corners are right at once.
TEST(DeferredProjection, BuildsTheTablesAnImmediateProjectionBuilds) {
    std::mt19937 rng(5);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<SpriteGeometry>> waiting, now;
        for (int k = 0; k < 12; ++k) {
            waiting.push_back(Quad(64, 48));
            now.push_back(Quad(64, 48));
            for (SpriteGeometry* g : {waiting.back().get(), now.back().get()}) {
                SpriteTransformProject(nullptr, g, 800, 600, 100, 100);  // an old table to clear
            }
        }
        size_t places = 12;  // a table waits in one place, or one more for each change of height meanwhile
        for (int k = 0; k < 12; ++k) {
            const int times = 1 + k % 3;
            int lastRows = -1;
            for (int t = 0; t < times; ++t) {
                const int x = pick(-150, 850), y = pick(-150, 750), rows = k % 4 == 0 ? pick(0, 600) : 600;
                if (t > 0 && rows != lastRows) ++places;
                lastRows = rows;
                for (SpriteGeometry* g : {waiting[k].get(), now[k].get()}) {
                    g->rotationZ = (round * 37 + k * 11 + t) % 360;
                    g->scaleX = 500 + 100 * t;
                    if (g == waiting[k].get()) SpriteTransformProjectDeferred(nullptr, g, 800, rows, x, y);
                    else SpriteTransformProject(nullptr, g, 800, rows, x, y);
                }
                ExpectCorners(*waiting[k], {{now[k]->screenX[0], now[k]->screenY[0]},
                                            {now[k]->screenX[1], now[k]->screenY[1]},
                                            {now[k]->screenX[2], now[k]->screenY[2]},
                                            {now[k]->screenX[3], now[k]->screenY[3]}});
            }
        }
        EXPECT_EQ(DeferredEdgeTableCount(), places);
        BuildAllDeferred();
        for (int k = 0; k < 12; ++k) EXPECT_TRUE(SameTable(*waiting[k], *now[k])) << "round " << round << " " << k;
    }
}

// A table taken back (projected at once, built directly, forgotten before its release, or emptied by a camera at its
// depth) is not built again by the list: what it holds stays, and a freed one is never touched (the sanitizers
// see that). A copied header names another table's place and takes nothing back.
TEST(DeferredProjection, TablesTakenBackAreLeftAlone) {
    auto moved = Quad(64, 48), built = Quad(64, 48), copy = Quad(64, 48), camera = Quad(64, 48);
    auto freed = Quad(64, 48);
    auto expected = Quad(64, 48);
    for (SpriteGeometry* g : {moved.get(), built.get(), copy.get(), camera.get(), freed.get()}) {
        g->rotationZ = 30;
        SpriteTransformProjectDeferred(nullptr, g, 800, 600, 300, 200);
    }
    SpriteTransformProject(nullptr, moved.get(), 800, 600, 10, 10);
    moved->spans[0].xLeft = 7;  // what a wave does with a fresh table: a rebuild would undo it
    QuadBuildEdgeTable(built.get(), 600);
    ForgetDeferredEdgeTable(freed.get());
    freed.reset();
    const CameraView at{0, 0, 0, 0, 0, 0};  // z 0 sits at the sprites' depth
    SpriteTransformProjectDeferred(&at, camera.get(), 800, 600, 300, 200);
    auto header = std::make_unique<SpriteGeometry>(*copy);  // carries copy's place
    ForgetDeferredEdgeTable(header.get());
    BuildAllDeferred();

    EXPECT_EQ(moved->spans[0].xLeft, 7);
    expected->rotationZ = 30;
    SpriteTransformProject(nullptr, expected.get(), 800, 600, 300, 200);
    EXPECT_TRUE(SameTable(*built, *expected));
    EXPECT_TRUE(SameTable(*copy, *expected));  // still built: the copy took nothing back
    for (int r = 0; r < kSpanRows; ++r) ASSERT_TRUE(RowEmpty(*camera, r)) << r;
    EXPECT_EQ(DeferredEdgeTableCount(), 0u);
}

}  // namespace
}  // namespace hv
