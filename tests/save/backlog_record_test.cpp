// The backlog view node in a save: its creating statement brings it back with the view open again; the view's
// scroll position and icons are not kept (the backlog's cells go in a block of their own).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/engine_state.h"
#include "core/heap.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "resources/file_record.h"
#include "runner_harness.h"
#include "save/node_record.h"
#include "save/save_folder.h"
#include "save/save_links.h"
#include "save/save_road.h"
#include "scene/display_list.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"
#include "script/context.h"
#include "text/backlog.h"

namespace hv {
namespace {

// These tests run a script that adds to the backlog, then pass the view node or the backlog's
// cells through the save code and compare what comes back. The fixture gives each test an empty
// backlog and connects the scene to the backlog code through two hooks in g_sceneLinks, which it
// clears afterwards. The first test keeps a node record in memory and works under the scene lock;
// the second writes a whole slot to disk and reads the backlog's file back.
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
        // The record names its layer by a saved key, and NodeDeserialize finds the context by that
        // key, so the running context has to answer to its own layer id.
        context->savedLayerId = context->layerId;
        SceneNode* view = FindNodeByPath(LayerFirstNode(context->layerId), "bl");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(BacklogIsOpen(), 1);
        // A value other than 0 makes the later check for 0 prove that the position was reset and
        // not merely left alone.
        Backlog()->scroll = -3;
        view->savedId = 1;
        GeneratedImages images(1);
        std::vector<uint8_t> record(kNodeRecordSize, 0);
        ASSERT_EQ(NodeSerialize(record.data(), view, &images), 1);
        ASSERT_EQ(DeleteNode(context->layerId, view), 1);
        // With the view closed here, the 1 expected further down can come only from
        // NodeDeserialize.
        EXPECT_EQ(BacklogIsOpen(), 0);
        ASSERT_EQ(NodeDeserialize(record.data()), 1);
        // DeleteNode ended the old node, so the pointer must be looked up again before it is used.
        view = FindNodeByPath(LayerFirstNode(context->layerId), "bl");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->drawSlot, BacklogNodeDraw);
        EXPECT_EQ(view->textSlot, BacklogDirtyRect);
        EXPECT_EQ(view->zOrder, 7);
        EXPECT_EQ(BacklogIsOpen(), 1);
        EXPECT_EQ(Backlog()->scroll, 0);
        std::vector<uint8_t> again(kNodeRecordSize, 0);
        // The identifier is part of the record, so the new node needs the same one for the bytes
        // to match.
        view->savedId = 1;
        ASSERT_EQ(NodeSerialize(again.data(), view, &images), 1);
        // The scroll was -3 at the first writing and is 0 now, so equal bytes also show that it is
        // not recorded.
        EXPECT_EQ(again, record);
    }
    test::FinishMain(true);
}

TEST_F(BacklogRecordTest, ASaveWritesTheBacklogIntoItsSlotAndTheLoadCheckTakesItBack) {
    const std::string root = std::string(HALVORN_BINARY_DIR) + "/backlog_save_root";
    std::filesystem::remove_all(root);
    const std::string oldRoot = g_settings.saveRoot;
    std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, "%s", root.c_str());
    // As the wiring does.
    g_saveLinks.backlogSerialize = [] {
        size_t size = 0;
        uint8_t* block = BacklogSerialize(&size);
        std::vector<uint8_t> image(block, block + size);
        // The block belongs to the caller, so it is copied into the vector before it is freed.
        HeapFreeSafe(block);
        return image;
    };
    g_saveLinks.backlogCheck = BacklogCheckBlock;
    g_saveLinks.backlogRestore = BacklogRestore;
    ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter("SetBacklog(\"kept\", \"v/a1\", \"Ann\");\nWaitKey();\n")}}),
              1);
    host::SleepMs(100);
    g_engine.savingEnabled = 1;                   // the harness keeps the user's save folder out of the tests
    EXPECT_EQ(SaveSlot(kPreviousChoiceSlot), 1);  // no thumbnail: nothing was presented
    g_engine.savingEnabled = 0;
    test::FinishMain(true);
    std::vector<uint16_t> before(Backlog()->cells, Backlog()->cells + Backlog()->writePos);
    // Two empty backlogs would compare equal at the end, so there must be cells to lose.
    ASSERT_FALSE(before.empty());
    BacklogClear();
    char path[kSavePathSize];
    ASSERT_EQ(SlotFilePath(kPreviousChoiceSlot, kSlotBacklog, path), 1);
    FileRecord record;
    ASSERT_EQ(FileOpen(path, &record), 1);
    ASSERT_EQ(record.loadWhole(&record), 1);
    EXPECT_EQ(BacklogCheckBlock(record.data, record.size), 1);
    EXPECT_EQ(BacklogRestore(record.data, record.size), 1);
    // The record's data must stay loaded until both the check and the restore have read it.
    FileRelease(&record);
    EXPECT_EQ(std::vector<uint16_t>(Backlog()->cells, Backlog()->cells + Backlog()->writePos), before);
    g_saveLinks.backlogSerialize = nullptr;
    g_saveLinks.backlogCheck = nullptr;
    g_saveLinks.backlogRestore = nullptr;
    std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, "%s", oldRoot.c_str());
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace hv
