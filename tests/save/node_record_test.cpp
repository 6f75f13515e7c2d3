// Node save records: a scene made by a script is written record by record, re-created from the records in the same
// script context, and written again; the two sets of records are equal byte for byte. Damaged records are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/record_bytes.h"
#include "core/threads.h"
#include "host/host.h"
#include "render/sprite.h"
#include "runner_harness.h"
#include "save/node_record.h"
#include "save/save_links.h"
#include "scene/display_list.h"
#include "scene/scene_node.h"
#include "scene/scrollbars.h"
#include "script/context.h"

namespace hv {
namespace {

using Record = std::vector<uint8_t>;

// The saveable, visible nodes of the game's list in creation order, each given its identifier as a snapshot does.
std::vector<SceneNode*> SavedNodes() {
    SortDisplayListByCreation(1);
    std::vector<SceneNode*> nodes;
    for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next)
        if (e->node->saveable && !e->node->hidden) nodes.push_back(e->node);
    uint32_t id = 0;
    for (SceneNode* n : nodes) n->savedId = ++id;
    return nodes;
}

std::vector<Record> WriteAll(GeneratedImages* images) {
    std::vector<Record> records;
    for (SceneNode* n : SavedNodes()) {
        Record r(kNodeRecordSize, 0);
        EXPECT_EQ(NodeSerialize(r.data(), n, images), 1) << n->name;
        records.push_back(r);
    }
    return records;
}

// The game context answers to its own layer id as the saved key, as a restored script state would.
ScriptContext* GameContext() {
    ScriptContext* c = ChainHead(kChainGame);
    if (c) c->savedLayerId = c->layerId;
    return c;
}

void DeleteGameNodes(int32_t layer) {
    while (SceneNode* n = LayerFirstNode(layer)) {
        n->locked = 0;
        ASSERT_EQ(DeleteNode(layer, n), 1);
    }
}

const char kScene[] =
    "CreateColor(\"back\", 1, 0, 0, 800, 600, #000040);\n"
    "CreateColor(\"red\", 5, 100, 100, 200, 100, #FF0000);\n"
    "CreateName(\"group\");\n"
    "CreateColor(\"group/child\", 2, 10, 10, 20, 20, #00FF00);\n"
    "CreateWindow(\"win\", 3, 40, 50, 300, 200, TRUE);\n"
    "CreateColor(\"win/inside\", 4, 5, 5, 30, 30, #0000FF);\n"
    "Fade(\"red\", 10000, 100);\n"
    "Move(\"back\", 10000, 300, 200);\n"
    "Zoom(\"group/child\", 10000, 2000, 500);\n"
    "Rotate(\"win/inside\", 10000, 0, 0, 90);\n"
    "Shake(\"red\", 10000, 8, 4, 0, 0, 50);\n"
    "Shake(\"win\", 10000, 6, 6, 2, 0, 30);\n"
    "Wait(400);\n"
    "WaitKey();\n";

class NodeRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureScriptEngine(); }
};

TEST_F(NodeRecordTest, ASceneComesBackFromItsRecordsExactly) {
    ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter(kScene)}}), 1);
    host::SleepMs(600);  // the animations run 400 ms, then the script waits for a key
    {
        ScopedLock lock(SceneLock);
        ScriptContext* context = GameContext();
        ASSERT_NE(context, nullptr);
        GeneratedImages images(1);
        const std::vector<Record> before = WriteAll(&images);
        ASSERT_EQ(before.size(), 6u);
        EXPECT_TRUE(images.pending.empty());  // colour planes are not generated images
        const std::vector<std::string> nodesBefore = test::GameLayerNodes();

        DeleteGameNodes(context->layerId);
        ASSERT_TRUE(test::GameLayerNodes().empty());
        for (const Record& r : before) ASSERT_EQ(NodeDeserialize(r.data()), 1);
        EXPECT_EQ(test::GameLayerNodes(), nodesBefore);
        const std::vector<Record> after = WriteAll(&images);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            size_t at = 0;
            while (at < kNodeRecordSize && after[i][at] == before[i][at]) ++at;
            EXPECT_EQ(at, kNodeRecordSize) << "record " << i << " differs from byte " << at << ": "
                                           << int(before[i][at]) << " then " << int(after[i][at]);
        }
        // The animators went on from their saved frames, not from the start.
        SceneNode* red = FindNodeByPath(LayerFirstNode(context->layerId), "red");
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->fadeSlot, FadeStep);
        EXPECT_GT(red->fade.clock >> 16, 0u);
        EXPECT_EQ(red->fade.restored, 1);
    }
    test::FinishMain(true);
}

TEST_F(NodeRecordTest, DamagedRecordsAreRefusedAndTheSceneIsLeftAlone) {
    ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter("CreateColor(\"a\", 1, 0, 0, 10, 10, #FF0000);\n"
                                                          "WaitKey();\n")}}),
              1);
    host::SleepMs(100);
    {
        ScopedLock lock(SceneLock);
        ScriptContext* context = GameContext();
        ASSERT_NE(context, nullptr);
        GeneratedImages images(1);
        std::vector<Record> records = WriteAll(&images);
        ASSERT_EQ(records.size(), 1u);
        const Record good = records[0];
        auto refused = [&](const char* what, auto damage) {
            Record r = good;
            damage(r);
            EXPECT_EQ(NodeDeserialize(r.data()), 0) << what;
        };
        // The layout: layer key, id, style presence, then the statement's str.
        refused("unknown layer key", [](Record& r) { r[0] ^= 0x55; });
        refused("statement without its end", [](Record& r) { std::memset(r.data() + 12, 'x', kNodeRecordSize - 12); });
        refused("statement that makes another node", [](Record& r) {
            uint8_t* q = static_cast<uint8_t*>(std::memchr(r.data() + 12, '"', 64));
            ASSERT_NE(q, nullptr);
            q[1] = 'b';
        });
        EXPECT_EQ(NodeDeserialize(good.data(), kNodeRecordSize - 1), 0);  // shorter than a record
        EXPECT_EQ(NodeDeserialize(good.data()), 1);                       // the good record still loads
    }
    test::FinishMain(true);
}

// A scrollbar comes back at the index it was stepped to, still taking input, and its record reads back the same.
TEST_F(NodeRecordTest, AScrollbarComesBackAtItsIndex) {
    ASSERT_EQ(
        test::StartMain({{"main.txt", test::Chapter("LoadColor(\"thumb\", 12, 10, #FFFFFF);\n"
                                                    "CreateScrollbar(\"sb\", 1, 100, 300, 301, 300, 0, HORIZONTAL, "
                                                    "\"thumb\");\n"
                                                    "Request(\"sb\", Increment);\n"
                                                    "Request(\"sb\", Next);\n"
                                                    "WaitKey();\n")}}),
        1);
    host::SleepMs(100);
    {
        ScopedLock lock(SceneLock);
        ScriptContext* context = GameContext();
        ASSERT_NE(context, nullptr);
        GeneratedImages images(1);
        const std::vector<Record> before = WriteAll(&images);
        ASSERT_EQ(before.size(), 2u);
        DeleteGameNodes(context->layerId);
        for (const Record& r : before) ASSERT_EQ(NodeDeserialize(r.data()), 1);
        SceneNode* sb = FindNodeByPath(LayerFirstNode(context->layerId), "sb");
        ASSERT_NE(sb, nullptr);
        ASSERT_NE(sb->scrollbar, nullptr);
        EXPECT_EQ(sb->scrollbar->currentIndex, 11u);  // 1 + 200 x 0.05
        EXPECT_EQ(sb->scrollbar->active, 1);
        EXPECT_EQ(sb->scrollbar->thumb->x, 111);
        EXPECT_EQ(WriteAll(&images), before);
    }
    test::FinishMain(true);
}

// A node whose attachment has no record in this engine makes its record fail, and the record stays empty.
TEST_F(NodeRecordTest, AnAttachmentWithoutARecordIsRefused) {
    SaveLinks saved = g_saveLinks;
    g_saveLinks.soundWrite = nullptr;
    ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter("CreateColor(\"a\", 1, 0, 0, 10, 10, #FF0000);\n"
                                                          "WaitKey();\n")}}),
              1);
    host::SleepMs(100);
    {
        ScopedLock lock(SceneLock);
        GameContext();
        std::vector<SceneNode*> nodes = SavedNodes();
        ASSERT_EQ(nodes.size(), 1u);
        SceneNode* a = nodes[0];
        // Stand-in for a channel the node owns: its first word names the node.
        void* fake[8] = {a};
        a->sound = reinterpret_cast<SoundChannel*>(fake);
        Record r(kNodeRecordSize, 0);
        EXPECT_EQ(NodeSerialize(r.data(), a, nullptr), 0);
        EXPECT_EQ(r, Record(kNodeRecordSize, 0));
        a->sound = nullptr;
        EXPECT_EQ(NodeSerialize(r.data(), a, nullptr), 1);
    }
    test::FinishMain(true);
    g_saveLinks = saved;
}

TEST(RecordBytes, WritersAndReadersStayInsideTheirBuffers) {
    uint8_t buffer[12] = {};
    RecordWriter w(buffer, sizeof buffer);
    w.I32(-2);
    w.Str("abc", 16);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.pos, 11u);
    w.U16(7);  // one byte short
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(buffer[11], 0);

    RecordReader r(buffer, 11);
    EXPECT_EQ(r.I32(), -2);
    char text[4];
    EXPECT_TRUE(r.Str(text, sizeof text));
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(r.U8(), 0);
    EXPECT_FALSE(r.ok);

    struct Case {
        std::vector<uint8_t> bytes;
        size_t capacity;
        bool ok;
    } cases[] = {
        {{'a', 0, 0, 0, 0}, 4, true},                  // text and four zeros
        {{'a', 0, 0, 0}, 4, false},                    // only three zeros before the end
        {{'a', 'b', 'c', 'd', 0, 0, 0, 0}, 4, false},  // does not fit with its NUL
        {{'a', 0, 1, 0, 0}, 4, false},                 // a byte among the zeros
        {{'a', 'b'}, 4, false},                        // no end at all
    };
    for (const Case& c : cases) {
        RecordReader s(c.bytes.data(), c.bytes.size());
        char out[8];
        EXPECT_EQ(s.Str(out, c.capacity), c.ok) << c.bytes.size();
    }
    const uint8_t words[] = {2, 0, 0, 0, 1, 0, 0, 0};
    RecordReader strict(words, sizeof words);
    EXPECT_FALSE(strict.StrictOpt());
    EXPECT_FALSE(strict.ok);
    RecordReader loose(words, sizeof words);
    EXPECT_FALSE(loose.Opt());
    EXPECT_TRUE(loose.Opt());
}

}  // namespace
}  // namespace hv
