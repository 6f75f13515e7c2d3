// The effects' and the trail's parts of the node save record: a scene with a trail, rain and drops is written, made
// again from its records and written again, byte for byte the same; the particles' saved speeds, clocks and turns
// come back, and damaged progress is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/record_bytes.h"
#include "core/threads.h"
#include "host/host.h"
#include "runner_harness.h"
#include "save/node_record.h"
#include "scene/display_list.h"
#include "scene/effect_records.h"
#include "scene/particle_effects.h"
#include "scene/scene_node.h"
#include "script/context.h"

namespace hv {
namespace {

using Record = std::vector<uint8_t>;

std::vector<SceneNode*> SavedNodes() {
    SortDisplayListByCreation(1);
    std::vector<SceneNode*> nodes;
    for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next)
        if (e->node->saveable && !e->node->hidden) nodes.push_back(e->node);
    uint32_t id = 0;
    for (SceneNode* n : nodes) n->savedId = ++id;
    return nodes;
}

std::vector<Record> WriteAll() {
    std::vector<Record> records;
    GeneratedImages images(1);
    for (SceneNode* n : SavedNodes()) {
        Record r(kNodeRecordSize, 0);
        EXPECT_EQ(NodeSerialize(r.data(), n, &images), 1) << n->name;
        records.push_back(r);
    }
    return records;
}

SceneNode* Node(const ScriptContext* context, const char* path) {
    return FindNodeByPath(LayerFirstNode(context->layerId), path);
}

class EffectRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureScriptEngine(); }
};

TEST_F(EffectRecordTest, TrailRainAndDropsComeBackFromTheirRecords) {
    ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter("CreateColor(\"back\", 1, 0, 0, 800, 600, #000040);\n"
                                                          "CreateColor(\"box\", 3, 0, 100, 10, 10, #FFFFFF);\n"
                                                          "SetBlur(\"box\", TRUE, 3, 500, 100);\n"
                                                          "Move(\"box\", 10000, 300, 200);\n"
                                                          "CreateEffect(\"rain\", 5, 0, 0, 200, 100, \"Rain\");\n"
                                                          "CreateEffect(\"drop\", 5, 0, 0, 200, 200, \"Drop\");\n"
                                                          "Wait(400);\n"
                                                          "WaitKey();\n")}}),
              1);
    host::SleepMs(600);
    {
        ScopedLock lock(SceneLock);
        ScriptContext* context = ChainHead(kChainGame);
        ASSERT_NE(context, nullptr);
        context->savedLayerId = context->layerId;
        const std::vector<Record> before = WriteAll();
        ASSERT_EQ(before.size(), 4u);
        const auto* drop = static_cast<DropState*>(Node(context, "drop")->effectState);
        ASSERT_NE(drop, nullptr);
        std::vector<uint32_t> clocks;
        for (const DropParticle& d : drop->drops) clocks.push_back(d.clock);
        EXPECT_NE(clocks, std::vector<uint32_t>(kDropParticles, 0u));  // the drops have fallen some way

        while (SceneNode* n = LayerFirstNode(context->layerId)) {
            n->locked = 0;
            ASSERT_EQ(DeleteNode(context->layerId, n), 1);
        }
        for (const Record& r : before) ASSERT_EQ(NodeDeserialize(r.data()), 1);
        const std::vector<Record> after = WriteAll();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            size_t at = 0;
            while (at < kNodeRecordSize && after[i][at] == before[i][at]) ++at;
            EXPECT_EQ(at, kNodeRecordSize) << "record " << i << " differs from byte " << at;
        }
        SceneNode* box = Node(context, "box");
        EXPECT_EQ(box->trail.on, 1);
        EXPECT_EQ(box->trail.count, 3);
        const auto* again = static_cast<DropState*>(Node(context, "drop")->effectState);
        ASSERT_NE(again, nullptr);
        for (int i = 0; i < kDropParticles; ++i) ASSERT_EQ(again->drops[i].clock, clocks[i]) << i;
        // The paths are drawn anew for the moving drops, from their starts on the canvas.
        EXPECT_EQ(again->drops[0].path.points[0].x, again->drops[0].startX);

        // Damaged progress: a drop count past the table, a rain speed below 1.
        Record damaged(kNodeRecordSize, 0);
        RecordWriter w(damaged.data(), damaged.size());
        w.I32(300);
        RecordReader r(damaged.data(), damaged.size());
        EXPECT_EQ(FindEffectLoader("Drop")(Node(context, "drop"), &r), 0);
        RecordReader rain(damaged.data() + 8, damaged.size() - 8);  // count 0, then a speed of 0
        EXPECT_EQ(FindEffectLoader("Rain")(Node(context, "rain"), &rain), 0);
        EXPECT_EQ(FindEffectSaver("Spiral"), EffectSaveNone);
        EXPECT_EQ(FindEffectSaver("NegaPosi"), EffectSaveNone);
    }
    test::FinishMain(true);
}

}  // namespace
}  // namespace hv
