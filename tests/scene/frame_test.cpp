// Draw order, the occlusion start, the render gate and frames drawn into the headless back-end.
#include <string>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;
using hv::test::PresentedPixel;

namespace {

constexpr uint32_t kRgb = 0x00FFFFFF;

class FrameTest : public hv::test::SceneTest {
  protected:
    SceneNode* Find(const char* path) { return FindNodeByPath(LayerFirstNode(1), path); }
    static void WholeScreenDirty() { g_display.dirty = DirtyRect{0, 0, 800, 600}; }
    // Lets the render thread run frames for `ms` of the virtual clock with the gate open.
    static void RunFrames(uint32_t ms) {
        DrawSync(1);
        host::SleepMs(ms);
        DrawSync(0);
    }
};

TEST_F(FrameTest, DrawOrderIsZOrderThenCreation) {
    MakePlane("p1", 0, 0, 4, 4, 0, 0);
    MakePlane("p2", 0, 0, 4, 4, 0, -1);
    MakePlane("p3", 0, 0, 4, 4, 0, 0);
    MakePlane("p4", 0, 0, 4, 4, 0, 5);
    MakePlane("p5", 0, 0, 4, 4, 0, 0);
    LockAcquire(SceneLock);
    EXPECT_EQ(hv::test::ListOrder(), "p1 p2 p3 p4 p5");
    SortDisplayList();
    EXPECT_EQ(hv::test::ListOrder(), "p2 p1 p3 p5 p4");
    SortDisplayListByCreation(1);
    EXPECT_EQ(hv::test::ListOrder(), "p1 p2 p3 p4 p5");
    EXPECT_EQ(CurrentDisplayList()->sorted, 0);
    LockRelease(SceneLock);
}

TEST_F(FrameTest, OpaqueFullScreenImageIsTheDrawStart) {
    ASSERT_NE(MakePlane("under", 0, 0, 50, 50, 0x0000FF), nullptr);
    SceneNode* bg = MakePlane("bg", 0, 0, 800, 600, 0xFF0000, 1);
    ASSERT_NE(MakePlane("top", 10, 10, 20, 20, 0x00FF00, 2), nullptr);
    LockAcquire(SceneLock);
    SortDisplayList();
    WholeScreenDirty();
    int clear = -1;
    DisplayListEntry* start = DrawListFindStart(&clear);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->node, bg);
    EXPECT_EQ(clear, 0);

    // Never an occluder: drawn additively, with an alpha channel, at opacity 254, rotated, or with a screen buffer.
    auto firstIsStart = [&] {
        int flag = -1;
        DisplayListEntry* s = DrawListFindStart(&flag);
        return s == DisplayListFirst(CurrentDisplayList()) && flag == 1;
    };
    SpriteSetDrawMode(bg->sprite, kDrawModeAdd);
    EXPECT_TRUE(firstIsStart());
    SpriteSetDrawMode(bg->sprite, kDrawModeAlpha);
    bg->sprite->opacity = 254;
    EXPECT_TRUE(firstIsStart());
    bg->sprite->opacity = 255;
    bg->sprite->image->kind = kSurfaceKindFilledAlpha;
    EXPECT_TRUE(firstIsStart());
    bg->sprite->image->kind = kSurfaceKindFilledOpaque;
    bg->sprite->geometry->rotationZ = 10;
    SpriteTransformProject(nullptr, bg->sprite->geometry, 800, 600, 0, 0);
    EXPECT_TRUE(firstIsStart());
    bg->sprite->geometry->rotationZ = 0;
    SpriteTransformProject(nullptr, bg->sprite->geometry, 800, 600, 0, 0);
    ScreenBuffer fake{};
    bg->screenBuffer = &fake;
    EXPECT_TRUE(firstIsStart());
    bg->screenBuffer = nullptr;
    EXPECT_EQ(DrawListFindStart(&clear), start);
    LockRelease(SceneLock);
}

// What the invalidation asks of the occlusion start: only nodes at or above it are drawn by a frame.
TEST_F(FrameTest, NodesBelowTheDrawStartAreNotDrawn) {
    SceneNode* under = MakePlane("under", 0, 0, 50, 50, 0x0000FF);
    SceneNode* bg = MakePlane("bg", 0, 0, 800, 600, 0xFF0000, 1);
    SceneNode* top = MakePlane("top", 10, 10, 20, 20, 0x00FF00, 2);
    ASSERT_TRUE(under && bg && top);
    LockAcquire(SceneLock);
    SortDisplayList();
    WholeScreenDirty();
    ASSERT_EQ(DrawListFindStart(nullptr)->node, bg);
    EXPECT_FALSE(DrawListAtOrAboveStart(under));
    EXPECT_TRUE(DrawListAtOrAboveStart(bg));
    EXPECT_TRUE(DrawListAtOrAboveStart(top));
    SceneNode stranger{};
    EXPECT_FALSE(DrawListAtOrAboveStart(&stranger));
    // Without an occluder the first entry is the start and every node is drawn.
    bg->sprite->opacity = 254;
    EXPECT_TRUE(DrawListAtOrAboveStart(under));
    EXPECT_TRUE(DrawListAtOrAboveStart(&stranger));
    bg->sprite->opacity = 255;
    LockRelease(SceneLock);
}

// Within one update the occlusion test is not made again for a rectangle that only grew to the right and below
// since nothing hid it; once its left and top edges have moved, the cover above every node is asked again, and a
// node under it adds nothing.
TEST_F(FrameTest, UpdateAsksAboutTheCoverAgainOnceTheRectangleReachesTheCorner) {
    // In the list's order: "first" leaves a rectangle away from the corner that nothing hides, "corner" stretches it
    // to the corner, "hidden" moves under the cover, which hides every node below it once the rectangle starts at
    // the corner, and "above" moves over the cover.
    ASSERT_NE(MakePlane("first", 100, 100, 20, 10, 0x0000FF), nullptr);
    ASSERT_NE(MakePlane("corner", 0, 0, 10, 10, 0x00FF00), nullptr);
    ASSERT_NE(MakePlane("hidden", 700, 550, 10, 10, 0xFF0000), nullptr);
    ASSERT_NE(MakePlane("cover", 0, 0, 800, 600, 0x808080, 5), nullptr);
    ASSERT_NE(MakePlane("above", 300, 300, 10, 10, 0xFFFFFF, 6), nullptr);
    for (const char* path : {"first", "hidden", "above"}) {
        ASSERT_TRUE(SceneMove(path, 1, 1000, "@20", "@5", "0", "", "", nullptr)) << path;
    }
    ASSERT_TRUE(SceneMove("corner", 1, 1000, "@-20", "@0", "0", "", "", nullptr));
    LockAcquire(SceneLock);
    SetActionsRunning(1);
    ResetActionClocks();
    LockRelease(SceneLock);
    DirtyRect d;
    for (int frame = 0; frame < 3; ++frame) {
        host::SleepMs(50);
        LockAcquire(SceneLock);
        g_display.dirty = DirtyRect{};
        UpdateAllNodes();
        d = g_display.dirty;
        LockRelease(SceneLock);
        if (frame == 0) continue;  // the moves take their first step in the next frame
        SCOPED_TRACE(frame);
        EXPECT_EQ(d.left, 0);
        EXPECT_EQ(d.top, 0);
        EXPECT_GE(d.right, 300);  // "above"
        EXPECT_LT(d.right, 700);  // not "hidden"
        EXPECT_LT(d.bottom, 550);
    }
}

TEST_F(FrameTest, OpaqueBandCutsTheLowerNodesWithoutNarrowingTheDirtyRectangle) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0xFF0000, 0, 128), nullptr);  // an alpha image: no occluder
    SceneNode* band = MakePlane("band", 0, 0, 800, 300, 0x00FF00, 1);
    ASSERT_NE(band, nullptr);
    LockAcquire(SceneLock);
    SortDisplayList();
    WholeScreenDirty();
    int clear = -1;
    DisplayListEntry* start = DrawListFindStart(&clear);
    EXPECT_EQ(start, DisplayListFirst(CurrentDisplayList()));
    EXPECT_EQ(band->cutTop, 300);
    EXPECT_EQ(band->cutBottom, 0);
    EXPECT_EQ(clear, 1);
    EXPECT_EQ(g_display.dirty.top, 0);
    EXPECT_EQ(g_display.dirty.bottom, 600);
    LockRelease(SceneLock);
}

// Pixels of the frames the render thread presents: an opaque red background, an image of four known pixels, and an
// opaque green band created after the first frames (it must show although the background occludes everything).
TEST_F(FrameTest, FramesShowImageAndColourNodesAtExactPixels) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0xFF0000, 0), nullptr);
    // Four columns (filled surfaces have widths in multiples of 4), two rows.
    Sprite* picture = SpriteNewSurface(4, 2, 0, 255);
    ASSERT_NE(picture, nullptr);
    const uint32_t texels[8] = {0xFF102030, 0xFF405060, 0xFF111111, 0xFF222222,
                                0xFF708090, 0xFFA0B0C0, 0xFF333333, 0xFF444444};
    Surface* image = picture->image;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) image->rows[y][x] = texels[y * 4 + x];
    }
    image->kind = kSurfaceKindOpaqueSampled;
    ASSERT_EQ(SceneCreateImage("", 1, "s", "pic", picture, 5, "300", "200"), 1);

    RunFrames(100);
    EXPECT_EQ(PresentedPixel(0, 0) & kRgb, 0xFF0000u);
    EXPECT_EQ(PresentedPixel(799, 599) & kRgb, 0xFF0000u);
    EXPECT_EQ(PresentedPixel(300, 200) & kRgb, 0x102030u);
    EXPECT_EQ(PresentedPixel(301, 200) & kRgb, 0x405060u);
    EXPECT_EQ(PresentedPixel(300, 201) & kRgb, 0x708090u);
    EXPECT_EQ(PresentedPixel(301, 201) & kRgb, 0xA0B0C0u);
    EXPECT_EQ(PresentedPixel(302, 200) & kRgb, 0x111111u);
    EXPECT_EQ(PresentedPixel(310, 200) & kRgb, 0xFF0000u);
    EXPECT_EQ(PresentedPixel(300, 210) & kRgb, 0xFF0000u);

    ASSERT_NE(MakePlane("band", 0, 0, 800, 100, 0x00FF00, 1), nullptr);
    RunFrames(100);
    EXPECT_EQ(PresentedPixel(10, 10) & kRgb, 0x00FF00u);
    EXPECT_EQ(PresentedPixel(10, 99) & kRgb, 0x00FF00u);
    // The span routines draw the quad's bottom edge row too: a band of height 100 at 0 covers rows 0 to 100.
    EXPECT_EQ(PresentedPixel(10, 100) & kRgb, 0x00FF00u);
    EXPECT_EQ(PresentedPixel(10, 101) & kRgb, 0xFF0000u);
    EXPECT_EQ(PresentedPixel(301, 201) & kRgb, 0xA0B0C0u);

    // Hiding and disabling mark the area dirty: the next frames draw the background where they were.
    ASSERT_EQ(SceneHideNodes("band", 1), 0);
    ASSERT_EQ(SceneDisable("pic", 1), 1);
    RunFrames(100);
    EXPECT_EQ(PresentedPixel(10, 10) & kRgb, 0xFF0000u);
    EXPECT_EQ(PresentedPixel(300, 200) & kRgb, 0xFF0000u);

    // A scene with no node left is cleared on the screen.
    ASSERT_EQ(SceneDelete("*", 1), 1);
    RunFrames(100);
    EXPECT_EQ(PresentedPixel(10, 10) & kRgb, 0u);
    EXPECT_EQ(PresentedPixel(400, 300) & kRgb, 0u);
}

int g_updates = 0;
int CountUpdate(SceneNode*) {
    ++g_updates;
    return 0;
}

TEST_F(FrameTest, NoFrameAfterDrawSyncZeroAndNoDeadlockUnderTheLock) {
    SceneNode* node = MakePlane("n", 0, 0, 4, 4, 0xFFFFFF);
    ASSERT_NE(node, nullptr);
    LockAcquire(SceneLock);
    node->moveSlot = CountUpdate;
    LockRelease(SceneLock);
    g_updates = 0;
    EXPECT_EQ(IsRenderThreadRunning(), 0);
    DrawSync(1);
    EXPECT_EQ(IsRenderThreadRunning(), 1);
    host::SleepMs(160);
    DrawSync(0);
    EXPECT_EQ(IsRenderThreadRunning(), 0);
    int frames = g_updates;
    EXPECT_GE(frames, 5);
    host::SleepMs(200);
    EXPECT_EQ(g_updates, frames);

    // Opened and closed again by a thread that holds the scene lock: the render thread waits for the lock and then
    // finds the gate closed.
    LockAcquire(SceneLock);
    DrawSync(1);
    DrawSync(0);
    LockRelease(SceneLock);
    host::SleepMs(200);
    EXPECT_EQ(g_updates, frames);

    // A node created while the thread is parked is not active until the next DrawSync(1).
    SceneNode* late = MakePlane("late", 0, 0, 4, 4, 0xFFFFFF);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->active, 0);
    DrawSync(1);
    EXPECT_EQ(late->active, 1);
    DrawSync(0);
}

// A render thread that cannot end (here it waits for the scene lock, which the test holds through both of the stop's
// waits) stays recorded: it is reported, and a start refuses to make a second thread beside it.
TEST_F(FrameTest, RenderThreadThatDoesNotStopIsKept) {
    DrawSync(1);
    LockAcquire(SceneLock);
    host::SleepMs(50);  // the thread now waits for the lock to draw a frame
    host::Thread* thread = Scene().renderThread;
    ASSERT_NE(thread, nullptr);
    testing::internal::CaptureStderr();
    uint32_t before = host::NowMs();
    EXPECT_EQ(StopRenderThread(), 1);
    EXPECT_GE(host::NowMs() - before, 15000u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("render thread did not end"), std::string::npos) << err;
    EXPECT_EQ(Scene().renderThread, thread);
    EXPECT_EQ(ThreadIsAlive(thread, nullptr), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartRenderThread(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Scene().renderThread, thread);
    LockRelease(SceneLock);
    // Once it can end, the next stop forgets it and a start makes a new one.
    EXPECT_EQ(StopRenderThread(), 1);
    EXPECT_EQ(Scene().renderThread, nullptr);
    EXPECT_EQ(ThreadIsAlive(thread, nullptr), 0);
    ASSERT_EQ(StartRenderThread(), 1);
    ASSERT_EQ(AddLayer(1), 1);  // the start reset the scene
}

// The restart starts the render thread before it sets the run state to running: the new thread waits at the closed
// gate for its first frame instead of ending because the game is not running yet.
TEST_F(FrameTest, ARenderThreadStartedBeforeTheGameRunsWaitsForIt) {
    EXPECT_EQ(StopRenderThread(), 1);
    SetRunState(kRunStateRestart);
    ASSERT_EQ(StartRenderThread(), 1);
    host::Thread* thread = Scene().renderThread;
    host::SleepMs(100);
    EXPECT_EQ(ThreadIsAlive(thread, nullptr), 1);
    SetRunState(kRunStateRunning);
    ASSERT_EQ(AddLayer(1), 1);  // the start reset the scene
    ASSERT_NE(MakePlane("p", 0, 0, 4, 4, 0xFF0000), nullptr);
    RunFrames(100);
    EXPECT_EQ(ThreadIsAlive(thread, nullptr), 1);
    EXPECT_EQ(PresentedPixel(1, 1), 0xFFFF0000u);
}

TEST_F(FrameTest, StopTwiceStopsOnce) {
    host::Thread* thread = Scene().renderThread;
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(StopRenderThread(), 1);
    EXPECT_EQ(Scene().renderThread, nullptr);
    EXPECT_EQ(ThreadIsAlive(thread, nullptr), 0);  // ended and forgotten by the thread table
    // The second stop finds no thread: it waits for nothing, reports nothing and leaves the scene as it is.
    testing::internal::CaptureStderr();
    uint32_t before = host::NowMs();
    EXPECT_EQ(StopRenderThread(), 1);
    EXPECT_EQ(host::NowMs(), before);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Scene().renderThread, nullptr);
    EXPECT_EQ(DrawSync(1), 1);  // no thread: returns at once
    EXPECT_EQ(IsRenderThreadRunning(), 0);
}

}  // namespace

namespace {

TEST_F(FrameTest, TopVisibleAndRemovalFromTheOtherList) {
    SceneNode* a = MakePlane("a", 0, 0, 4, 4, 0);
    SceneNode* b = MakePlane("b", 0, 0, 4, 4, 0);
    LockAcquire(SceneLock);
    EXPECT_EQ(DisplayListTopVisible()->node, b);
    a->hidden = b->hidden = 1;
    EXPECT_EQ(DisplayListTopVisible(), &CurrentDisplayList()->head);
    LockRelease(SceneLock);

    // A node made while a system script runs is listed in the second list, and leaves it when deleted from the game's.
    SetRunState(kRunStateSystemScript);
    SceneNode* menu = MakePlane("menu", 0, 0, 4, 4, 0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(hv::test::ListOrder(), "menu");
    SetRunState(kRunStateRunning);
    EXPECT_EQ(hv::test::ListOrder(), "a b");
    LockAcquire(SceneLock);
    CurrentDisplayList()->drawStart = DisplayListFirst(CurrentDisplayList());
    LockRelease(SceneLock);
    EXPECT_EQ(SceneDelete("menu", 1), 1);
    EXPECT_EQ(DisplayListFirst(SystemDisplayList()), nullptr);
    EXPECT_EQ(CurrentDisplayList()->drawStart, nullptr);
}

TEST_F(FrameTest, DisusedNodeIsDeletedOnceItsAnimationHasEnded) {
    SceneNode* node = MakePlane("gone", 0, 0, 4, 4, 0);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(SceneFade("gone", 1, 500, "0", "", "", nullptr), 1);
    ASSERT_EQ(SceneRequest("gone", 1, "Disused"), 1);
    RunFrames(300);
    LockAcquire(SceneLock);
    EXPECT_EQ(Find("gone"), node);
    EXPECT_EQ(node->disused, 1);
    LockRelease(SceneLock);
    RunFrames(300);
    LockAcquire(SceneLock);
    EXPECT_EQ(Find("gone"), nullptr);
    LockRelease(SceneLock);
}

TEST_F(FrameTest, ClickWaitIconFadesInPerFrameChange) {
    Sprite* frames[3] = {SpriteNewSurface(4, 4, 0xFFFFFF, 255), SpriteNewSurface(4, 4, 0xFFFFFF, 255), nullptr};
    SpriteClip clip;
    frames[0]->clip = frames[1]->clip = &clip;
    LockAcquire(SceneLock);
    ClickWaitIcon* icon = CurrentClickWaitIcon();
    icon->x = 100;
    icon->y = 50;
    ASSERT_EQ(SetClickWaitIcon(frames), 1);
    EXPECT_EQ(icon->frameCount, 2);
    EXPECT_EQ(clip.left4, 400);
    EXPECT_EQ(frames[1]->x, 100);
    // 8192 per advance: the frame changes every eighth advance; each change adds 16 up to 255.
    int changes = 0;
    for (int i = 0; i < 8 * 20; ++i) changes += ClickWaitIconAdvance(icon);
    EXPECT_EQ(changes, 20);
    EXPECT_EQ(icon->alpha, 255);
    EXPECT_EQ(SetClickWaitIcon(frames), 1);
    EXPECT_EQ(icon->alpha, 0);
    ClickWaitIconAdvance(icon);
    EXPECT_EQ(icon->alpha, 16);
    SetClickWaitIcon(nullptr);
    EXPECT_EQ(ClickWaitIconAdvance(icon), 0);
    LockRelease(SceneLock);
    SpriteDestroy(&frames[0]);
    SpriteDestroy(&frames[1]);
}

}  // namespace

namespace {

TEST_F(FrameTest, SceneFadedOutIsClearedWhenTheWaitEnds) {
    SceneNode* node = MakePlane("p", 0, 0, 800, 600, 0x0000FF);
    ASSERT_NE(node, nullptr);
    RunFrames(50);
    EXPECT_EQ(PresentedPixel(400, 300) & kRgb, 0x0000FFu);
    DrawSync(1);
    LockAcquire(SceneLock);
    node->sprite->opacity = 0;  // as a finished fade leaves it, with nothing marked dirty
    LockRelease(SceneLock);
    host::SleepMs(50);
    DrawSync(0);
    EXPECT_EQ(PresentedPixel(400, 300) & kRgb, 0u);
}

}  // namespace
