// Text nodes in the scene: creation, request words, and frames whose pixels show the typed text inside its box.
#include <cstdlib>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"
#include "text/text_node.h"
#include "text/typewriter.h"
#include "text_fixture.h"

using namespace hv;

namespace {

// Each test runs with the render thread live and layer 1 in the scene, so the test bodies hold
// SceneLock whenever they read or change a node. A failed assertion in SetUp skips the test body,
// but TearDown still runs.
class TextNodeTest : public hv::test::TextTest {
  protected:
    void SetUp() override {
        hv::test::TextTest::SetUp();
        ASSERT_EQ(StartRenderThread(), 1);
        ASSERT_EQ(AddLayer(1), 1);
    }
    void TearDown() override {
        // The thread is stopped before layer 1 goes, so no frame can be walking the layer while it
        // is removed.
        DrawSync(0);
        StopRenderThread();
        RemoveLayer(1);
        hv::test::TextTest::TearDown();
    }
    // A message node at (x, y) of w x h; the node or null.
    SceneNode* MakeText(const char* path, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, int z = 0) {
        // The layout and the sprite belong to this helper until SceneCreateText succeeds, so each
        // failure path frees what exists by then. After success the node holds both and nothing is
        // freed here.
        Sprite* sprite = SpriteNewSurface(w, h, 0, 0);
        TextLayout* layout = TextLayoutCreate(text, sprite);
        if (!layout) {
            SpriteDestroy(&sprite);
            return nullptr;
        }
        std::string xs = std::to_string(x), ys = std::to_string(y);
        if (!SceneCreateText("CreateText();", 1, "scope", path, layout, sprite, z, xs.c_str(), ys.c_str())) {
            TextLayoutDestroy(&layout);
            SpriteDestroy(&sprite);
            return nullptr;
        }
        LockAcquire(SceneLock);
        // Only the lookup is covered by the lock; callers take it again before they use the
        // returned node.
        SceneNode* node = FindNodeByPath(LayerFirstNode(1), path);
        LockRelease(SceneLock);
        return node;
    }
};

TEST_F(TextNodeTest, CreationAttachesTheWindowAndRequestWordsReachIt) {
    SceneNode* node = MakeText("msg", "abc", 10, 20, 200, 60, -1);
    ASSERT_NE(node, nullptr);
    LockAcquire(SceneLock);
    EXPECT_EQ(node->textSlot, NodeTextUpdate);
    EXPECT_EQ(node->textWindow->owner, node);
    EXPECT_EQ(node->sprite->owner, node);
    EXPECT_EQ(node->zOrder, node->parent->zOrder);  // a negative z takes the parent's
    EXPECT_EQ(node->sprite->x, 10);
    EXPECT_EQ(node->sprite->y, 20);
    TextLayout* l = node->textWindow;
    // A request returns 1 when its word is known and 0 when it is not. Text after a space is
    // tolerated, as with NoIcon below, but PushTexts is refused because the word itself has to
    // match whole.
    EXPECT_EQ(node->requestSlot(node, "NoLog"), 1);
    EXPECT_EQ(l->logFlag, 0);
    EXPECT_EQ(node->requestSlot(node, "NoIcon with more text"), 1);
    EXPECT_EQ(l->iconFlag, 0);
    EXPECT_EQ(node->requestSlot(node, "PushText"), 1);
    EXPECT_EQ(l->atOnce, 1);
    EXPECT_EQ(node->requestSlot(node, "PushTexts"), 0);
    EXPECT_EQ(node->requestSlot(node, "Smoothing"), 1);
    EXPECT_NE(node->sprite->drawMode & 0x1000, 0u);
    EXPECT_EQ(node->requestSlot(node, "UnSmoothing"), 1);
    EXPECT_EQ(node->sprite->drawMode & 0x1000, 0u);
    EXPECT_EQ(node->requestSlot(node, "Erase"), 1);
    EXPECT_EQ(node->textSlot, NodeStateErase);
    // Moves the clock on while the erase state is in the slot, so the stepTime check after Enter
    // passes only if Enter restarts the window's clock.
    host::SleepMs(50);
    EXPECT_EQ(node->requestSlot(node, "Enter"), 1);
    EXPECT_EQ(node->textSlot, NodeTextUpdate);
    EXPECT_EQ(l->stepTime, host::NowMs());
    // The end of a pause restarts the window's clock with the other action clocks.
    LockRelease(SceneLock);
    // The lock is free during this sleep, then held across the reset and the comparison so that no
    // frame comes between them.
    host::SleepMs(300);
    LockAcquire(SceneLock);
    ResetActionClocks();
    EXPECT_EQ(l->stepTime, host::NowMs());
    LockRelease(SceneLock);
}

TEST_F(TextNodeTest, FramesShowTheTypedTextInsideItsBoxOnly) {
    SetDefaultFont(kDefaultFontFace, 24, 0xFFFFFF, 0, 400, 0);
    // Four double-byte characters stand before the click wait and one after it, so the typewriter
    // must stop with current at 4.
    SceneNode* node = MakeText("msg", "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8<K>\x82\xA0", 100, 400, 300, 80);
    ASSERT_NE(node, nullptr);
    DrawSync(1);
    // Four glyphs at the fixture's interval of 30 ms take 120 ms before any speed scaling, so one
    // second is ample.
    host::SleepMs(1000);
    DrawSync(0);
    LockAcquire(SceneLock);
    EXPECT_EQ(node->textWindow->current, 4);  // waiting at the click
    EXPECT_EQ(node->textSlot, NodeTextUpdate);
    LockRelease(SceneLock);
    // The newest frame may still be waiting to be shown, and the pixels read below come from the
    // last presented one.
    host::PresentPendingFrame();
    std::basic_string<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(host::LastPresentedFrame(&pixels, &w, &h));
    ASSERT_EQ(w, 800);
    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The mask drops the top byte, so only colour counts and black is unlit. The box
            // covers x 100 to 399 and y 400 to 479; whatever is drawn beyond it, even one pixel,
            // fails the outside check.
            bool lit = (pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF) != 0;
            bool inBox = x >= 100 && x < 400 && y >= 400 && y < 480;
            (inBox ? inside : outside) += lit ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

}  // namespace
