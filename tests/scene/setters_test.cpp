// Node setters by table: chip, anchor, shade and tone, image, composite; their refusals and who owns what after them.
#include <string>

#include "core/threads.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/scrollbars.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;

namespace {

// Find and Run each take SceneLock for one call and release it, so the tests call them without
// holding it and lock only around their own writes to a node's fields.
class SettersTest : public hv::test::SceneTest {
  protected:
    // The search starts at the first node of layer 1. The pointer is handed out after the lock is
    // released, so it holds only while that node lives; after a delete the tests look nodes up
    // again.
    static SceneNode* Find(const char* path) {
        LockAcquire(SceneLock);
        SceneNode* node = FindNodeByPath(LayerFirstNode(1), path);
        LockRelease(SceneLock);
        return node;
    }
    // A node holding `image` (as LoadImage makes one) and an image node drawing it through a shared sprite.
    static SceneNode* Holder(const char* path, Surface* image) {
        // On success the node becomes the owner of `image`. On refusal nothing is freed here.
        return SceneLoadImage("LoadColor();", 1, "", path, image) ? Find(path) : nullptr;
    }
    static SceneNode* Sharer(const char* path, Surface* image, const char* x = "0") {
        // The sprite draws the given surface itself, not a copy, and this is what lets the tests
        // have several nodes on one image. If creation is refused, the sprite still belongs to
        // this helper and is destroyed before null is returned.
        Sprite* sprite = SpriteFromSurface(image);
        if (!SceneCreateImage("CreateTexture();", 1, "", path, sprite, 1, x, "0")) {
            SpriteDestroy(&sprite);
            return nullptr;
        }
        return Find(path);
    }
    static int Run(RequestRoutine routine, SceneNode* node, MatchRequest* r) {
        LockAcquire(SceneLock);
        const int result = routine(node, r);
        LockRelease(SceneLock);
        return result;
    }
};

// ApplyChip returns 1 for a refused rectangle too, as long as the node has a sprite, so a refusal
// shows only in geometry that did not change.
TEST_F(SettersTest, ChipCutsARectangleInsideTheImageOnly) {
    SceneNode* node = MakePlane("n", 100, 100, 20, 12, 0xFF0000);
    ASSERT_NE(node, nullptr);
    // Limits are those of the whole 20 x 12 image, not of the chip cut before: 10 + 10 = 20 and 6
    // + 6 = 12 still fit after the first case. 11 + 10 = 21 and 7 + 6 = 13 do not. Text that is
    // not wholly a number, empty or null is refused, while a leading plus sign is accepted.
    struct Case {
        const char *a, *b, *c, *d;
        bool applied;
    } cases[] = {
        {"2", "1", "10", "6", true},    {"10", "6", "10", "6", true},  // ends exactly at the right and bottom edges
        {"10px", "0", "4", "4", false}, {"0", "", "4", "4", false},   {"0", "0", "4", nullptr, false},
        {"11", "0", "10", "6", false},  {"0", "7", "4", "6", false},  {"-1", "0", "4", "4", false},
        {"0", "0", "0", "4", false},    {"0", "0", "4", "-4", false}, {"0", "0", "70000", "4", false},
        {"+0", "0", "5", "3", true},
    };
    for (const Case& c : cases) {
        // Copied by value because the cases share one node: a refused case must leave what the
        // last applied case set, not the full image.
        const SpriteGeometry before = *node->sprite->geometry;
        MatchRequest r{};
        r.chipLeft = c.a, r.chipTop = c.b, r.chipWidth = c.c, r.chipHeight = c.d;
        // Adding a null pointer to a std::string is undefined, so the one column that may be null
        // is replaced by a word.
        const std::string what = std::string(c.a) + " " + c.b + " " + c.c + " " + (c.d ? c.d : "null");
        EXPECT_EQ(Run(ApplyChip, node, &r), 1) << what;
        const SpriteGeometry& g = *node->sprite->geometry;
        if (!c.applied) {
            EXPECT_EQ(g.texU[1], before.texU[1]) << what;
            EXPECT_EQ(g.width, before.width) << what;
            continue;
        }
        const int a = std::atoi(c.a), b = std::atoi(c.b), w = std::atoi(c.c), h = std::atoi(c.d);
        EXPECT_EQ(g.width, w) << what;
        EXPECT_EQ(g.texU[0], a) << what;
        EXPECT_EQ(g.texV[0], b) << what;
        // Texture coordinates are inclusive: a chip at 2, 1 of 10 x 6 covers columns 2 to 11 and
        // rows 1 to 6.
        EXPECT_EQ(g.texU[2], a + w - 1) << what;
        EXPECT_EQ(g.texV[2], b + h - 1) << what;
        // Corners are measured from the chip's middle, and odd sizes round down: 5 x 3 gives 2 and
        // 1.
        EXPECT_EQ(g.vertices[1].x, w >> 1) << what;
        EXPECT_EQ(g.vertices[0].y, h >> 1) << what;
        EXPECT_EQ(g.pivotX, w >> 1) << what;
        EXPECT_EQ(g.screenX[0], 100) << what;  // the chip stands where the image stood
        EXPECT_EQ(g.screenY[0], 100) << what;
    }
    SceneNode* name = nullptr;
    ASSERT_EQ(SceneCreateName("CreateName();", 1, "", "plain"), 1);
    name = Find("plain");
    MatchRequest r{};
    r.chipLeft = r.chipTop = r.chipWidth = r.chipHeight = "1";
    EXPECT_EQ(Run(ApplyChip, name, &r), 0);  // no sprite
}

TEST_F(SettersTest, VertexMovesThePivotOfASpriteOrAnOwnedArea) {
    SceneNode* node = MakePlane("n", 100, 100, 20, 12, 0xFF0000);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(SceneCreateWindow("CreateWindow();", 1, "", "w", 0, "0", "0", "40", "30", "TRUE"), 1);
    ASSERT_EQ(SceneCreateName("CreateName();", 1, "", "plain"), 1);
    // Sixteen characters are too long for a coordinate. The request is refused as a whole: the
    // pivot stays at the 5, 6 of the case before, although "top" alone would have made its y 0.
    const std::string tooLong(16, '1');
    struct Case {
        const char* path;
        const char *x, *y;
        int result;
        double pivotX, pivotY;
    } cases[] = {
        {"n", "left", "top", 1, 0, 0},          {"n", "right", "bottom", 1, 20, 12}, {"n", "5", "middle", 1, 5, 6},
        {"n", tooLong.c_str(), "top", 0, 5, 6}, {"w", "right", "top", 1, 40, 0},     {"plain", "left", "top", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SceneNode* target = Find(c.path);
        MatchRequest r{};
        r.vertexX = c.x, r.vertexY = c.y;
        EXPECT_EQ(Run(ApplyVertex, target, &r), c.result) << c.path << " " << c.x;
        // An area counts only if this node is its owner. With neither a sprite nor an own area
        // there is no pivot to compare, and just the result is checked.
        const bool ownArea = target->area && target->area->owner == target;
        const SpriteGeometry* g = target->sprite ? target->sprite->geometry
                                  : ownArea      ? target->area->geometry
                                                 : nullptr;
        if (!g) continue;
        EXPECT_EQ(g->pivotX, c.pivotX) << c.path << " " << c.x;
        EXPECT_EQ(g->pivotY, c.pivotY) << c.path << " " << c.x;
    }
    EXPECT_EQ(node->sprite->geometry->screenX[0], 100);  // the image does not move
}

TEST_F(SettersTest, ShadeAndToneFilterAPrivateCopyOfASharedImage) {
    GreyTablesInit();  // as the start-up chain does
    Surface* shared = SurfaceCreateFilled(8, 8, 0xFFFFFF, 255);
    ASSERT_NE(Holder("held", shared), nullptr);
    SceneNode* a = Sharer("a", shared);
    SceneNode* b = Sharer("b", shared, "20");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    MatchRequest tone{};
    tone.code = 759;  // grey
    // The tone must come first: it finds the image shared and makes the private copy, which the
    // shade below then has to reuse. Filtering the shared surface directly would change what b and
    // the holder show as well.
    EXPECT_EQ(Run(ApplyTone, a, &tone), 1);
    Surface* copy = a->sprite->image;
    ASSERT_NE(copy, shared);
    EXPECT_EQ(copy->owner, a);
    EXPECT_EQ(a->sprite->ownsImage, 1);
    EXPECT_EQ(copy->kind, kSurfaceKindOpaqueSampled);
    EXPECT_EQ(copy->rows[3][3] & 0xFFFFFF, 0xFDFDFDu);  // 76 + 150 + 27
    EXPECT_EQ(shared->rows[3][3] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(b->sprite->image, shared);
    MatchRequest shade{};
    shade.code = 764;  // one pass
    EXPECT_EQ(Run(ApplyShade, a, &shade), 1);
    EXPECT_EQ(a->sprite->image, copy);  // the copy is this node's now: no second one
    EXPECT_EQ(copy->blurCode, 764);
    EXPECT_EQ(shared->blurCode, 0);
    // The holder's end takes the shared image, and the sprites drawing it, but not the copy.
    EXPECT_EQ(SceneDelete("held", 1), 1);
    // Node b outlives the image but loses its sprite, which would otherwise draw a surface that is
    // gone.
    EXPECT_EQ(Find("b")->sprite, nullptr);
    ASSERT_NE(Find("a")->sprite, nullptr);
    EXPECT_EQ(Find("a")->sprite->image, copy);
    // A held image is filtered in place; a node with neither: 0.
    ASSERT_NE(Holder("held2", SurfaceCreateFilled(4, 4, 0xFFFFFF, 255)), nullptr);
    EXPECT_EQ(Run(ApplyTone, Find("held2"), &tone), 1);
    EXPECT_EQ(Find("held2")->image->toneCode, 759);
    ASSERT_EQ(SceneCreateName("CreateName();", 1, "", "plain"), 1);
    EXPECT_EQ(Run(ApplyTone, Find("plain"), &tone), 0);
}

TEST_F(SettersTest, ImageReplacesTheSpriteAndKeepsWhereAndHowItIsShown) {
    SceneNode* node = MakePlane("n", 100, 50, 20, 12, 0xFF0000);
    ASSERT_NE(node, nullptr);
    LockAcquire(SceneLock);
    // The opacity differs from the 255 MakePlane gave, and rotation and scale are set too, so a
    // new sprite that did not take these over would fail the checks below.
    node->sprite->geometry->rotationZ = 30;
    node->sprite->geometry->scaleX = 2000;
    node->sprite->opacity = 100;
    LockRelease(SceneLock);
    Surface* image = SurfaceCreateFilled(8, 4, 0x0000FF, 255);
    MatchRequest r{};
    r.image = image;
    EXPECT_EQ(Run(ApplyImage, node, &r), 1);
    // The setter puts a new sprite in the node, so the pointer must be read again after the call.
    Sprite* s = node->sprite;
    EXPECT_EQ(s->image, image);
    // A surface without an owner is adopted, not copied; from here on the node owns it and the
    // test must not free it.
    EXPECT_EQ(image->owner, node);
    EXPECT_EQ(s->ownsImage, 1);
    EXPECT_EQ(s->owner, node);
    EXPECT_NE(image->kind & kSurfaceKindGeneratedBit, 0);
    EXPECT_EQ(s->x, 100);
    EXPECT_EQ(s->y, 50);
    EXPECT_EQ(s->geometry->rotationZ, 30);
    EXPECT_EQ(s->geometry->scaleX, 2000);
    EXPECT_EQ(s->opacity, 100);

    // An image another node holds: this node draws a copy of its own.
    Surface* held = SurfaceCreateFilled(4, 4, 0x00FF00, 255);
    SceneNode* holder = Holder("held", held);
    ASSERT_NE(holder, nullptr);
    r.image = held;
    EXPECT_EQ(Run(ApplyImage, node, &r), 1);
    EXPECT_NE(node->sprite->image, held);
    EXPECT_EQ(node->sprite->image->owner, node);
    EXPECT_EQ(held->owner, holder);

    // A holder's image replaced while a sprite draws it: that sprite takes the old image over.
    SceneNode* sharer = Sharer("sharer", held);
    ASSERT_NE(sharer, nullptr);
    Surface* next = SurfaceCreateFilled(4, 4, 0xFFFF00, 255);
    r.image = next;
    EXPECT_EQ(Run(ApplyImage, holder, &r), 1);
    EXPECT_EQ(holder->image, next);
    // Ownership passes to the sharer together with its sprite's ownsImage mark, so the old surface
    // keeps exactly one owner while it is still drawn.
    EXPECT_EQ(held->owner, sharer);
    EXPECT_EQ(sharer->sprite->ownsImage, 1);

    // A scrollbar's thumb follows its new sprite.
    Sprite* thumb = SpriteNewSurface(4, 4, 0xFFFFFF, 255);
    ASSERT_EQ(SceneCreateScrollbar("CreateScrollbar();", 1, "", "sb", thumb, 0, 0, 0, 50, 0, 0, "HORIZONTAL"), 1);
    SceneNode* bar = Find("sb");
    r.image = SurfaceCreateFilled(4, 4, 0xFF00FF, 255);
    EXPECT_EQ(Run(ApplyImage, bar, &r), 1);
    // The scrollbar record has its own pointer to the thumb. It must change along with the node's
    // sprite, or steps and drags would move the old one.
    EXPECT_EQ(bar->scrollbar->thumb, bar->sprite);
}

TEST_F(SettersTest, ImageIsRefusedWhereItCannotApply) {
    SceneNode* node = MakePlane("n", 0, 0, 4, 4, 0xFF0000);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(SceneCreateName("CreateName();", 1, "", "plain"), 1);
    Sprite* mask = SpriteNewSurface(4, 4, 0xFFFFFF, 255);
    ASSERT_EQ(SceneCreateMaskTexture("CreateMask();", 1, "", "mask", mask, 0, "0", "0", "FALSE"), 1);
    struct Owner {
        SceneNode* owner;
    } text{node};
    // One surface serves all the refused calls, since a refusal takes no ownership; that is also
    // why the test frees it at the end.
    Surface* image = SurfaceCreateFilled(4, 4, 0x0000FF, 255);
    MatchRequest r{};
    r.image = image;
    EXPECT_EQ(Run(ApplyImage, Find("plain"), &r), 0);  // neither sprite nor held image
    EXPECT_EQ(Run(ApplyImage, Find("mask"), &r), 0);   // draws through its own offscreen buffer
    LockAcquire(SceneLock);
    Sprite* before = node->sprite;
    node->textWindow = reinterpret_cast<TextLayout*>(&text);
    LockRelease(SceneLock);
    EXPECT_EQ(Run(ApplyImage, node, &r), 0);  // a text window draws into its sprite
    LockAcquire(SceneLock);
    // The pointer leads to a local variable, so it is cleared before the test body ends and
    // TearDown runs.
    node->textWindow = nullptr;
    LockRelease(SceneLock);
    EXPECT_EQ(node->sprite, before);
    EXPECT_EQ(image->owner, nullptr);  // still the caller's
    r.image = nullptr;
    EXPECT_EQ(Run(ApplyImage, node, &r), 0);
    SurfaceFree(&image);
}

TEST_F(SettersTest, CompositeCopiesIntoTheImageWithinItsEdges) {
    // A 4 x 4 source goes onto an 8 x 8 target: at 6, 6 only 2 x 2 = 4 pixels fit. An offset of 8,
    // right on the edge, is accepted and copies nothing; 9 or a negative offset is refused.
    struct Case {
        int32_t x, y;
        int result;
        int copied;  // red pixels in the target afterwards
    } cases[] = {
        {0, 0, 1, 16}, {6, 6, 1, 4}, {8, 0, 1, 0}, {0, 8, 1, 0}, {9, 0, 0, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0},
    };
    // Compositing copies pixels and leaves the source with the caller, so one surface does for
    // every case and is freed after the loop.
    Surface* source = SurfaceCreateFilled(4, 4, 0xFF0000, 255);
    for (const Case& c : cases) {
        // A new black plane is made at the same path each round, so red from an earlier case is
        // not counted.
        SceneNode* node = MakePlane("n", 0, 0, 8, 8, 0x000000);
        ASSERT_NE(node, nullptr);
        MatchRequest r{};
        r.x = c.x, r.y = c.y, r.image = source;
        EXPECT_EQ(Run(ApplyComposite, node, &r), c.result) << c.x << "," << c.y;
        const Surface* target = node->sprite->image;
        int red = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) red += (target->rows[y][x] & 0xFFFFFF) == 0xFF0000;
        EXPECT_EQ(red, c.copied) << c.x << "," << c.y;
        if (c.result) {
            // The kind is checked for accepted requests that copied nothing as well, such as 8, 0.
            EXPECT_EQ(target->kind, 0x114) << c.x << "," << c.y;
        }
    }
    SurfaceFree(&source);
}

}  // namespace
