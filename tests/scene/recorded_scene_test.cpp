// A busy scene on the virtual clock: a few hundred planes and gradient images moving, fading, turning and zooming
// over and under opaque planes that cover the screen or bands of it, some of them fading in and out themselves. The
// presented frames hash to the values recorded when the frame loop was first checked by hand, on every vector level,
// so a change to the update, the dirty rectangle, the occlusion pass or the draw that moves one pixel fails here.
#include <string>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/display.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/frame_bands.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;

namespace {

class RecordedSceneTest : public hv::test::SceneTest {
  protected:
    void TearDown() override {
        RenderSetSimdLevel(2);
        SetFrameBands(0);
        SceneTest::TearDown();
    }
};

// An image node over a 48 x 40 gradient with graded alpha, the sprite owning its image.
bool MakeGradient(const std::string& path, int32_t x, int32_t y, int z) {
    Surface* image = SurfaceNew();
    if (!image || !SurfaceAllocPixels(image, 48, 40) || !SurfaceBuildRows(image)) return false;
    image->kind = kSurfaceKindPng;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 48; ++c) {
            const uint32_t a = static_cast<uint32_t>((c * 11 + r * 7) % 300);
            image->rows[r][c] = (a > 255 ? 255 : a) << 24 | static_cast<uint32_t>(c * 5) << 16 |
                                static_cast<uint32_t>(r * 6) << 8 | static_cast<uint32_t>((c ^ r) * 4 & 255);
        }
    Sprite* sprite = SpriteFromSurface(image);
    if (!sprite) return false;
    sprite->ownsImage = 1;
    std::string xs = std::to_string(x), ys = std::to_string(y);
    if (SceneCreateImage("", 1, "scope", path.c_str(), sprite, z, xs.c_str(), ys.c_str())) return true;
    SpriteDestroy(&sprite);
    return false;
}

std::string N(int v) { return std::to_string(v); }

uint64_t RunScene() {
    constexpr int kNodes = 240;
    for (int i = 0; i < kNodes; ++i) {
        const std::string path = "n" + N(i);
        const int x = (i * 37) % 760 - 20, y = (i * 53) % 560 - 20, z = i % 7;
        const bool made = i % 4 == 0
                              ? MakeGradient(path, x, y, z)
                              : MakePlane(path.c_str(), x, y, 17 + i % 50, 9 + i % 41, 0x10305u * (i + 1) & 0xFFFFFF, z,
                                          i % 3 ? 255 : 100 + i % 100) != nullptr;
        EXPECT_TRUE(made) << i;
        const int ms = 300 + (i * 97) % 1500;
        SceneMove(path.c_str(), 1, ms, N((i * 41 + 300) % 820 - 10).c_str(), N((i * 29 + 200) % 620 - 10).c_str(), "0",
                  "", "", nullptr);
        if (i % 5) SceneFade(path.c_str(), 1, ms + 200, N(i % 2 ? 0 : 1000).c_str(), "", "", nullptr);
        if (i % 3) SceneRotate(path.c_str(), 1, ms, "0", "0", N((i * 13) % 400 - 100).c_str(), "", "", nullptr);
        if (i % 2)
            SceneZoom(path.c_str(), 1, ms, N(300 + i * 7 % 1800).c_str(), N(400 + i * 11 % 1500).c_str(), "", "",
                      nullptr);
    }
    // Occluders: a full screen plane that fades in and out on top, bands across the whole width, and one that covers
    // the screen below everything else.
    EXPECT_NE(MakePlane("cover", 0, 0, 800, 600, 0x203040, 6), nullptr);
    SceneFade("cover", 1, 0, "0", "", "", nullptr);
    SceneFade("cover", 1, 400, "1000", "", "", nullptr);
    EXPECT_NE(MakePlane("band", 0, 100, 800, 120, 0x804020, 3), nullptr);
    EXPECT_NE(MakePlane("low", -10, 450, 820, 160, 0x408020, 5), nullptr);
    EXPECT_NE(MakePlane("ground", 0, 0, 800, 600, 0x102010, 0), nullptr);
    SceneMove("band", 1, 900, "0", "300", "0", "", "", nullptr);
    LockAcquire(SceneLock);
    SetActionsRunning(1);
    ResetActionClocks();
    LockRelease(SceneLock);

    uint64_t hash = 0;
    std::basic_string<uint32_t> pixels;
    for (int frame = 0; frame < 130; ++frame) {
        if (frame == 40) SceneFade("cover", 1, 500, "0", "", "", nullptr);
        if (frame == 70) SceneRotate("band", 1, 300, "0", "0", "30", "", "", nullptr);
        if (frame == 90) SceneFade("band", 1, 300, "400", "", "", nullptr);
        host::SleepMs(16);
        LockAcquire(SceneLock);
        if (frame == 40 || frame == 70 || frame == 90) SetActionsRunning(1);
        UpdateAllNodes();
        DrawFrame();
        LockRelease(SceneLock);
        if (frame % 5 != 4) continue;
        host::PresentPendingFrame();
        int w = 0, h = 0;
        EXPECT_TRUE(host::LastPresentedFrame(&pixels, &w, &h));
        uint64_t f = 1469598103934665603ull;
        for (uint32_t p : pixels) f = (f ^ p) * 1099511628211ull;
        hash = hash * 31 + f;
    }
    return hash;
}

constexpr uint64_t kRecorded = 16812544207045704106ull;

TEST_F(RecordedSceneTest, AnimatedSceneOverOccludersPresentsTheRecordedFramesWithThePlainLoops) {
    RenderSetSimdLevel(0);
    EXPECT_EQ(RunScene(), kRecorded);
}

TEST_F(RecordedSceneTest, AnimatedSceneOverOccludersPresentsTheRecordedFramesWithSse2) {
    RenderSetSimdLevel(1);
    EXPECT_EQ(RunScene(), kRecorded);
}

TEST_F(RecordedSceneTest, AnimatedSceneOverOccludersPresentsTheRecordedFramesWithAvx2) {
    RenderSetSimdLevel(2);
    EXPECT_EQ(RunScene(), kRecorded);
}

// The same frames from one thread and from three bands of rows (600 rows do not split evenly by the cuts of the
// occluding bands, nor the dirty rectangles by three).
TEST_F(RecordedSceneTest, AnimatedSceneOverOccludersPresentsTheRecordedFramesOnOneThread) {
    SetFrameBands(1);
    EXPECT_EQ(RunScene(), kRecorded);
}

TEST_F(RecordedSceneTest, AnimatedSceneOverOccludersPresentsTheRecordedFramesInThreeBands) {
    SetFrameBands(3);
    EXPECT_EQ(RunScene(), kRecorded);
}

// Pictures sliding slowly (one upright, one turned and zoomed) over still pictures with graded alpha: every frame
// after the first redraws only the dirty areas, which cut the still pictures at odd and even columns, and the frame
// they build is the frame a whole redraw of the scene at that moment presents.
TEST_F(RecordedSceneTest, FramesOfPartialRedrawsEqualTheWholeRedraw) {
    ASSERT_NE(MakePlane("ground", 0, 0, 800, 600, 0x305070, 0), nullptr);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(MakeGradient("still" + N(i), 90 + 13 * i, 40 + 7 * i, 1));
        ASSERT_TRUE(MakeGradient("under" + N(i), 391 + 11 * i, 290 + 9 * i, 1));
    }
    ASSERT_TRUE(MakeGradient("slide", 101, 60, 2));
    ASSERT_TRUE(MakeGradient("turn", 400, 300, 2));
    SceneMove("slide", 1, 3000, "150", "71", "0", "", "", nullptr);
    SceneMove("turn", 1, 3000, "433", "310", "0", "", "", nullptr);
    SceneRotate("turn", 1, 3000, "0", "0", "40", "", "", nullptr);
    SceneZoom("turn", 1, 3000, "1300", "1300", "", "", nullptr);
    LockAcquire(SceneLock);
    SetActionsRunning(1);
    ResetActionClocks();
    LockRelease(SceneLock);
    const auto presented = [] {
        host::PresentPendingFrame();
        std::basic_string<uint32_t> pixels;
        int w = 0, h = 0;
        EXPECT_TRUE(host::LastPresentedFrame(&pixels, &w, &h));
        return pixels;
    };
    for (int frame = 0; frame < 60; ++frame) {
        host::SleepMs(16);
        LockAcquire(SceneLock);
        UpdateAllNodes();
        DrawFrame();
        LockRelease(SceneLock);
        if (frame % 20 != 19) continue;
        const std::basic_string<uint32_t> partial = presented();
        LockAcquire(SceneLock);
        DirtyRectAddScreen();
        DrawFrame();
        LockRelease(SceneLock);
        const std::basic_string<uint32_t> whole = presented();
        ASSERT_EQ(partial.size(), whole.size());
        int off = 0;
        for (size_t i = 0; i < whole.size(); ++i) off += (partial[i] & 0xFFFFFF) != (whole[i] & 0xFFFFFF);
        EXPECT_EQ(off, 0) << "frame " << frame;
    }
}

}  // namespace
