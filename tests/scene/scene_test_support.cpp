/*
 * Runs scene tests against a headless engine that is started once for the whole test program, with
 * the script block functions linked into the scene. Around each test the fixture starts the render
 * thread and adds layer 1, then stops the thread and removes the layers again. The helpers build
 * planes through the ordinary creation command and read back the display order or a presented
 * pixel.
 */
#include "scene_test_support.h"

#include <cstdlib>
#include <string>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/sprite.h"
#include "scene/scene_links.h"
#include "script/context.h"
#include "support/headless_engine.h"

namespace hv::test {

namespace {

class HostEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(hv::test::StartHeadlessEngine());
        // The script blocks that process nodes are handed, as the wiring links them in the program.
        saved_ = hv::g_sceneLinks;
        hv::g_sceneLinks.blockEvent = hv::BlockEvent;
        hv::g_sceneLinks.processBlockResume = hv::ProcessBlockResume;
        hv::g_sceneLinks.processBlockStop = hv::ProcessBlockStop;
        hv::g_sceneLinks.processBlockThreadEnded = hv::ProcessBlockThreadEnded;
        hv::g_sceneLinks.blockRunsWithoutDrawSync = hv::BlockRunsWithoutDrawSync;
        hv::g_sceneLinks.blockState = [](const hv::ScriptBlock* block) { return hv::BlockGetState(block); };
        hv::g_sceneLinks.setBlockState = hv::BlockSetState;
        hv::g_sceneLinks.blockPastReadMark = hv::BlockPastReadMark;
        hv::g_sceneLinks.blockInWhileLoop = hv::BlockInWhileLoop;
    }
    // The cursor watcher, which lives with the input events, ends before the host's records go with the statics.
    void TearDown() override {
        hv::InputEventsTerm();
        hv::g_sceneLinks = saved_;
    }

  private:
    hv::SceneLinks saved_{};
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so it must not be deleted here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace

void SceneTest::SetUp() {
    hv::SetRunState(hv::kRunStateRunning);
    ASSERT_EQ(hv::StartRenderThread(), 1);
    ASSERT_EQ(hv::AddLayer(1), 1);
    hv::LockAcquire(hv::SceneLock);
    // Drops any dirty area an earlier test left, so that it does not widen this test's first
    // redraw.
    hv::g_display.dirty = hv::DirtyRect{};
    hv::LockRelease(hv::SceneLock);
}

// The render thread is stopped before the layers are removed, so it cannot be drawing nodes that
// are going away. Layer 2 is removed too, for tests that added it.
void SceneTest::TearDown() {
    hv::DrawSync(0);
    hv::StopRenderThread();
    hv::RemoveLayer(1);
    hv::RemoveLayer(2);
    hv::SetRunState(hv::kRunStateRunning);
}

// Returns null if the sprite or the node cannot be made. The sprite is destroyed here only when
// creation fails; afterwards it belongs with the node. The position travels as text, -7 as "-7",
// and so is parsed like a script's.
hv::SceneNode* MakePlane(const char* path, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb, int z, int alpha,
                         int32_t layer) {
    hv::Sprite* sprite = hv::SpriteNewSurface(w, h, rgb, alpha);
    if (!sprite) return nullptr;
    std::string xs = std::to_string(x), ys = std::to_string(y);
    if (!hv::SceneCreateImage("CreateColor();", layer, "scope", path, sprite, z, xs.c_str(), ys.c_str())) {
        hv::SpriteDestroy(&sprite);
        return nullptr;
    }
    hv::LockAcquire(hv::SceneLock);
    hv::SceneNode* node = hv::FindNodeByPath(hv::LayerFirstNode(layer), path);
    hv::LockRelease(hv::SceneLock);
    return node;
}

// Takes no lock itself, so the list must not change during the walk. An empty list gives an empty
// string.
std::string ListOrder() {
    std::string out;
    for (hv::DisplayListEntry* e = hv::DisplayListFirst(hv::CurrentDisplayList()); e; e = e->next) {
        if (!out.empty()) out += ' ';
        out += e->node->name;
    }
    return out;
}

// Presents the pending frame first, so the newest drawing is read. Rows follow each other without
// gaps: at width 800, pixel (3, 2) is entry 1603. Without a frame, or beyond its right or lower
// edge, the result is 0xDEADBEEF; x and y must not be negative.
uint32_t PresentedPixel(int x, int y) {
    host::PresentPendingFrame();
    std::basic_string<uint32_t> pixels;
    int w = 0, h = 0;
    if (!host::LastPresentedFrame(&pixels, &w, &h) || x >= w || y >= h) return 0xDEADBEEF;
    return pixels[static_cast<size_t>(y) * w + x];
}

}  // namespace hv::test
