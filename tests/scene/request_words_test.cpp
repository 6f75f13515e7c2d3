// Request words by node kind, by table.
#include <string>

#include "core/threads.h"
#include "host/host.h"
#include "render/sprite.h"
#include "scene/request_words.h"
#include "scene_test_support.h"
#include "script/context.h"

using namespace hv;
using hv::test::MakePlane;

namespace {

class RequestWordsTest : public hv::test::SceneTest {};

// A null check means that only the result counts. Otherwise the check looks at the node right
// after the word has run and must return true as well.
struct WordCase {
    const char* word;
    int result;
    bool (*check)(const SceneNode* node);
};

// Sends the words straight to the node's requestSlot, in table order and without resetting the
// node between them, so each row starts from the state the rows before it left. The lock is held
// from the first word to the last check, and an empty string means that every row matched.
std::string RunWords(SceneNode* node, const WordCase* cases, size_t count) {
    std::string failures;
    LockAcquire(SceneLock);
    for (size_t i = 0; i < count; ++i) {
        const int result = node->requestSlot(node, cases[i].word);
        if (result != cases[i].result || (cases[i].check && !cases[i].check(node))) {
            failures += std::string("[") + cases[i].word + "] gave " + std::to_string(result) + "\n";
        }
    }
    LockRelease(SceneLock);
    return failures;
}

TEST_F(RequestWordsTest, ImageWords) {
    // Alpha 128 makes the plane translucent, so Smoothing is accepted here; the opaque plane of
    // the next test gets 0 for the same word.
    SceneNode* node = MakePlane("img", 0, 0, 8, 8, 0xFFFFFF, 0, 128);
    ASSERT_NE(node, nullptr);
    // 74 characters, of which a cut at 63 leaves Lock and 59 blanks. The string has to outlive the
    // table, which keeps only its c_str() pointer.
    const std::string longWord = "Lock" + std::string(70, ' ');
    // The order of the rows matters. The last UnLock leaves locked at 0, so the long word further
    // down passes only if it sets the lock itself, and Enter has to bring back the draw slot that
    // Erase replaced.
    const WordCase cases[] = {
        {"Lock", 1, [](const SceneNode* n) { return n->locked == 1; }},
        {"UnLock now", 1, [](const SceneNode* n) { return n->locked == 0; }},
        {"Lock\tfor good", 1, [](const SceneNode* n) { return n->locked == 1; }},
        {"Locked", 0, nullptr},
        {"lock", 0, nullptr},
        {"UnLock", 1, [](const SceneNode* n) { return n->locked == 0; }},
        {"Smoothing", 1, [](const SceneNode* n) { return (n->sprite->drawMode & kDrawModeSmoothBit) != 0; }},
        {"Smoothing again", 1, [](const SceneNode* n) { return (n->sprite->drawMode & kDrawModeSmoothBit) != 0; }},
        {"SmoothingX", 0, nullptr},
        {"UnSmoothing", 1, [](const SceneNode* n) { return (n->sprite->drawMode & kDrawModeSmoothBit) == 0; }},
        {"AddRender", 1, [](const SceneNode* n) { return n->sprite->drawMode == kDrawModeAdd; }},
        {"SubRender", 1, [](const SceneNode* n) { return n->sprite->drawMode == kDrawModeSub; }},
        {"NormalRender", 1, [](const SceneNode* n) { return n->sprite->drawMode == kDrawModeAlpha; }},
        {"Erase", 1, [](const SceneNode* n) { return n->drawSlot == NodeStateErase && n->textSlot == NodeStateIdle; }},
        {"Enter", 1, [](const SceneNode* n) { return n->drawSlot == NodeDrawSprite; }},
        {"Increment", 0, nullptr},
        {"Play", 0, nullptr},
        {"Stop", 0, nullptr},
        {"", 0, nullptr},
        // Cut at 63 bytes, the word still stands before a blank.
        {longWord.c_str(), 1, [](const SceneNode* n) { return n->locked == 1; }},
        {"Disused", 1, [](const SceneNode* n) { return n->disused == 1; }},
    };
    EXPECT_EQ(RunWords(node, cases, std::size(cases)), "");
    // A request text of more than 63 letters matches no word.
    LockAcquire(SceneLock);
    // The text does contain Lock, at its 63rd letter, but a word counts only from the start of the
    // text.
    EXPECT_EQ(node->requestSlot(node, (std::string(63, 'L') + "ock").c_str()), 0);
    LockRelease(SceneLock);
}

TEST_F(RequestWordsTest, OpaqueImagesAreNotSmoothedAndNodesWithoutSpriteKnowOnlyTheCommonWords) {
    SceneNode* opaque = MakePlane("opaque", 0, 0, 8, 8, 0xFFFFFF);
    ASSERT_NE(opaque, nullptr);
    ASSERT_EQ(SceneCreateName("", 1, "s", "name"), 1);
    LockAcquire(SceneLock);
    // SceneCreateName gives back only a status, so the node is looked up by its path on layer 1,
    // under the lock.
    SceneNode* name = FindNodeByPath(LayerFirstNode(1), "name");
    LockRelease(SceneLock);
    // Only switching smoothing on is refused for an opaque image; UnSmoothing still answers 1.
    const WordCase opaqueCases[] = {{"Smoothing", 0, nullptr}, {"UnSmoothing", 1, nullptr}};
    EXPECT_EQ(RunWords(opaque, opaqueCases, std::size(opaqueCases)), "");
    const WordCase nameCases[] = {
        {"Erase", 0, nullptr},
        {"AddRender", 0, nullptr},
        {"Lock", 1, [](const SceneNode* n) { return n->locked == 1; }},
        {"Disused", 1, [](const SceneNode* n) { return n->disused == 1; }},
    };
    EXPECT_EQ(RunWords(name, nameCases, std::size(nameCases)), "");
}

// A process block's own thread as the runner drives it: a rewind parks the block, a run from begin: runs it.
unsigned ProcessThread(void* argument) {
    auto* block = static_cast<ScriptBlock*>(argument);
    // The state is read once per round and both answers depend on that reading. States other than
    // ended, rewind and run from entry are left as they are, which is why a paused, resumed or
    // stopped block keeps its state until the next word.
    for (;;) {
        const int32_t state = BlockGetState(block);
        if (state == kBlockEnded) return 0;
        if (state == kBlockRewind) BlockSetState(block, kBlockParked);
        if (state == kBlockRunFromEntry) BlockSetState(block, kBlockRunning);
        // A signal that arrives between reading the state and this reset is lost. The timeout of 5
        // on the wait bounds the delay, because the next round reads the state again anyway.
        host::EventReset(block->event);
        host::WaitOne(block->event, 5);
    }
}

TEST_F(RequestWordsTest, ProcessWordsDriveTheBlock) {
    // Static, because the thread and the process node both hold the block's address, and an
    // assertion that fails would leave this function while the thread is still polling.
    static ScriptBlock block{};
    block.event = host::EventCreate(true, false);
    // The event and the state are set before the thread starts, since its first round already
    // reads the one and waits on the other.
    BlockSetState(&block, kBlockRunning);
    block.blockThread = ThreadStart(ProcessThread, 0, &block);
    ASSERT_NE(block.blockThread, nullptr);
    ASSERT_EQ(SceneCreateProcess("", 1, "s", "proc", &block, 0, "0", "0"), 1);
    // The state column is what the block shows after the request. Open ends in parked and Start in
    // running, the states ProcessThread sets in answer to a rewind and a run from entry. Pause,
    // Resume and Open appear twice to show that repeating them changes nothing, and Play, Lock and
    // UnLock leave the block stopped.
    const struct {
        const char* word;
        int result;
        int32_t state;
    } cases[] = {
        {"Pause", 1, kBlockPaused},  {"Pause", 1, kBlockPaused},   {"Resume", 1, kBlockResume},
        {"Resume", 1, kBlockResume}, {"Open", 1, kBlockParked},    {"Open", 1, kBlockParked},
        {"Start", 1, kBlockRunning}, {"Stop", 1, kBlockStopped},   {"Play", 0, kBlockStopped},
        {"Lock", 1, kBlockStopped},  {"UnLock", 1, kBlockStopped},
    };
    for (const auto& c : cases) {
        // Each word as the Request command sends it, the scene lock taken twice over as by a nested caller.
        LockAcquire(SceneLock);
        // SceneRequest reports 1 even for Play, which the slot itself answers with 0, as the
        // direct calls after the loop show.
        EXPECT_EQ(SceneRequest("proc", 1, c.word), 1);
        LockAcquire(SceneLock);
        SceneNode* node = FindNodeByPath(LayerFirstNode(1), "proc");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->requestSlot(node, "Lock"), 1);
        // Undoes the direct Lock, so the next word again meets an unlocked node.
        node->locked = 0;
        LockRelease(SceneLock);
        LockRelease(SceneLock);
        EXPECT_EQ(BlockGetState(&block), c.state) << c.word;
    }
    LockAcquire(SceneLock);
    SceneNode* node = FindNodeByPath(LayerFirstNode(1), "proc");
    EXPECT_EQ(node->requestSlot(node, "Play"), 0);
    EXPECT_EQ(node->requestSlot(node, "Stop"), 1);
    LockRelease(SceneLock);
    // The node goes before the event, because the node refers to the block that the event belongs
    // to.
    EXPECT_EQ(SceneDelete("proc", 1), 1);
    host::EventDestroy(block.event);
}

}  // namespace
