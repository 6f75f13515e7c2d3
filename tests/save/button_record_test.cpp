// A menu's save records: choice buttons with their looks and focus neighbours are written, re-created from their
// records and written again to the same bytes; the hidden state children come back with their button's statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/threads.h"
#include "host/host.h"
#include "runner_harness.h"
#include "save/node_record.h"
#include "scene/display_list.h"
#include "scene/scene_node.h"
#include "script/context.h"

namespace hv {
namespace {

using Record = std::vector<uint8_t>;

// Numbers the visible saveable nodes from 1 in creation order, so a scene re-created in the same
// order gets the same identifiers. No node gets 0, which Relink reads as no neighbour.
std::vector<SceneNode*> SavedNodes() {
    SortDisplayListByCreation(1);
    std::vector<SceneNode*> nodes;
    for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next)
        if (e->node->saveable && !e->node->hidden) nodes.push_back(e->node);
    uint32_t id = 0;
    for (SceneNode* n : nodes) n->savedId = ++id;
    return nodes;
}

// SavedNodes numbers the whole list before the first record is written, because a focus link may
// point to a node whose own record comes later.
std::vector<Record> WriteAll() {
    GeneratedImages images(1);
    std::vector<Record> records;
    for (SceneNode* n : SavedNodes()) {
        Record r(kNodeRecordSize, 0);
        EXPECT_EQ(NodeSerialize(r.data(), n, &images), 1) << n->name;
        records.push_back(r);
    }
    return records;
}

// The focus links by saved identifier, as the scene restore relinks them after the records.
void Relink(int32_t layer) {
    std::vector<SceneNode*> all;
    for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next) all.push_back(e->node);
    // Identifiers are matched within the given layer only. In the menu below the "yes" look is 2
    // and the "no" look is 5, so a saved down link of 5 on the first finds the second.
    auto byId = [&](uint32_t id) -> SceneNode* {
        for (SceneNode* n : all)
            if (id && n->layerId == layer && n->savedId == id) return n;
        return nullptr;
    };
    // All four links are overwritten on each node, so one whose identifier finds nothing becomes
    // null.
    for (SceneNode* n : all) {
        n->focusUp = byId(n->savedFocusUp);
        n->focusDown = byId(n->savedFocusDown);
        n->focusLeft = byId(n->savedFocusLeft);
        n->focusRight = byId(n->savedFocusRight);
    }
}

// The looks hang under MouseUsual and MouseOver children that CreateChoice makes itself. The links
// run both ways between the buttons, and one look is disabled so that the records also cover that
// state.
const char kMenu[] =
    "CreateChoice(\"yes\");\n"
    "CreateColor(\"yes/MouseUsual/look\", 1, 100, 100, 200, 40, #808080);\n"
    "CreateColor(\"yes/MouseOver/look\", 1, 100, 100, 200, 40, #FF0000);\n"
    "Fade(\"yes/MouseOver/look\", 0, 0);\n"
    "CreateChoice(\"no\");\n"
    "CreateColor(\"no/MouseUsual/look\", 1, 100, 200, 200, 40, #808080);\n"
    "CreateColor(\"no/MouseOver/look\", 1, 100, 200, 200, 40, #FF0000);\n"
    "Fade(\"no/MouseOver/look\", 0, 0);\n"
    "SetNextFocus(\"yes/MouseUsual/look\", \"no/MouseUsual/look\", DOWN);\n"
    "SetNextFocus(\"no/MouseUsual/look\", \"yes/MouseUsual/look\", UP);\n"
    "Disable(\"no/MouseOver/look\");\n"
    "WaitKey();\n";

TEST(ButtonRecords, AMenuComesBackFromItsRecordsWithItsFocusLinks) {
    test::EnsureScriptEngine();
    ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter(kMenu)}}), 1);
    host::SleepMs(300);
    {
        ScopedLock lock(SceneLock);
        ScriptContext* context = ChainHead(kChainGame);
        ASSERT_NE(context, nullptr);
        context->savedLayerId = context->layerId;
        const std::vector<Record> before = WriteAll();
        // The two buttons and their four looks; the state children are hidden and come back with their button.
        ASSERT_EQ(before.size(), 6u);
        const std::vector<std::string> nodesBefore = test::GameLayerNodes();
        while (SceneNode* n = LayerFirstNode(context->layerId)) ASSERT_EQ(DeleteNode(context->layerId, n), 1);
        // The records are in creation order, so each button is back, with its state children,
        // before the looks that need them as parents.
        for (const Record& r : before) ASSERT_EQ(NodeDeserialize(r.data()), 1);
        EXPECT_EQ(test::GameLayerNodes(), nodesBefore);
        // This has to wait until all records are loaded, since "yes" points down to "no", which is
        // made later. Without it the second set of records would be written without the
        // neighbours.
        Relink(context->layerId);
        SceneNode* first = LayerFirstNode(context->layerId);
        SceneNode* yes = FindNodeByPath(first, "yes/MouseUsual/look");
        SceneNode* no = FindNodeByPath(first, "no/MouseUsual/look");
        ASSERT_TRUE(yes && no);
        EXPECT_EQ(yes->focusDown, no);
        EXPECT_EQ(no->focusUp, yes);
        EXPECT_EQ(FindNodeByPath(first, "yes")->choice, 1);
        EXPECT_EQ(FindNodeByPath(first, "no/MouseOver")->hidden, 1);
        const std::vector<Record> after = WriteAll();
        ASSERT_EQ(after.size(), before.size());
        // Comparing inside EXPECT_TRUE makes a failure name the record's index instead of printing
        // its bytes.
        for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << "record " << i;
    }
    test::FinishMain(true);
}

}  // namespace
}  // namespace hv
