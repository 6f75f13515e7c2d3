// The game chain's state image: written from a live chain, rebuilt into a suspended chain that runs on from where it
// stood; damaged images refused before anything changes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "resources/format_constants.h"
#include "runner_harness.h"
#include "script/parser.h"
#include "script/script_state.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace hv::test {
namespace {

const char* const kMain =
    "\nchapter main {\n$m = 1;\n}\n"
    "scene s {\n$a = 1;\n$s = 1;\n}\n"
    "cut c {select {\n}\n}\n";
const char* const kSecond = "\nchapter second {\n$x = 1;\n$b = 2;\n}\n";

ScriptBlock* Block(ScriptContext* c, const char* name) {
    for (ScriptBlock* b = &c->firstBlock; b; b = b->next)
        if (std::strcmp(b->name, name) == 0) return b;
    return nullptr;
}

const char* At(const ScriptBlock* b, const char* text) { return std::strstr(b->bodyStart, text); }

uint32_t U32At(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t{v[at]} | uint32_t{v[at + 1]} << 8 | uint32_t{v[at + 2]} << 16 | uint32_t{v[at + 3]} << 24;
}

void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// The game chain as a chapter call leaves it: main called second (returnTo leads back), second runs at its second
// statement, main is calling scene s, and cut c stands in a select at its body's first byte.
struct SavedChain {
    std::vector<uint8_t> image;
    int32_t mainLayer = 0, secondLayer = 0;
};

SavedChain BuildAndSave() {
    SavedChain saved;
    WriteFixture({{"main.txt", kMain}, {"second.txt", kSecond}});
    GetScriptSystem().initialised = 1;  // as a game start leaves it: the stops free the chain
    ScriptContext* head = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    EXPECT_EQ(head, &GetScriptSystem().game);
    if (!head) return saved;
    ScriptContext* second = LoadScriptInChain(kChainGame, "second.txt", "second", head);
    EXPECT_NE(second, nullptr);
    if (!second) return saved;
    // The chain thread followed main's call into second: switchTo is cleared then, returnTo leads back.
    ContextSetRunning(second, true);
    saved.mainLayer = head->layerId;
    saved.secondLayer = second->layerId;

    ScriptBlock* main = Block(head, "main");
    ScriptBlock* s = Block(head, "s");
    ScriptBlock* c = Block(head, "c");
    main->resume = main->bodyEnd + 1;  // its statements are done
    main->state = kBlockCalling;
    main->callee = s;
    s->caller = main;
    s->resume = At(s, "$s");
    std::strcpy(s->scope, "main/s");
    std::strcpy(s->paramValues[3], "third value");
    c->selectStart = c->bodyStart;  // offset 0, still a select
    c->selectEnd = At(c, "}");
    c->mode = kBlockModeProcess;
    Block(second, "second")->resume = At(Block(second, "second"), "$b");

    saved.image = SerializeScriptState();
    StopScriptThreads();  // the load road frees the chain before it restores
    return saved;
}

TEST(ScriptState, ImageHoldsTheLayoutsSizes) {
    SavedChain saved = BuildAndSave();
    const std::vector<uint8_t>& image = saved.image;
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(std::memcmp(image.data(), "HVSS", 4), 0);
    EXPECT_EQ(U32At(image, 4), kFormatMarker);
    // Two contexts, four blocks, and the two texts.
    const size_t expected = 16 + 1024 * (2 + 4) + std::strlen(kMain) + std::strlen(kSecond);
    EXPECT_EQ(image.size(), expected);
    EXPECT_EQ(U32At(image, 8), expected);
    EXPECT_EQ(U32At(image, 12), 2u);
    EXPECT_EQ(ScriptStateImageCheck(image.data(), image.size()), 1);
    EXPECT_EQ(U32At(image, 16), 1u);  // slot 0 holds main.txt
}

TEST(ScriptState, RestoredChainIsRelinkedAndRunsOnFromItsPositions) {
    SavedChain saved = BuildAndSave();
    ASSERT_FALSE(saved.image.empty());
    VarsClearLocals();
    SetRunState(kRunStateRestoring);
    ASSERT_EQ(RestoreScriptState(saved.image.data(), saved.image.size()), 1);

    ScriptContext* head = &GetScriptSystem().game;
    ScriptContext* second = head->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(head->switchTo, nullptr);
    EXPECT_EQ(second->returnTo, head);
    EXPECT_FALSE(ContextIsRunning(head));
    EXPECT_TRUE(ContextIsRunning(second));
    EXPECT_EQ(FindContextByKey(saved.mainLayer), head);
    EXPECT_EQ(FindContextByKey(saved.secondLayer), second);
    EXPECT_NE(head->layerId, -1);
    EXPECT_NE(second->layerId, -1);

    ScriptBlock* main = Block(head, "main");
    ScriptBlock* s = Block(head, "s");
    ScriptBlock* c = Block(head, "c");
    EXPECT_EQ(head->currentBlock, main);
    EXPECT_EQ(main->state, kBlockCalling);
    EXPECT_EQ(main->callee, s);
    EXPECT_EQ(s->caller, main);
    EXPECT_EQ(s->resume, At(s, "$s"));
    EXPECT_STREQ(s->scope, "main/s");
    EXPECT_STREQ(s->paramValues[3], "third value");
    EXPECT_EQ(c->selectStart, c->bodyStart);
    EXPECT_EQ(c->selectEnd, At(c, "}"));
    EXPECT_EQ(c->mode, kBlockModeProcess);
    EXPECT_EQ(c->blockThread, nullptr);
    EXPECT_EQ(FindBlockById(s->savedId), s);
    ASSERT_NE(head->thread, nullptr);
    EXPECT_EQ(ThreadGetState(head->thread, ScriptThreadMain), 2);  // suspended until the load road resumes it

    // Resumed, it finishes second from $b, returns to main and goes on in s from $s.
    SetRunState(kRunStateRunning);
    ASSERT_EQ(ThreadResume(head->thread, ScriptThreadMain), 1);
    EXPECT_TRUE(host::ThreadJoin(head->thread, 600000));
    EXPECT_EQ(Number("$b"), 2);
    EXPECT_EQ(Number("$s"), 1);
    EXPECT_EQ(Number("$x"), -12345);
    EXPECT_EQ(Number("$a"), -12345);
    EXPECT_EQ(Number("$m"), -12345);
    StopScriptThreads();
}

TEST(ScriptState, DamagedImagesAreRefusedBeforeAnythingChanges) {
    SavedChain saved = BuildAndSave();
    const std::vector<uint8_t>& good = saved.image;
    ASSERT_FALSE(good.empty());
    const size_t pathLength = std::strlen(reinterpret_cast<const char*>(good.data() + 20));
    const size_t firstBlock = 16 + 4 + (pathLength + 4) + 4 + std::strlen(kMain) + 63 * 4 + 7 * 4;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(good.data() + firstBlock)), "main");
    const size_t scopeLength = std::strlen(reinterpret_cast<const char*>(good.data() + firstBlock + 8));
    const size_t mainWords = firstBlock + 8 + scopeLength + 4;  // behind the name and the scope
    ASSERT_EQ(U32At(good, mainWords), 1u);                      // the block's identifier
    ASSERT_EQ(U32At(good, mainWords + 4), 1u);                  // in use
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;  // written as a u32 at `at`
    } cases[] = {
        {"magic", 0, 0x53535648u ^ 1},
        {"format marker", 4, kFormatMarker + 1},
        {"total larger than the image", 8, static_cast<uint32_t>(good.size() + 1)},
        {"total smaller than the regions", 8, static_cast<uint32_t>(good.size() - 1)},
        {"one context more", 12, 3},
        {"one context less", 12, 1},
        {"file flag 2", 16, 2},
        {"source size past the image", 16 + 4 + pathLength + 4, 0x7fffffffu},
        {"source size 0", 16 + 4 + pathLength + 4, 0},
        {"context identifier 0", firstBlock - 28, 0},
        {"context not in use", firstBlock - 20, 0},
        {"block state 3", mainWords + 8, 3},
        {"block mode 0", mainWords + 20, 0},
        {"block in use 2", mainWords + 4, 2},
        {"parameter flag 2", mainWords + 28, 2},
        {"block identifier repeated", mainWords, 2},
        {"name without its end", firstBlock + 4, 0x41414141u},
        {"garbage after the end entry", 16 + 1024 * 4 + std::strlen(kMain) - 8, 0xffu},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        PutU32(bad, c.at, c.value);
        EXPECT_EQ(ScriptStateImageCheck(bad.data(), bad.size()), 0) << c.what;
        EXPECT_EQ(RestoreScriptState(bad.data(), bad.size()), 0) << c.what;
        EXPECT_FALSE(GetScriptSystem().game.inUse) << c.what;
    }
    // Every truncation is refused.
    for (size_t n = 0; n < good.size(); n += n < 64 ? 1 : 97) {
        EXPECT_EQ(ScriptStateImageCheck(good.data(), n), 0) << n;
        EXPECT_EQ(RestoreScriptState(good.data(), n), 0) << n;
    }
    EXPECT_FALSE(GetScriptSystem().game.inUse);
    EXPECT_EQ(RestoreScriptState(nullptr, 0), 0);
}

TEST(ScriptState, ChainWithNothingRunningIsNotRestored) {
    WriteFixture({{"main.txt", kMain}});
    GetScriptSystem().initialised = 1;
    ScriptContext* head = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    ASSERT_NE(head, nullptr);
    std::vector<uint8_t> image = SerializeScriptState();
    StopScriptThreads();
    ASSERT_FALSE(image.empty());
    SetRunState(kRunStateRestoring);
    EXPECT_EQ(RestoreScriptState(image.data(), image.size()), 0);
    EXPECT_FALSE(GetScriptSystem().game.inUse);
    EXPECT_EQ(GetScriptSystem().game.thread, nullptr);
    SetRunState(kRunStateRunning);
}

}  // namespace
}  // namespace hv::test
