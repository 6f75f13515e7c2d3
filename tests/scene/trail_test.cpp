// The afterimage trail on the virtual clock: its copies follow a move and a zoom their lags behind, glide onto the
// target after the end while the animation waits for them, are drawn at their share of the opacity, and vanish with
// the trail.
#include <algorithm>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "render/sprite.h"
#include "scene/easing.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;
using hv::test::PresentedPixel;

namespace {

class TrailTest : public hv::test::SceneTest {
  protected:
    static void Start(SceneNode* node, RequestRoutine starter, MatchRequest request) {
        LockAcquire(SceneLock);
        starter(node, &request);
        SetActionsRunning(1);
        ResetActionClocks();
        LockRelease(SceneLock);
    }
    // One frame of 16 ms as the render thread runs it, drawn and presented.
    static void Frame() {
        host::SleepMs(16);
        LockAcquire(SceneLock);
        UpdateAllNodes();
        DrawFrame();
        LockRelease(SceneLock);
    }
};

TEST_F(TrailTest, SetBlurTurnsTheTrailOnWithinItsLimitsAndOff) {
    SceneNode* node = MakePlane("p", 40, 50, 10, 10, 0xFFFFFF, 1);
    ASSERT_NE(node, nullptr);
    const struct {
        int32_t count, factor;
        int on;
    } cases[] = {{4, 500, 0}, {3, 0, 0}, {3, 1001, 0}, {3, 500, 1}, {1, 1000, 1}, {0, 1, 0}, {-2, 500, 0}};
    for (const auto& c : cases) {
        // The render thread reads the trail when it starts its frames, so the node is touched under the scene lock.
        LockAcquire(SceneLock);
        node->trail.on = 0;
        LockRelease(SceneLock);
        EXPECT_EQ(SceneSetBlur("p", 1, 1, c.count, c.factor, 100), 1);
        ScopedLock lock(SceneLock);
        EXPECT_EQ(node->trail.on, c.on) << c.count << " " << c.factor;
        if (!c.on) continue;
        EXPECT_EQ(node->trail.count, c.count);
        EXPECT_EQ(node->trail.factor, c.factor);
        EXPECT_EQ(node->trail.lagMs, 100);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(node->trail.copyX[i], 40);
            EXPECT_EQ(node->trail.copyY[i], 50);
            EXPECT_EQ(node->trail.copies[i].scaleX, node->sprite->geometry->scaleX);
        }
    }
    EXPECT_EQ(SceneSetBlur("p", 1, 0, 3, 500, 100), 1);
    LockAcquire(SceneLock);
    EXPECT_EQ(node->trail.on, 0);
    LockRelease(SceneLock);
    // A node without a picture has no trail.
    ASSERT_EQ(SceneCreateName("", 1, "s", "group"), 1);
    EXPECT_EQ(SceneSetBlur("group", 1, 1, 3, 500, 100), 1);
    LockAcquire(SceneLock);
    EXPECT_EQ(FindNodeByPath(LayerFirstNode(1), "group")->trail.on, 0);
    LockRelease(SceneLock);
}

// Three copies 100 ms apart behind a move of 300 pixels in 300 ms (18 frames): copy i stands where the move stood
// trunc(100 x i / 16) frames before; after the end the lags shrink with the time that passes and the move ends when
// the last copy has reached the target.
TEST_F(TrailTest, CopiesFollowAMoveTheirLagsBehindAndTheMoveWaitsForThem) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0x000000, 0), nullptr);
    SceneNode* node = MakePlane("p", 0, 100, 10, 10, 0xFFFFFF, 1);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(SceneSetBlur("p", 1, 1, 3, 500, 100), 1);
    MatchRequest r{};
    r.timeMs = 300;
    r.tempo = "";
    r.xText = "300";
    r.yText = "100";
    Start(node, StartMove, r);
    EasingTable* table = nullptr;
    ASSERT_EQ(EaseLinear(&table, 18, 301), 1);
    // Where the move stands at frame d (its path has one point a column, then the target).
    auto at = [&](int64_t d) { return d >= 18 ? 300 : std::min(table->At(static_cast<uint32_t>(d)), 300); };
    std::vector<int32_t> expected = {0, 0, 0};
    int32_t remaining = 100;
    int endFrames = 0;
    bool sawCopyPixel = false;
    for (int k = 0; k < 40 && node->moveSlot == MoveStep; ++k) {
        const uint32_t frame = node->move.clock >> 16;
        const bool running = frame < 18;
        for (int i = 3; i >= 1; --i) {
            const int64_t d = (running ? frame : 18) - int64_t{remaining} * i / 16;
            if (d >= 0) expected[i - 1] = at(d);
        }
        Frame();
        if (!running) {
            ++endFrames;
            remaining = std::max(remaining - 16, 0);
        }
        if (node->moveSlot != MoveStep) break;  // ended this frame: the copies were put on the sprite
        for (int i = 0; i < 3; ++i) ASSERT_EQ(node->trail.copyX[i], expected[i]) << "frame " << k << " copy " << i;
        EXPECT_EQ(node->posX, running ? at(frame) : 300);
        // The most delayed copy, alone where it stands, at half the sprite's opacity over black.
        const int32_t x = node->trail.copyX[2];
        if (node->trail.copyX[1] - x > 10 && node->posX - x > 10) {
            EXPECT_EQ(PresentedPixel(x + 1, 105) & 0xFFFFFF, 0x7E7E7Eu) << k;
            sawCopyPixel = true;
        }
    }
    EaseTableFree(&table);
    EXPECT_TRUE(sawCopyPixel);
    EXPECT_EQ(node->moveSlot, NodeStateIdle);
    EXPECT_EQ(node->posX, 300);
    // 100 ms of lag shrink by 16 a frame: the end frames run until it is under one frame's worth for every copy.
    EXPECT_EQ(endFrames, 7);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(node->trail.copyX[i], 300);
    // Nothing of the copies stays on the screen.
    Frame();
    for (int x = 0; x < 300; x += 7) ASSERT_EQ(PresentedPixel(x, 105) & 0xFFFFFF, 0u) << x;
}

TEST_F(TrailTest, ACopyLagsAZoomAndTurningTheTrailOffRedrawsWhereTheCopiesWere) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0x000000, 0), nullptr);
    SceneNode* node = MakePlane("p", 100, 100, 8, 8, 0xFFFFFF, 1);
    ASSERT_NE(node, nullptr);
    // One copy two frames behind a zoom from 1000 to 2000 over 4 frames.
    ASSERT_EQ(SceneSetBlur("p", 1, 1, 1, 1000, 32), 1);
    MatchRequest r{};
    r.timeMs = 67;
    r.tempo = "";
    r.xText = "2000";
    r.yText = "2000";
    Start(node, StartZoom, r);
    std::vector<int32_t> sprite, copy;
    for (int k = 0; k < 8 && node->zoomSlot == ZoomStep; ++k) {
        Frame();
        sprite.push_back(node->sprite->geometry->scaleX);
        copy.push_back(node->trail.copies[0].scaleX);
    }
    // The copy shows frame d - 2 while the zoom runs, then the lag of 32 ms shrinks: 16 ms (one frame), then 0.
    EXPECT_EQ(sprite, (std::vector<int32_t>{1000, 1250, 1500, 1750, 2000, 2000, 2000}));
    EXPECT_EQ(copy, (std::vector<int32_t>{1000, 1000, 1000, 1250, 1500, 1750, 2000}));
    EXPECT_EQ(node->zoomSlot, NodeStateIdle);

    // A move with the trail on, switched off half-way: the copies vanish at once and the move no longer waits.
    ASSERT_EQ(SceneSetBlur("p", 1, 1, 2, 1000, 100), 1);
    MatchRequest m{};
    m.timeMs = 200;
    m.tempo = "";
    m.xText = "400";
    m.yText = "100";
    Start(node, StartMove, m);
    for (int k = 0; k < 10; ++k) Frame();
    const int32_t behind = node->trail.copyX[1];
    ASSERT_LT(behind + 20, node->posX);
    EXPECT_EQ(PresentedPixel(behind + 2, 102) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(SceneSetBlur("p", 1, 0, 0, 0, 0), 1);
    Frame();
    EXPECT_EQ(PresentedPixel(behind + 2, 102) & 0xFFFFFF, 0u);
    for (int k = 0; k < 3; ++k) Frame();
    EXPECT_EQ(node->moveSlot, NodeStateIdle);
}

}  // namespace
