// Animators on the virtual clock: exact values at chosen frames, the end values, the frame clock and the waits.
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "scene/animators.h"
#include "scene/waits.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;

namespace {

class AnimatorTest : public hv::test::SceneTest {
  protected:
    void TearDown() override {
        g_engine.skipMode = 0;
        g_engine.playSpeedIndex = kSpeedIndexDefault;
        SceneTest::TearDown();
    }
    // Applies a starter to the node under the scene lock and arms the blocks: the clocks count from now.
    static void Start(SceneNode* node, RequestRoutine starter, MatchRequest request) {
        LockAcquire(SceneLock);
        starter(node, &request);
        SetActionsRunning(1);
        ResetActionClocks();
        LockRelease(SceneLock);
    }
    // n frames of 16 ms, each one frame's update as the render thread runs it; frame k shows eased entry k - 1.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            host::SleepMs(16);
            LockAcquire(SceneLock);
            UpdateAllNodes();
            LockRelease(SceneLock);
        }
    }
    static MatchRequest Request(int32_t ms, const char* tempo = "") {
        MatchRequest r{};
        r.timeMs = ms;
        r.tempo = tempo;
        return r;
    }
};

// A zoom from 1000 to 2000 per mille over 4 frames (67 ms at 60 fps) shows 1000 + the curve's entries.
TEST_F(AnimatorTest, ZoomFollowsEachCurveFrameByFrameAndEndsExactly) {
    const struct {
        const char* tempo;
        int32_t quarter, half, threeQuarters;  // 1000 x f(t), truncated
    } cases[] = {
        {"", 250, 500, 750},      {"EYZZ", 62, 250, 562},    {"EZZZ", 15, 125, 421},   {"FYZZ", 3, 62, 316},
        {"qqkkkk", 76, 292, 617}, {"qkkkk", 146, 499, 853},  {"HYZZ", 437, 750, 937},  {"HZZZ", 578, 875, 984},
        {"IYZZ", 683, 937, 996},  {"qqqkkk", 382, 707, 923}, {"qqjjj", 333, 500, 666},
    };
    for (const auto& c : cases) {
        SceneNode* node = MakePlane("z", 0, 0, 8, 8, 0xFFFFFF);
        ASSERT_NE(node, nullptr);
        SpriteGeometry* g = node->sprite->geometry;
        MatchRequest r = Request(67, c.tempo);
        r.xText = "2000";
        r.yText = "@500";
        Start(node, StartZoom, r);
        std::vector<int32_t> seen;
        for (int frame = 1; frame <= 5; ++frame) {
            Frames(1);
            seen.push_back(g->scaleX);
        }
        EXPECT_EQ(seen, (std::vector<int32_t>{1000, 1000 + c.quarter, 1000 + c.half, 1000 + c.threeQuarters, 2000}))
            << c.tempo;
        EXPECT_EQ(g->scaleY, 1500) << c.tempo;
        EXPECT_EQ(node->zoomSlot, NodeStateIdle) << c.tempo;
    }
}

TEST_F(AnimatorTest, MoveTakesSixtyFramesForASecondAndEndsOnItsTarget) {
    SceneNode* node = MakePlane("m", 0, 0, 8, 8, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    MatchRequest r = Request(1000);
    r.xText = "600";
    r.yText = "@0";
    Start(node, StartMove, r);
    // 600 points of the line and the target: 601 path points over 60 frames.
    EXPECT_EQ(node->move.frameCount, 60u);
    Frames(16);
    EXPECT_EQ(node->posX, 150);
    Frames(15);
    EXPECT_EQ(node->posX, 300);
    EXPECT_EQ(node->sprite->x, 300);
    EXPECT_EQ(node->sprite->geometry->screenX[0], 300);
    Frames(29);  // 960 ms: the clock is in its last frame
    EXPECT_EQ(node->moveSlot, MoveStep);
    EXPECT_LT(node->posX, 600);
    Frames(1);
    EXPECT_EQ(node->posX, 600);
    EXPECT_EQ(node->posY, 0);
    EXPECT_EQ(node->moveSlot, NodeStateIdle);
    EXPECT_EQ(node->move.path, nullptr);
}

TEST_F(AnimatorTest, MoveTargetsAndTheirFailures) {
    SceneNode* node = MakePlane("m", 100, 50, 8, 8, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    // At once: relative, absolute, a variable.
    VarSetNumber(VarGetOrCreate("#dx"), 25.9);
    MatchRequest r = Request(0);
    r.xText = "@#dx";
    r.yText = "7";
    Start(node, StartMove, r);
    EXPECT_EQ(node->posX, 125);
    EXPECT_EQ(node->posY, 7);
    EXPECT_EQ(node->sprite->y, 7);
    // A relative target naming a variable that does not exist leaves the node where it is.
    r = Request(500);
    r.xText = "@#nothing";
    Start(node, StartMove, r);
    EXPECT_EQ(node->moveSlot, NodeStateIdle);
    // A target equal to the position still runs for its whole duration.
    r = Request(500);
    r.xText = "125";
    r.yText = "7";
    Start(node, StartMove, r);
    EXPECT_EQ(node->moveSlot, MoveStep);
    Frames(30);
    EXPECT_EQ(node->moveSlot, MoveStep);
    Frames(1);
    EXPECT_EQ(node->moveSlot, NodeStateIdle);
    // Far targets saturate and keep the path within its bound.
    r = Request(0);
    r.xText = "99999999999";
    Start(node, StartMove, r);
    EXPECT_EQ(node->posX, INT32_MAX);
}

TEST_F(AnimatorTest, BezierMoveEndsOnTheLastAnchorAtDepthZeroAndRefusesOneAnchor) {
    SceneNode* node = MakePlane("b", 10, 20, 8, 8, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    LockAcquire(SceneLock);
    node->posZ = 5;
    LockRelease(SceneLock);
    MatchRequest r = Request(100);
    r.pointList = "(10,20)";
    Start(node, StartBezierMove, r);
    EXPECT_EQ(node->moveSlot, NodeStateIdle);
    r.pointList = "(10,20)(40,20){@10,20}{30,4}";  // anchors where the control points belong
    Start(node, StartBezierMove, r);
    EXPECT_EQ(node->moveSlot, NodeStateIdle);

    VarSetNumber(VarGetOrCreate("#by"), 80);
    r.pointList = "(10,20){@10,#by}{30,@5}(40,60){0,0}{0,0}(@90,-4)";
    Start(node, StartBezierMove, r);
    ASSERT_EQ(node->moveSlot, MoveStep);
    EXPECT_STREQ(node->move.pointList, "(10,20){20,80}{30,25}(40,60){0,0}{0,0}(100,-4)");
    Frames(1);
    EXPECT_EQ(node->posX, 10);
    EXPECT_EQ(node->posY, 20);
    EXPECT_EQ(node->posZ, 0);
    Frames(6);
    EXPECT_EQ(node->posX, 100);
    EXPECT_EQ(node->posY, -4);
    EXPECT_EQ(node->moveSlot, NodeStateIdle);
}

TEST_F(AnimatorTest, FadeStepsEndsExactlyAndRelativeZeroLosesOneStep) {
    SceneNode* node = MakePlane("f", 0, 0, 8, 8, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    MatchRequest r = Request(1000);
    r.value = "0";
    Start(node, StartFade, r);
    Frames(31);
    // 255 - trunc(30 x 1/60 x 255)
    EXPECT_EQ(node->sprite->opacity, 128);
    Frames(30);
    EXPECT_EQ(node->sprite->opacity, 0);
    EXPECT_EQ(node->fadeSlot, NodeStateIdle);

    node->sprite->opacity = 100;
    r = Request(0);
    r.value = "@0";  // 100 is 392 in script units, and 392 is the byte 99
    Start(node, StartFade, r);
    EXPECT_EQ(node->sprite->opacity, 99);
    r.value = "5000";
    Start(node, StartFade, r);
    EXPECT_EQ(node->sprite->opacity, 255);
}

TEST_F(AnimatorTest, RotateTurnsAndEndsOnItsTargets) {
    SceneNode* node = MakePlane("r", 0, 0, 8, 8, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    MatchRequest r = Request(67);
    r.xText = "0";
    r.yText = "0";
    r.zText = "@-90";
    Start(node, StartRotate, r);
    Frames(3);
    EXPECT_EQ(node->sprite->geometry->rotationZ, -45);
    Frames(2);
    EXPECT_EQ(node->sprite->geometry->rotationZ, -90);
    EXPECT_EQ(node->rotateSlot, NodeStateIdle);
}

TEST_F(AnimatorTest, ShakeSwingsToAlternateSidesAndReadsYUnsigned) {
    SceneNode* node = MakePlane("s", 100, 100, 8, 8, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    const int32_t packed = static_cast<int32_t>((0xFFFBu << 16) | 0xFFFBu);  // x -5, y -5
    MatchRequest r = Request(200);
    r.word1 = r.word2 = packed;
    r.period = 0;
    Start(node, StartShake, r);
    Frames(1);  // no time since the start: no swing yet
    const SpriteGeometry* g = node->sprite->geometry;
    EXPECT_EQ(g->screenX[0], 100);
    Frames(1);
    EXPECT_EQ(g->screenX[0], 95);
    EXPECT_EQ(node->shake.offsetY, 65531);
    Frames(1);
    EXPECT_EQ(g->screenX[0], 105);
    EXPECT_EQ(node->shake.offsetY, -65531);
    EXPECT_EQ(node->posX, 100);
    EXPECT_EQ(node->sprite->x, 100);
    Frames(20);
    EXPECT_EQ(node->shakeSlot, NodeStateIdle);
    EXPECT_EQ(g->screenX[0], 100);
    // No period, or a negative one, is refused.
    EXPECT_EQ(SceneShake("s", 1, 200, packed, packed, 0, "", "", nullptr), 0);
    EXPECT_EQ(SceneShake("s", 1, 200, packed, packed, -3, "", "", nullptr), 0);
    EXPECT_EQ(SceneShake("s", 1, 200, packed, packed, 1000, "", "", nullptr), 1);
}

TEST_F(AnimatorTest, FrameClockFollowsRunStateAndSpeedAndDoesNotWrap) {
    const uint32_t now = host::NowMs();
    const struct {
        int32_t runState;
        int skip;
        int speedIndex;
        uint32_t elapsed;
        uint32_t clock;
    } cases[] = {
        {kRunStateRunning, 0, 3, 16, 1u << 16},       {kRunStateRunning, 0, 5, 16, 2u << 16},  // speed 2.0
        {kRunStateRunning, 1, 3, 16, 32u << 16},                                               // skip: 32
        {kRunStateSystemScript, 1, 3, 16, 3u << 15},  // the system script's own speed, 1.5
        {kRunStateLoadRequested, 0, 3, 16, 0},        {kRunStateRestoring, 0, 3, 16, 0},
        {kRunStateRunning, 0, 3, 70000, 4375u << 16},  // a frame late by 70 s
        {kRunStateRunning, 1, 3, 70000, UINT32_MAX},   // beyond what a clock counts: it stops
    };
    for (const auto& c : cases) {
        SetRunState(c.runState);
        g_engine.skipMode = c.skip;
        g_engine.playSpeedIndex = c.speedIndex;
        uint32_t clock = 0;
        AdvanceByElapsed(&clock, 1, now - c.elapsed);
        EXPECT_EQ(clock, c.clock) << c.runState << " " << c.elapsed;
    }
    SetRunState(kRunStateRunning);
    EXPECT_EQ(AnimatorFrameCount(0), 1u);
    EXPECT_EQ(AnimatorFrameCount(10), 1u);
    EXPECT_EQ(AnimatorFrameCount(1000), 60u);
    EXPECT_EQ(AnimatorFrameCount(INT32_MAX), 65535u);
}

// ---------------------------------------------------------------------------------------------------------------------
// Waits and queries, with the render thread running the frames

class WaitTest : public AnimatorTest {};

TEST_F(WaitTest, WaitEndsWithItsActionOnTheFrameThatEndsIt) {
    SceneNode* node = MakePlane("w", 0, 0, 8, 8, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    MakePlane("other", 0, 0, 8, 8, 0xFFFFFF);
    ASSERT_EQ(SceneFade("w", 1, 200, "0", "", "", nullptr), 1);
    ASSERT_EQ(SceneMove("other", 1, 500, "100", "0", "0", "", "", nullptr), 1);
    DrawSync(1);
    const uint32_t t0 = host::NowMs();
    EXPECT_EQ(WaitForAction("w", 1, nullptr, -1, kCodeFadeStep), 1);
    // 12 frames of fade; the wait looks every 100 ms without a time-out.
    EXPECT_EQ(host::NowMs() - t0, 300u);
    EXPECT_EQ(QueryDurationTime("other"), 500);
    EXPECT_GT(QueryRemainTime("other"), 0);
    // Any action: the move of the other node.
    EXPECT_EQ(WaitForAction("*", 1, nullptr, 10000, kCodeAnyAction), 1);
    EXPECT_EQ(QueryRemainTime("other"), 0);
    DrawSync(0);
    EXPECT_EQ(WaitForAction("", 1, nullptr, -1, kCodeFadeStep), 0);
    // The operation's own wait word: the render thread runs until the fade has ended, then stops again.
    ASSERT_EQ(SceneFade("w", 1, 200, "1000", "", "TRUE", nullptr), 1);
    EXPECT_EQ(node->sprite->opacity, 255);
    EXPECT_EQ(node->fadeSlot, NodeStateIdle);
    EXPECT_EQ(IsRenderThreadRunning(), 0);
}

TEST_F(WaitTest, WaitEndsOnItsTimeOutScaledByThePlaySpeed) {
    ASSERT_NE(MakePlane("w", 0, 0, 8, 8, 0xFFFFFF), nullptr);
    ASSERT_EQ(SceneMove("w", 1, 5000, "100", "0", "0", "", "", nullptr), 1);
    DrawSync(1);
    uint32_t t0 = host::NowMs();
    EXPECT_EQ(WaitForAction("w", 1, nullptr, 1000, kCodeMoveStep), 1);
    EXPECT_EQ(host::NowMs() - t0, 1008u);  // looks once a frame
    g_engine.playSpeedIndex = 5;           // 2.0
    t0 = host::NowMs();
    EXPECT_EQ(WaitForAction("w", 1, nullptr, 1000, kCodeMoveStep), 1);
    EXPECT_EQ(host::NowMs() - t0, 504u);
    // A kind with no routine waits for any action; the fade kind for a node that runs no fade returns at once.
    t0 = host::NowMs();
    EXPECT_EQ(WaitForAction("w", 1, nullptr, 1000, kCodeFadeStep), 1);
    EXPECT_EQ(host::NowMs(), t0);
    EXPECT_EQ(WaitForAction("nobody", 1, nullptr, -1, kCodeAnyAction), 1);
    EXPECT_EQ(host::NowMs(), t0);
    DrawSync(0);
}

// Another thread changes the run state or quits while the wait runs.
struct Change {
    int32_t runState;
    bool quit;
};

unsigned ChangeAfter100(void* arg) {
    const Change* c = static_cast<const Change*>(arg);
    host::SleepMs(100);
    if (c->quit) {
        EngineRequestQuit();
    } else {
        SetRunState(c->runState);
    }
    return 0;
}

TEST_F(WaitTest, WaitEndsOnAQuitOrARunStateLeavingTheRunningRange) {
    for (Change change :
         {Change{kRunStateLoadRequested, false}, Change{kRunStateRestart, false}, Change{kRunStateRunning, true}}) {
        SceneNode* node = MakePlane("w", 0, 0, 8, 8, 0xFFFFFF);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(SceneMove("w", 1, 5000, "100", "0", "0", "", "", nullptr), 1);
        DrawSync(1);
        const uint32_t t0 = host::NowMs();
        host::Thread* t = host::ThreadCreate(ChangeAfter100, &change, false, "changer");
        EXPECT_EQ(WaitForAction("w", 1, nullptr, -1, kCodeMoveStep), 1);
        EXPECT_EQ(host::NowMs() - t0, 100u);
        host::ThreadJoin(t, host::kInfinite);
        host::ThreadRelease(t, false);
        SetRunState(kRunStateRunning);
        DrawSync(0);
        if (change.quit) {
            // The render thread ended with the quit: the next one starts with the flag cleared again.
            __atomic_store_n(&g_engine.quitFlag, 0, __ATOMIC_RELEASE);
            host::EventReset(g_engine.QuitEvent);
            StopRenderThread();
            RemoveLayer(1);
            ASSERT_EQ(StartRenderThread(), 1);
            ASSERT_EQ(AddLayer(1), 1);
        }
    }
}

TEST_F(WaitTest, LookUpsByNameCreatorAndLayer) {
    ASSERT_NE(MakePlane("img", 0, 0, 6, 4, 0xFFFFFF), nullptr);
    ASSERT_NE(MakePlane("scope", 0, 0, 4, 4, 0xFFFFFF), nullptr);
    ASSERT_NE(MakePlane("scope/inner", 0, 0, 4, 4, 0xFFFFFF), nullptr);
    EXPECT_NE(FindNodeImage("img", "", -1), nullptr);
    EXPECT_EQ(FindNodeImage("img", "", 1), nullptr);  // a layer's look-up gives held images only
    EXPECT_EQ(FindNodeImage("", "", -1), nullptr);
    EXPECT_EQ(NodeExists("inner", "scope", 1), 1);
    EXPECT_EQ(NodeExists("inner", "\x01scope", 1), 1);
    EXPECT_EQ(NodeExists("inner", "\x01", 1), 0);
    EXPECT_EQ(NodeExists("img", "", 1), 1);
    EXPECT_EQ(NodeExists("", "", 1), 0);
    EXPECT_EQ(NodeExists("inner", std::string(200, 'a').c_str(), 1), 0);
    EXPECT_EQ(LayerIdFree(-1), 0);
    EXPECT_EQ(LayerIdFree(1), 0);
    EXPECT_EQ(LayerIdFree(77), 1);
}

}  // namespace
