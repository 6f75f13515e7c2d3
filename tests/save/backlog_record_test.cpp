// The backlog view node in a save: its creating statement brings it back with the view open again; the view's
// scroll position and icons are not kept (the backlog's cells go in a block of their own).
#include <gtest/gtest.h>

#include <vector>

#include "commands_fixture.h"
#include "core/threads.h"
#include "host/host.h"
#include "runner_harness.h"
#include "save/node_record.h"
#include "scene/display_list.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"
#include "script/context.h"
#include "text/backlog.h"

namespace hv {
namespace {

class BacklogRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureScriptEngine();
        BacklogFree();
        ASSERT_EQ(BacklogInitFromText(""), 1);
        g_sceneLinks.backlogNodeDraw = BacklogNodeDraw;
        g_sceneLinks.backlogDetachView = BacklogDetachView;
    }
    void TearDown() override {
        g_sceneLinks.backlogNodeDraw = nullptr;
        g_sceneLinks.backlogDetachView = nullptr;
        BacklogFree();
    }
};

TEST_F(BacklogRecordTest, AViewComesBackOpenFromItsStatement) {
    ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter("SetBacklog(\"saved\", NULL, NULL);\n"
                                                          "CreateBacklog(\"bl\", 7);\n"
                                                          "WaitKey();\n")}}),
              1);
    host::SleepMs(100);
    {
        ScopedLock lock(SceneLock);
        ScriptContext* context = ChainHead(kChainGame);
        ASSERT_NE(context, nullptr);
        context->savedLayerId = context->layerId;
        SceneNode* view = FindNodeByPath(LayerFirstNode(context->layerId), "bl");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(BacklogIsOpen(), 1);
        Backlog()->scroll = -3;
        view->savedId = 1;
        GeneratedImages images(1);
        std::vector<uint8_t> record(kNodeRecordSize, 0);
        ASSERT_EQ(NodeSerialize(record.data(), view, &images), 1);
        ASSERT_EQ(DeleteNode(context->layerId, view), 1);
        EXPECT_EQ(BacklogIsOpen(), 0);
        ASSERT_EQ(NodeDeserialize(record.data()), 1);
        view = FindNodeByPath(LayerFirstNode(context->layerId), "bl");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->drawSlot, BacklogNodeDraw);
        EXPECT_EQ(view->textSlot, BacklogDirtyRect);
        EXPECT_EQ(view->zOrder, 7);
        EXPECT_EQ(BacklogIsOpen(), 1);
        EXPECT_EQ(Backlog()->scroll, 0);
        std::vector<uint8_t> again(kNodeRecordSize, 0);
        view->savedId = 1;
        ASSERT_EQ(NodeSerialize(again.data(), view, &images), 1);
        EXPECT_EQ(again, record);
    }
    test::FinishMain(true);
}

}  // namespace
}  // namespace hv
