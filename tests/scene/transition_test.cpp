// The rule-image transition on the virtual clock: the rule map, the ramp at the first, middle and last frames, the
// pixels drawn through it, the end (reset or held) and the starts that make no transition.
#include <cstdio>
#include <string>

#include "core/threads.h"
#include "host/host.h"
#include "render/sprite.h"
#include "scene/easing.h"
#include "scene/waits.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;
using hv::test::PresentedPixel;

namespace {

constexpr uint32_t kRgb = 0x00FFFFFF;

// A 4 x 1 rule whose green bytes are 0, 64, 255 and 255, written as a 24-bit BMP file.
std::string WriteRule() {
    // Beside the test (image names stay below the game's folder); removed when the test ends.
    const std::string path = "transition_rule_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                             "_" + std::to_string(reinterpret_cast<uintptr_t>(&path) & 0xFFFF) + ".bmp";
    unsigned char bmp[54 + 12] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(2, sizeof bmp);
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 1);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, 12);
    const unsigned char greens[4] = {0, 64, 255, 255};
    for (int x = 0; x < 4; ++x) bmp[54 + x * 3 + 1] = greens[x];
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bmp, 1, sizeof bmp, f);
    std::fclose(f);
    return path;
}

class TransitionTest : public hv::test::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        path_ = WriteRule();
        rule_ = path_;
    }
    void TearDown() override {
        std::remove(path_.c_str());
        SceneTest::TearDown();
    }
    void Start(SceneNode* node, int32_t ms, int32_t from, int32_t to, int32_t softness, const char* rule) {
        MatchRequest r{};
        r.timeMs = ms;
        r.word1 = from;
        r.word2 = to;
        r.period = softness;
        r.effectName = rule;
        r.tempo = "";
        LockAcquire(SceneLock);
        EXPECT_EQ(StartTransition(node, &r), 1);
        SetActionsRunning(1);
        ResetActionClocks();
        LockRelease(SceneLock);
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            host::SleepMs(16);
            LockAcquire(SceneLock);
            UpdateAllNodes();
            LockRelease(SceneLock);
        }
    }
    // Draws the scene as it stands and reads one pixel.
    static uint32_t Shown(int x, int y) {
        LockAcquire(SceneLock);
        DrawWholeScene();
        LockRelease(SceneLock);
        return PresentedPixel(x, y) & kRgb;
    }
    std::string path_, rule_;
};

TEST_F(TransitionTest, AppearsFromTheDarkestRulePixelsAndEndsAsAPlainSprite) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0x000000, 0), nullptr);
    SceneNode* node = MakePlane("pic", 0, 0, 800, 600, 0xFFFFFF, 1);
    ASSERT_NE(node, nullptr);
    Start(node, 1000, 0, 1000, 1000, rule_.c_str());
    TransitionBlock& t = node->transition;
    ASSERT_NE(t.ruleMap, nullptr);
    EXPECT_EQ(node->maskSlot, MaskTransitionStep);
    EXPECT_EQ(node->spriteDrawSlot, NodeSpriteDrawRule);
    EXPECT_EQ(t.frameCount, 60u);
    EXPECT_EQ(t.ruleMap[10 * 800 + 100], 0);
    // Texels 0..3 spread over the 800 columns: texel 3 only reaches the last.
    EXPECT_EQ(t.ruleMap[10 * 800 + 300], 64);
    EXPECT_EQ(t.ruleMap[599 * 800 + 500], 64);
    EXPECT_EQ(t.ruleMap[0 * 800 + 700], 255);
    // Start level 0: the soft edge is the one entry 255 at index 0.
    EXPECT_EQ(t.ramp[0], 255);
    EXPECT_EQ(t.ramp[1], 0);

    // Frame 1: g = 4, the edge starts at 5 and falls by 255 / 5 x 0.255 = 13.005 an entry.
    Frames(1);
    EXPECT_EQ(t.ramp[4], 255);
    EXPECT_EQ(t.ramp[5], 255);
    EXPECT_EQ(t.ramp[6], 241);
    EXPECT_EQ(t.ramp[24], 7);
    EXPECT_EQ(t.ramp[25], 0);
    // Weight mul[255][mul[255][255]] = 253 over black: 255 x 253 >> 8.
    EXPECT_EQ(Shown(100, 10), 0xFCFCFCu);
    EXPECT_EQ(Shown(300, 10), 0x000000u);
    EXPECT_EQ(Shown(700, 10), 0x000000u);

    // Frame 30: g = 127, edge at 128 falling by 0.508 an entry, down to 190 at the last entry.
    Frames(29);
    EXPECT_EQ(t.ramp[127], 255);
    EXPECT_EQ(t.ramp[128], 255);
    EXPECT_EQ(t.ramp[129], 254);
    EXPECT_EQ(t.ramp[255], 190);
    EXPECT_EQ(Shown(300, 10), 0xFCFCFCu);
    // ramp 190: mul[255][190] = 189, mul[255][189] = 188, 255 x 188 >> 8 = 187.
    EXPECT_EQ(Shown(700, 10), 0xBBBBBBu);

    // Frame 60 reaches the table's last entry; the step past it still shows it, and the one after ends.
    Frames(30);
    const int32_t g = t.easing->At(60);
    EXPECT_EQ(t.ramp[g], 255);
    Frames(1);
    EXPECT_EQ(node->maskSlot, MaskTransitionStep);
    Frames(1);
    EXPECT_EQ(node->maskSlot, NodeStateIdle);
    EXPECT_EQ(node->spriteDrawSlot, NodeSpriteDraw);
    EXPECT_EQ(t.ruleMap, nullptr);
    EXPECT_EQ(Shown(700, 10), 0xFFFFFFu);
    EXPECT_EQ(Shown(100, 599), 0xFFFFFFu);
}

TEST_F(TransitionTest, DisappearingEndsHeldWithEveryEntryZero) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0x0000FF, 0), nullptr);
    SceneNode* node = MakePlane("pic", 0, 0, 800, 600, 0xFFFFFF, 1);
    // Levels beyond 0..1000 are taken as the nearest end.
    Start(node, 100, 4000, -50, 500, rule_.c_str());
    TransitionBlock& t = node->transition;
    EXPECT_EQ(t.startLevel, 255);
    EXPECT_EQ(t.endLevel, 0);
    EXPECT_EQ(t.frameCount, 6u);
    Frames(8);
    EXPECT_EQ(t.held, 1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t.ramp[i], 0) << i;
    EXPECT_EQ(node->spriteDrawSlot, NodeSpriteDrawRule);
    EXPECT_EQ(Shown(100, 10), 0x0000FFu);
    EXPECT_EQ(Shown(700, 10), 0x0000FFu);
    EXPECT_EQ(MaskTransitionStep(node), 0);
    LockAcquire(SceneLock);
    MatchRequest probe{};
    probe.waited = reinterpret_cast<void*>(MaskTransitionStep);
    EXPECT_EQ(TestActionRunning(node, &probe), 0);  // a held transition counts as ended
    LockRelease(SceneLock);
}

TEST_F(TransitionTest, StartsThatMakeNoTransition) {
    SceneNode* node = MakePlane("pic", 0, 0, 800, 600, 0xFFFFFF, 1);
    const std::string longName(300, 'a');
    for (const char* rule : {"NULL", "null.bmp", "", "missing.bmp", longName.c_str()}) {
        SCOPED_TRACE(rule);
        Start(node, 1000, 0, 1000, 100, rule);
        EXPECT_EQ(node->maskSlot, NodeStateIdle);
        EXPECT_EQ(node->spriteDrawSlot, NodeSpriteDraw);
        EXPECT_EQ(node->transition.ruleMap, nullptr);
    }
    // A hard edge for softness 0: no entry between 255 and 0.
    Start(node, 1000, 0, 1000, 0, rule_.c_str());
    Frames(30);
    int soft = 0;
    for (int i = 0; i < 256; ++i) soft += node->transition.ramp[i] != 0 && node->transition.ramp[i] != 255;
    EXPECT_EQ(soft, 0);
    // A node without a sprite takes no transition.
    ASSERT_EQ(SceneCreateName("", 1, "s", "group"), 1);
    LockAcquire(SceneLock);
    SceneNode* group = FindNodeByPath(LayerFirstNode(1), "group");
    LockRelease(SceneLock);
    Start(group, 1000, 0, 1000, 100, rule_.c_str());
    EXPECT_EQ(group->maskSlot, NodeStateIdle);
}

}  // namespace
