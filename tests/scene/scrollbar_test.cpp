// Scrollbars: the track made at creation, the step routines, the drag by the mouse, the request words and the value.
#include <string>

#include "core/threads.h"
#include "host/video.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "scene/buttons.h"
#include "scene/scrollbars.h"
#include "scene_test_support.h"

using namespace hv;

namespace {

class ScrollbarTest : public hv::test::SceneTest {
  protected:
    // A scrollbar at `path` with a w x h thumb; its record, or null.
    ScrollbarRecord* Make(const char* path, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t perMille,
                          const char* style, int32_t w = 10, int32_t h = 10) {
        Sprite* thumb = SpriteNewSurface(w, h, 0xFFFFFF, 255);
        if (!thumb) return nullptr;
        if (!SceneCreateScrollbar("CreateScrollbar();", 1, "", path, thumb, 1, x1, y1, x2, y2, perMille, style)) {
            SpriteDestroy(&thumb);
            return nullptr;
        }
        LockAcquire(SceneLock);
        SceneNode* node = FindNodeByPath(LayerFirstNode(1), path);
        LockRelease(SceneLock);
        return node ? node->scrollbar : nullptr;
    }
    static SceneNode* Node(const char* path) {
        LockAcquire(SceneLock);
        SceneNode* node = FindNodeByPath(LayerFirstNode(1), path);
        LockRelease(SceneLock);
        return node;
    }
};

TEST_F(ScrollbarTest, TheTrackRunsFromTheFirstPointToBeforeTheSecond) {
    struct Case {
        int32_t x1, y1, x2, y2, perMille;
        const char* style;
        int32_t style_;
        uint32_t last, current;
        int32_t thumbX, thumbY;
    } cases[] = {
        {100, 300, 300, 300, 500, "HORIZONTAL", kScrollbarHorizontal, 199, 99, 199, 300},  // 199 x 0.5 = 99.5
        {300, 300, 100, 300, 0, "horizon", kScrollbarHorizontal, 199, 0, 300, 300},        // starts at the first point
        {50, 10, 50, 111, 1000, "VERTICAL", kScrollbarVertical, 100, 100, 50, 110},
        {40, 40, 40, 40, 700, "HORIZONTAL", kScrollbarHorizontal, 0, 0, 40, 40},     // one point
        {0, 0, 20000, 0, 1000, "HORIZONTAL", kScrollbarHorizontal, 0, 0, 0, 0},      // every point taken: index 0
        {100, 0, 200, 0, 5000, "HORIZONTAL", kScrollbarHorizontal, 99, 99, 199, 0},  // the position is cut to 1000
        {100, 0, 200, 0, -20, nullptr, kScrollbarVertical, 99, 0, 100, 0},
    };
    for (const Case& c : cases) {
        ScrollbarRecord* r = Make("sb", c.x1, c.y1, c.x2, c.y2, c.perMille, c.style);
        ASSERT_NE(r, nullptr);
        const std::string what = std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.perMille);
        EXPECT_EQ(r->style, c.style_) << what;
        EXPECT_EQ(r->lastIndex, c.last) << what;
        EXPECT_EQ(r->currentIndex, c.current) << what;
        EXPECT_EQ(r->thumb->x, c.thumbX) << what;
        EXPECT_EQ(r->thumb->y, c.thumbY) << what;
        EXPECT_EQ(r->active, 0) << what;
        EXPECT_EQ(r->dragAnchorX, kScrollbarFreePoint);
        if (c.x2 - c.x1 < kScrollbarTrackPoints) {
            EXPECT_EQ(r->track[c.last + 1].x, kScrollbarFreePoint) << what;
        }
    }
}

TEST_F(ScrollbarTest, StepsMoveTheThumbWithinTheTrack) {
    // Points x = 100 .. 200: the last index is 100, the thumb stands at x = 100 + index.
    ScrollbarRecord* r = Make("sb", 100, 50, 201, 50, 0, "HORIZONTAL");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->lastIndex, 100u);
    struct Case {
        const char* name;
        ScrollbarStep step;
        int32_t active;
        uint32_t from;
        int result;
        uint32_t to;
    } cases[] = {
        {"inactive", ScrollbarStepUp, 0, 10, 0, 10},
        {"inactive page", ScrollbarPageDown, 0, 10, 0, 10},
        {"back", ScrollbarStepDown, 1, 10, 1, 9},
        {"back at 0", ScrollbarStepDown, 1, 0, 0, 0},
        {"forward", ScrollbarStepUp, 1, 10, 1, 11},
        {"forward at the end", ScrollbarStepUp, 1, 100, 0, 100},
        {"page forward", ScrollbarPageUp, 1, 10, 1, 15},
        {"page forward near the end", ScrollbarPageUp, 1, 95, 1, 100},
        {"page back near the start", ScrollbarPageDown, 1, 3, 1, 0},
        {"page back", ScrollbarPageDown, 1, 50, 1, 44},  // 50 - 5.0000000745
        {"to the end", ScrollbarToEnd, 1, 40, 1, 100},
        {"to the end at the end", ScrollbarToEnd, 1, 100, 0, 100},
        {"to the start", ScrollbarToStart, 1, 40, 1, 0},
        {"to the start at 0", ScrollbarToStart, 1, 0, 0, 0},
    };
    LockAcquire(SceneLock);
    for (const Case& c : cases) {
        ScrollbarMoveTo(r, c.from);
        r->active = c.active;
        EXPECT_EQ(c.step(r), c.result) << c.name;
        EXPECT_EQ(r->currentIndex, c.to) << c.name;
        EXPECT_EQ(r->thumb->x, static_cast<int32_t>(100 + c.to)) << c.name;
        EXPECT_EQ(r->thumb->y, 50) << c.name;
    }
    LockRelease(SceneLock);
}

TEST_F(ScrollbarTest, AMoveRedrawsWhereTheThumbWasAndWhereItIs) {
    ScrollbarRecord* r = Make("sb", 100, 50, 301, 50, 0, "HORIZONTAL");
    ASSERT_NE(r, nullptr);
    LockAcquire(SceneLock);
    g_display.dirty = DirtyRect{};
    EXPECT_EQ(ScrollbarMoveTo(r, 150), 1);
    const DirtyRect d = g_display.dirty;
    EXPECT_EQ(ScrollbarMoveTo(r, 150), 0);  // no move: nothing more to redraw
    LockRelease(SceneLock);
    EXPECT_LE(d.left, 100);
    EXPECT_GE(d.right, 260);
    EXPECT_LE(d.top, 50);
    EXPECT_GE(d.bottom, 60);
}

TEST_F(ScrollbarTest, RequestWordsActivateAndStep) {
    ASSERT_NE(Make("sb", 100, 50, 201, 50, 0, "HORIZONTAL"), nullptr);
    SceneNode* node = Node("sb");
    struct Case {
        const char* word;
        int result;
        uint32_t index;
    } cases[] = {
        {"Increment", 1, 1}, {"Next", 1, 6},        {"Increment", 1, 7}, {"Prev", 1, 1},   {"Decrement extra", 1, 0},
        {"Decrement", 0, 0}, {"Incremental", 0, 0}, {"Lock", 1, 0},      {"UnLock", 1, 0},
    };
    LockAcquire(SceneLock);
    for (const Case& c : cases) {
        EXPECT_EQ(node->requestSlot(node, c.word), c.result) << c.word;
        EXPECT_EQ(node->scrollbar->currentIndex, c.index) << c.word;
    }
    EXPECT_EQ(node->scrollbar->active, 1);
    ScrollbarMoveTo(node->scrollbar, 100);
    EXPECT_EQ(node->requestSlot(node, "Increment"), 0);  // at the last index the thumb stays
    EXPECT_EQ(node->scrollbar->thumb->x, 200);
    LockRelease(SceneLock);
    // The image words reach the thumb; an image node does not know the scrollbar words.
    SceneNode* image = hv::test::MakePlane("img", 0, 0, 4, 4, 0xFF0000);
    ASSERT_NE(image, nullptr);
    LockAcquire(SceneLock);
    EXPECT_EQ(node->requestSlot(node, "AddRender"), 1);
    EXPECT_EQ(node->sprite->drawMode, kDrawModeAdd);
    EXPECT_EQ(image->requestSlot(image, "Increment"), 0);
    LockRelease(SceneLock);
}

TEST_F(ScrollbarTest, DragFollowsTheMouseAndTrackClicksPageTowardsIt) {
    // Points x = 100 .. 200 (last 100), a 12 x 10 thumb at y 50: a drag maps x over 100 .. 212 (the track and the
    // thumb's width, 113 pixels) to the index.
    ScrollbarRecord* r = Make("sb", 100, 50, 201, 50, 0, "HORIZONTAL", 12, 10);
    ASSERT_NE(r, nullptr);
    struct Step {
        int32_t x, y, pressed;
        int result;
        uint32_t index;
        int32_t dragging;
    } steps[] = {
        {160, 70, 1, 0, 0, 0},    // below the thumb's rows: nothing
        {160, 55, 1, 1, 5, 0},    // right of the thumb: a page forward; the thumb (105..116) is still left of it
        {160, 55, 1, 1, 10, 0},   // held: paging goes on
        {113, 55, 1, 1, 11, 1},   // on the thumb (110..121): the drag starts, 13 / 113 x 100 = 11.5
        {155, 55, 1, 1, 48, 1},   // 55 / 113 x 100 = 48.7
        {40, 90, 1, 1, 0, 1},     // beyond the start, anywhere across: index 0
        {213, 55, 1, 1, 100, 1},  // the end plus the thumb's width: the last index
        {212, 55, 1, 1, 99, 1},   // 112 / 113 x 100 = 99.1
        {212, 55, 1, 0, 99, 1},   // held still: nothing to report
        {212, 55, 0, 0, 99, 0},   // released
        {120, 55, 1, 1, 93, 0},   // left of the thumb (199..210): a page back to 93.99, still right of the mouse
        {300, 55, 1, 0, 93, 0},   // beyond the track's end plus the thumb: nothing
    };
    for (const Step& s : steps) {
        host::detail::SetCachedMouse(s.x, s.y);
        LockAcquire(SceneLock);
        const int result = r->drag(r, s.pressed);
        LockRelease(SceneLock);
        const std::string what = std::to_string(s.x) + "," + std::to_string(s.y) + " " + std::to_string(s.pressed);
        EXPECT_EQ(result, s.result) << what;
        EXPECT_EQ(r->currentIndex, s.index) << what;
        EXPECT_EQ(r->dragging, s.dragging) << what;
        EXPECT_EQ(r->thumb->x, static_cast<int32_t>(100 + s.index)) << what;
    }
    EXPECT_EQ(r->active, 1);  // the track click activated it
}

TEST_F(ScrollbarTest, AClickBesideTheThumbThatPagesOntoTheMouseStartsADrag) {
    // Vertical: points y = 0 .. 399 (last 399); a page is 19.95, cut to 19 from 0.
    ScrollbarRecord* r = Make("sb", 20, 0, 20, 400, 0, "VERTICAL", 12, 30);
    ASSERT_NE(r, nullptr);
    host::detail::SetCachedMouse(25, 40);  // below the thumb (0..29); the page puts it at 19..48, over the mouse
    LockAcquire(SceneLock);
    EXPECT_EQ(r->drag(r, 1), 0);
    EXPECT_EQ(r->currentIndex, 19u);
    EXPECT_EQ(r->dragging, 1);
    host::detail::SetCachedMouse(25, 100);  // 100 / 430 x 399 = 92.8
    EXPECT_EQ(r->drag(r, 1), 1);
    EXPECT_EQ(r->currentIndex, 92u);
    EXPECT_EQ(r->thumb->y, 92);
    LockRelease(SceneLock);
}

TEST_F(ScrollbarTest, TheValueIsTheIndexOverTheLastIndex) {
    ScrollbarRecord* r = Make("sb", 0, 0, 21, 0, 250, "HORIZONTAL");  // last 20, index 5
    ASSERT_NE(r, nullptr);
    ASSERT_NE(Make("one", 5, 5, 5, 5, 0, "HORIZONTAL"), nullptr);
    ASSERT_NE(hv::test::MakePlane("img", 0, 0, 4, 4, 0xFF0000), nullptr);
    EXPECT_DOUBLE_EQ(QueryScrollbarValue("sb"), 0.25);
    EXPECT_DOUBLE_EQ(QueryScrollbarValue("one"), 0.0);  // a one-point track
    EXPECT_DOUBLE_EQ(QueryScrollbarValue("img"), 0.0);
    EXPECT_DOUBLE_EQ(QueryScrollbarValue("none"), 0.0);
}

TEST_F(ScrollbarTest, BindingToANodeThatIsNoBacklogViewChangesNothing) {
    ScrollbarRecord* r = Make("sb", 0, 0, 21, 0, 0, "HORIZONTAL");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(hv::test::MakePlane("img", 0, 0, 4, 4, 0xFF0000), nullptr);
    EXPECT_EQ(SceneSetScrollbar("sb", 1, "img"), 1);
    EXPECT_EQ(r->active, 0);
    EXPECT_EQ(r->stepForward, ScrollbarStepUp);
    EXPECT_EQ(r->drag, ScrollbarDrag);
}

TEST_F(ScrollbarTest, ARefusedCreationLeavesTheThumbToTheCaller) {
    ASSERT_NE(Make("sb", 0, 0, 21, 0, 0, "HORIZONTAL"), nullptr);
    LockAcquire(SceneLock);
    Node("sb")->locked = 1;
    LockRelease(SceneLock);
    Sprite* thumb = SpriteNewSurface(4, 4, 0, 255);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(SceneCreateScrollbar("s", 1, "", "sb", thumb, 0, 0, 0, 10, 0, 0, "HORIZONTAL"), 0);
    EXPECT_EQ(thumb->owner, nullptr);
    SpriteDestroy(&thumb);
    LockAcquire(SceneLock);
    Node("sb")->locked = 0;
    LockRelease(SceneLock);
}

}  // namespace

namespace {

TEST_F(ScrollbarTest, ButtonInputReachesTheRecordOnlyWhenItIsActive) {
    ASSERT_NE(Make("sb", 100, 50, 201, 50, 0, "HORIZONTAL"), nullptr);
    SceneNode* node = Node("sb");
    LockAcquire(SceneLock);
    EXPECT_EQ(ScrollbarStepInput(node, 1), -1);  // not active yet
    EXPECT_EQ(node->scrollbar->currentIndex, 0u);
    node->scrollbar->active = 1;
    EXPECT_EQ(ScrollbarStepInput(node, -1), 0);  // asks only
    EXPECT_EQ(ScrollbarStepInput(node, 3), 1);
    EXPECT_EQ(node->scrollbar->currentIndex, 5u);
    EXPECT_EQ(ScrollbarStepInput(node, 4), 1);
    EXPECT_EQ(node->scrollbar->currentIndex, 100u);
    EXPECT_EQ(ScrollbarStepInput(node, 1), 0);  // at the end
    EXPECT_EQ(ScrollbarDragInput(node, 0), 0);
    LockRelease(SceneLock);
    SceneNode* image = hv::test::MakePlane("img", 0, 0, 4, 4, 0xFF0000);
    LockAcquire(SceneLock);
    EXPECT_EQ(ScrollbarStepInput(image, 1), -1);
    EXPECT_EQ(ScrollbarDragInput(image, 1), 0);
    LockRelease(SceneLock);
}

}  // namespace

namespace {

// A page of a short track (10 x 0.05 < 1) leaves the thumb where it is: the click reports nothing, so a choice loop
// that holds the button waits for the next input instead of turning round at once.
TEST_F(ScrollbarTest, ATrackClickThatMovesNothingReportsNothing) {
    ScrollbarRecord* r = Make("sb", 100, 50, 111, 50, 0, "HORIZONTAL", 4, 4);  // points 100 .. 110, last 10
    ASSERT_NE(r, nullptr);
    host::detail::SetCachedMouse(112, 52);
    LockAcquire(SceneLock);
    EXPECT_EQ(r->drag(r, 1), 0);
    EXPECT_EQ(r->currentIndex, 0u);
    EXPECT_EQ(r->active, 1);
    EXPECT_EQ(r->dragging, 0);
    LockRelease(SceneLock);
}

}  // namespace
