// Paths, aliases, creation, deletion and the failure undo of the node tree.
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/threads.h"
#include "core/variables.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;

namespace {

class TreeTest : public hv::test::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        // a { b { c }, bx }, ab, abc, x { y }
        for (const char* path : {"a", "a/b", "a/b/c", "a/bx", "ab", "abc", "x", "x/y"}) {
            ASSERT_EQ(SceneCreateName("CreateName();", 1, "s", path), 1) << path;
        }
        ASSERT_EQ(SceneSetAlias("title", 1, "x"), 1);
        ASSERT_EQ(SceneSetAlias("tx", 1, "a/bx"), 1);
        LockAcquire(SceneLock);
    }
    void TearDown() override {
        LockRelease(SceneLock);
        SceneTest::TearDown();
    }
    SceneNode* Find(const char* path) { return FindNodeByPath(LayerFirstNode(1), path); }
    std::string PathOf(const SceneNode* node) {
        char buffer[128];
        if (!node) return "(none)";
        return NodeFullPath(node, buffer, sizeof buffer) ? buffer : "(fail)";
    }
};

TEST_F(TreeTest, FindsByPathPrefixAndAlias) {
    VariableSlot* v = VarGetOrCreate("$v");
    ASSERT_NE(v, nullptr);
    VarSetString(v, "title");
    const std::string longLevel(130, 'q');
    struct Case {
        std::string path;
        const char* expected;
    } cases[] = {
        {"a", "a"},          {"a/", "a"},           {"ab", "ab"},
        {"ab*", "ab"},  // the first sibling beginning with ab
        {"*", "a"},          {"a/b/c", "a/b/c"},    {"a/b*", "a/b"},
        {"a/bx", "a/bx"},    {"a*/b", "a/b"},  // an intermediate prefix level finds the first match
        {"zz", "(none)"},    {"a//b", "(none)"},    {"a/q", "(none)"},
        {"", "(none)"},      {longLevel, "(none)"}, {"@title", "x"},
        {"@ti*", "x"},       {"@t*", "a/bx"},    // the first displayed node whose alias begins with t
        {"@title/y", "x/y"}, {"a/@title", "x"},  // an alias at any level names the node by alias
        {"@$v", "x"},        {"@titl", "(none)"},   {"@", "(none)"},
    };
    for (const Case& c : cases) EXPECT_EQ(PathOf(Find(c.path.c_str())), c.expected) << c.path;
}

TEST_F(TreeTest, FullPathAndRoutineCodes) {
    char small[5];
    EXPECT_EQ(NodeFullPath(Find("a/b/c"), small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    char buffer[128];
    EXPECT_EQ(NodeFullPath(LayerRoot(1), buffer, sizeof buffer), 0);
    EXPECT_EQ(NodeRootId(Find("a/b/c")), 1);
    EXPECT_EQ(IsRootNode(LayerRoot(1)), 1);
    EXPECT_EQ(IsRootNode(Find("a")), 0);

    EXPECT_EQ(NodeCodeToCallback(0x4001), &NodeEnterDefault);
    EXPECT_EQ(NodeCodeToCallback(0x1003), &NodeStateHidden);
    EXPECT_EQ(NodeCallbackToCode(NodeDrawSprite), 0x2001u);
    EXPECT_EQ(NodeCodeToCallback(0x1234), nullptr);
    EXPECT_EQ(NodeCodeToCallback(0), nullptr);
    EXPECT_EQ(NodeCallbackToCode(nullptr), 0u);
}

TEST_F(TreeTest, CreationReplacesAnUnlockedNodeAndRefusesALockedOne) {
    SceneNode* a = Find("a");
    uint32_t before = a->creationNo;
    ASSERT_EQ(SceneCreateName("", 1, "s", "a"), 1);
    SceneNode* again = Find("a");
    EXPECT_GT(again->creationNo, before);
    EXPECT_EQ(again->firstChild, nullptr);  // the children went with the old node
    EXPECT_EQ(Find("a/b"), nullptr);

    again->locked = 1;
    uint32_t lockedNo = again->creationNo;
    EXPECT_EQ(SceneCreateName("", 1, "s", "a"), 0);
    EXPECT_EQ(Find("a"), again);
    EXPECT_EQ(Find("a")->creationNo, lockedNo);
    again->locked = 0;
}

TEST_F(TreeTest, RefusedPathsChangeNothing) {
    SceneNode* a = Find("a");
    for (const char* path : {"a/", "/a", "a/q/c", "", "@nothing/c"}) {
        EXPECT_EQ(CreateNodeByPath(1, path), nullptr) << path;
        EXPECT_EQ(Find("a"), a) << path;  // "a/" finds a, yet a survives the refusal
    }
    EXPECT_EQ(CreateNodeByPath(-1, "z"), nullptr);
    EXPECT_EQ(CreateNodeByPath(1, (std::string(128, 'n')).c_str()), nullptr);
    EXPECT_NE(CreateNodeByPath(1, (std::string(127, 'n')).c_str()), nullptr);
}

TEST_F(TreeTest, AliasParentInAnotherLayerGivesItsLayerId) {
    ASSERT_EQ(AddLayer(2), 1);
    SceneNode* c = CreateNodeByPath(2, "@title/c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent, Find("x"));
    EXPECT_EQ(c->layerId, 1);
    SceneNode* top = CreateNodeByPath(2, "top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->layerId, 2);
}

TEST_F(TreeTest, DeletionTakesLockedChildrenButNotALockedNode) {
    Find("a/b")->locked = 1;
    Find("a/b/c")->locked = 1;
    Find("ab")->locked = 1;
    EXPECT_EQ(DeleteNode(1, Find("ab")), 0);
    EXPECT_NE(Find("ab"), nullptr);
    EXPECT_EQ(DeleteNode(1, Find("a")), 1);
    EXPECT_EQ(Find("a"), nullptr);
    EXPECT_EQ(Find("a/b"), nullptr);
    EXPECT_EQ(LayerFirstNode(1), Find("ab"));
    Find("ab")->locked = 0;

    EXPECT_EQ(DeleteNode(1, LayerRoot(1)), 1);
    EXPECT_NE(LayerRoot(1), nullptr);
    EXPECT_EQ(LayerFirstNode(1), nullptr);
    EXPECT_EQ(hv::test::ListOrder(), "");
}

TEST_F(TreeTest, FailedCreationDeletesThatNodeOnlyAndLeavesTheSpriteToTheCaller) {
    Sprite* sprite = SpriteNewSurface(4, 4, 0xFF0000, 255);
    ASSERT_NE(sprite, nullptr);
    // "ab" already exists with a neighbour "abc": the failed replacement removes the new "ab", never "abc".
    EXPECT_EQ(SceneCreateImage("", 1, "s", "ab", sprite, 0, "fail", "0"), 0);
    EXPECT_EQ(Find("ab"), nullptr);
    EXPECT_NE(Find("abc"), nullptr);
    EXPECT_EQ(sprite->owner, nullptr);
    EXPECT_EQ(sprite->image->owner, nullptr);
    SpriteDestroy(&sprite);  // still the caller's: freed once, here

    EXPECT_EQ(SceneCreateWindow("", 1, "s", "a/w", 0, "0", "0", "12x", "10", "TRUE"), 0);
    EXPECT_EQ(Find("a/w"), nullptr);
    EXPECT_EQ(SceneCreateCamera("", 1, "s", "cam", "0", "0", "far"), 0);
    EXPECT_EQ(Find("cam"), nullptr);
    EXPECT_EQ(SceneCreateImage("", 1, "s", "img", nullptr, 0, "0", "0"), 0);
}

TEST_F(TreeTest, HolderLosesASpriteOverAnImageOwnedByTheDyingNode) {
    SceneNode* owner = MakePlane("pic", 0, 0, 8, 8, 0x00FF00);
    ASSERT_NE(owner, nullptr);
    Sprite* shared = SpriteFromSurface(owner->sprite->image);
    ASSERT_EQ(SceneCreateImage("", 1, "s", "copy", shared, 0, "0", "0"), 1);
    SceneNode* holder = Find("copy");
    ASSERT_EQ(holder->sprite, shared);
    EXPECT_EQ(SceneDelete("pic", 1), 1);
    EXPECT_EQ(holder->sprite, nullptr);
    EXPECT_EQ(holder->saveable, 0);
    EXPECT_EQ(holder->drawSlot, &NodeStateIdle);
    EXPECT_EQ(holder->enterSlot, &NodeStateIdle);
}

TEST_F(TreeTest, KindsFillTheirRecords) {
    ASSERT_EQ(SceneCreateCamera("", 1, "s", "cam", "10", "20", "300"), 1);
    SceneNode* cam = Find("cam");
    EXPECT_EQ(cam->zOrder, -1);
    EXPECT_EQ(cam->inherit, 0);
    ASSERT_NE(cam->camera, nullptr);
    EXPECT_EQ(cam->camera->owner, cam);
    EXPECT_EQ(cam->camera->z, 300);
    EXPECT_EQ(cam->camera->currentX, 10);

    // A node below the camera borrows it and has its z order raised by the camera's z.
    SceneNode* below = MakePlane("cam/p", 0, 0, 4, 4, 0xFFFFFF, 5);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->camera, cam->camera);
    EXPECT_EQ(below->zOrder, 305);

    ASSERT_EQ(SceneCreateWindow("", 1, "s", "w", 3, "100", "50", "200", "100", "true"), 1);
    SceneNode* w = Find("w");
    ASSERT_NE(w->area, nullptr);
    EXPECT_EQ(w->area->owner, w);
    EXPECT_EQ(w->inherit, 1);
    EXPECT_EQ(w->area->visible.x, 100);
    EXPECT_EQ(w->area->visible.width, 200);
    EXPECT_EQ(w->area->rows32.left4, 400);
    SceneNode* child = MakePlane("w/p", 5, 5, 4, 4, 0xFFFFFF);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->area, w->area);  // clipped by the window
    EXPECT_EQ(child->posX, 105);      // placed relative to it (TRUE)
    ASSERT_EQ(SceneCreateWindow("", 1, "s", "v", 3, "100", "50", "200", "100", "TRUEX"), 1);
    EXPECT_EQ(Find("v")->inherit, 0);

    Surface* image = SurfaceCreateFilled(4, 4, 0x123456, 255);
    ASSERT_EQ(SceneLoadImage("", 1, "s", "held", image), 1);
    EXPECT_EQ(Find("held")->image, image);
    EXPECT_EQ(image->owner, Find("held"));
    EXPECT_EQ(SceneDelete("held", 1), 1);  // frees the image with its node
}

}  // namespace

#include "script/context.h"

namespace {

TEST_F(TreeTest, MaskTextureOwnsItsScreenBufferAndLendsItToChildren) {
    Sprite* sprite = SpriteNewSurface(16, 16, 0xFFFFFF, 255);
    ASSERT_EQ(SceneCreateMaskTexture("", 1, "s", "mask", sprite, 2, "10", "20", ""), 1);
    SceneNode* mask = Find("mask");
    ASSERT_NE(mask->screenBuffer, nullptr);
    EXPECT_EQ(mask->screenBuffer->owner, mask);
    EXPECT_EQ(mask->screenBuffer->sprite, sprite);
    EXPECT_EQ(mask->sprite, sprite);
    EXPECT_EQ(sprite->owner, mask);
    EXPECT_EQ(mask->drawSlot, &NodeDrawChild);
    EXPECT_EQ(mask->inherit, 0);
    EXPECT_EQ(sprite->x, 10);
    SceneNode* child = MakePlane("mask/c", 0, 0, 4, 4, 0xFF0000);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->screenBuffer, mask->screenBuffer);
    EXPECT_EQ(SceneDelete("mask", 1), 1);  // buffer, its sprite and the child go together
    EXPECT_EQ(Find("mask"), nullptr);
}

unsigned ProcessThread(void* argument) {
    auto* block = static_cast<ScriptBlock*>(argument);
    while (BlockGetState(block) != 0) host::WaitOne(block->event, 50);
    return 0;
}

TEST_F(TreeTest, ProcessNodeResumesItsBlockAndEndsItWhenDeleted) {
    static ScriptBlock block{};
    block.event = host::EventCreate(true, false);
    BlockSetState(&block, kBlockRunning);
    block.blockThread = ThreadStart(ProcessThread, 0, &block);
    ASSERT_NE(block.blockThread, nullptr);
    host::Thread* thread = block.blockThread;
    ASSERT_EQ(SceneCreateProcess("", 1, "s", "proc", &block, 4, "0", "0"), 1);
    SceneNode* proc = Find("proc");
    ASSERT_NE(proc->process, nullptr);
    EXPECT_EQ(proc->process->block, &block);
    EXPECT_EQ(proc->zOrder, 4);
    EXPECT_EQ(ThreadGetState(thread, nullptr), 1);  // resumed
    // The deletion gives the scene lock up (held here twice over) while the block's thread ends.
    EXPECT_EQ(SceneDelete("proc", 1), 1);
    EXPECT_EQ(block.blockThread, nullptr);
    EXPECT_EQ(ThreadGetState(thread, nullptr), 0);  // ended and forgotten
    host::EventDestroy(block.event);
}

// A process thread that, once its node's deletion stops it, changes the scene: the deletion gives the scene lock up
// while it joins the thread, and the walk that deleted the node must not go on with what the thread freed.
struct ChangingProcess {
    ScriptBlock block{};
    void (*change)() = nullptr;
};

unsigned ChangingProcessThread(void* argument) {
    auto* job = static_cast<ChangingProcess*>(argument);
    while (BlockGetState(&job->block) != 0) host::WaitOne(job->block.event, 50);
    job->change();
    return 0;
}

using ProcessWalkTest = hv::test::SceneTest;

// Builds the paths in order ("!" marks the process node), then runs the deletion.
void RunChangingDeletion(int32_t layer, std::initializer_list<const char*> paths, const char* alias, void (*change)(),
                         void (*deletion)()) {
    static ChangingProcess job;
    job = ChangingProcess{};
    job.change = change;
    job.block.event = host::EventCreate(true, false);
    BlockSetState(&job.block, kBlockRunning);
    for (const char* path : paths) {
        if (path[0] == '!') {
            job.block.blockThread = ThreadStart(ChangingProcessThread, 0, &job);
            ASSERT_NE(job.block.blockThread, nullptr);
            ASSERT_EQ(SceneCreateProcess("", layer, "s", path + 1, &job.block, 0, "0", "0"), 1);
        } else {
            ASSERT_EQ(SceneCreateName("CreateName();", layer, "s", path), 1) << path;
        }
    }
    if (alias) {
        ASSERT_EQ(SceneSetAlias("t", layer, alias), 1);
    }
    host::Thread* thread = job.block.blockThread;
    deletion();
    EXPECT_EQ(job.block.blockThread, nullptr);
    EXPECT_EQ(ThreadGetState(thread, nullptr), 0);
    host::EventDestroy(job.block.event);
}

TEST_F(ProcessWalkTest, DeletionWalksSurviveAProcessThreadThatChangesTheScene) {
    struct Case {
        const char* pattern;
        std::initializer_list<const char*> paths;
        const char* alias;
        void (*change)();
        const char* left;
    };
    static const char* s_pattern;
    const Case cases[] = {
        {"*", {"!p", "q", "r"}, nullptr, [] { SceneDelete("q", 1); }, ""},
        {"*",
         {"!p", "q"},
         nullptr,
         [] {
             SceneDelete("q", 1);
             SceneCreateName("CreateName();", 1, "s", "q");
         },
         ""},
        {"p*", {"!p", "pq", "pr", "z"}, nullptr, [] { SceneDelete("pr", 1); }, "z"},
        {"a/*", {"a", "!a/p", "a/q"}, nullptr, [] { SceneDelete("a/q", 1); }, "a"},
        {"*/*", {"a", "!a/p", "b", "b/q"}, nullptr, [] { SceneDelete("b", 1); }, "a"},
        {"a", {"a", "!a/p", "a/q", "z"}, nullptr, [] { SceneDelete("a/q", 1); }, "z"},
        {"a", {"a", "!a/p", "z"}, "a", [] { SceneDelete("@t", 1); }, "z"},
        {"@t", {"x", "!x/p", "x/q", "z"}, "x", [] { SceneDelete("x/q", 1); }, "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        s_pattern = c.pattern;
        ASSERT_NO_FATAL_FAILURE(
            RunChangingDeletion(1, c.paths, c.alias, c.change, [] { EXPECT_EQ(SceneDelete(s_pattern, 1), 1); }));
        EXPECT_EQ(hv::test::ListOrder(), c.left);
        SceneDelete("*", 1);
    }
}

// A chapter's end removes its layer while one of its process nodes deletes a sibling.
TEST_F(ProcessWalkTest, RemovingALayerSurvivesAProcessThreadThatDeletesASibling) {
    ASSERT_EQ(AddLayer(2), 1);
    ASSERT_NO_FATAL_FAILURE(RunChangingDeletion(
        2, {"!p", "q", "r"}, nullptr, [] { SceneDelete("q", 2); }, [] { EXPECT_EQ(RemoveLayer(2), 1); }));
    EXPECT_EQ(LayerRoot(2), nullptr);
    EXPECT_EQ(hv::test::ListOrder(), "");
}

// Re-creating a process node's path while its thread removes the whole layer: the creation finds no layer any more.
TEST_F(ProcessWalkTest, ReplacingAProcessNodeWhoseThreadRemovesTheLayerCreatesNothing) {
    ASSERT_EQ(AddLayer(2), 1);
    ASSERT_NO_FATAL_FAILURE(RunChangingDeletion(
        2, {"!p"}, nullptr, [] { RemoveLayer(2); },
        [] {
            ScopedLock lock(SceneLock);
            EXPECT_EQ(CreateNodeByPath(2, "p"), nullptr);
        }));
    EXPECT_EQ(LayerRoot(2), nullptr);
    EXPECT_EQ(hv::test::ListOrder(), "");
}

}  // namespace

namespace {

TEST_F(TreeTest, LayersComeAndGo) {
    EXPECT_EQ(AddLayer(-1), 0);
    ASSERT_EQ(AddLayer(2), 1);  // appended after the static first layer
    ASSERT_NE(CreateNodeByPath(2, "kept"), nullptr);
    ASSERT_EQ(RemoveLayer(1), 1);  // the static layer is only marked free, its nodes are gone
    EXPECT_EQ(LayerRoot(1), nullptr);
    EXPECT_EQ(RemoveLayer(1), 0);
    ASSERT_EQ(AddLayer(3), 1);  // reuses the static layer and keeps the layers after it
    EXPECT_NE(FindNodeByPath(LayerFirstNode(2), "kept"), nullptr);
    EXPECT_EQ(LayerFirstNode(3), nullptr);
    EXPECT_EQ(SetLayerFirstNode(3, nullptr), 0);
    EXPECT_EQ(hv::test::ListOrder(), "kept");
    EXPECT_EQ(RemoveLayer(3), 1);
    ASSERT_EQ(AddLayer(1), 1);  // for the fixture's tear-down
}

}  // namespace
