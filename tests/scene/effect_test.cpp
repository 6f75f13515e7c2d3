// Effects on nodes: effect nodes with a colour filter at exact presented pixels, the name rules, starting over a
// running effect, the end, and the effects' frame clock on the virtual clock.
#include <algorithm>
#include <string>

#include "core/threads.h"
#include "host/host.h"
#include "render/effects.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/easing.h"
#include "scene/effects.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;
using hv::test::PresentedPixel;

namespace {

constexpr uint32_t kRgb = 0x00FFFFFF;

class EffectTest : public hv::test::SceneTest {
  protected:
    static SceneNode* Find(const char* path) {
        LockAcquire(SceneLock);
        SceneNode* node = FindNodeByPath(LayerFirstNode(1), path);
        LockRelease(SceneLock);
        return node;
    }
    static void RunFrames(uint32_t ms) {
        DrawSync(1);
        host::SleepMs(ms);
        DrawSync(0);
    }
    static MatchRequest Request(const char* name, int32_t w, int32_t h) {
        MatchRequest r{};
        r.effectName = name;
        r.width = w;
        r.height = h;
        return r;
    }
};

// A red background with a green band; the filter of width 6 sits over both (its image is 8 wide).
TEST_F(EffectTest, FilterNodeRecoloursWhatLiesBelowItsRectangle) {
    const struct {
        const char* name;
        uint32_t red, green;  // red: L = 27; green: L = 150
    } cases[] = {
        {"NegaPosi", 0x00FFFF, 0xFF00FF},
        {"Monochrome", 0x1B1B1B, 0x969696},
        {"Sepia", 0x39391B, 0xB4B496},
        {"PlorinBlue", 0x1B2F6B, 0x96AAE6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0xFF0000, 0), nullptr);
        ASSERT_NE(MakePlane("band", 0, 21, 800, 1, 0x00FF00, 1), nullptr);
        ASSERT_EQ(SceneCreateEffect("", 1, "s", "fx", 5, "10", "20", c.name, "6", "3"), 1);
        SceneNode* fx = Find("fx");
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->effectName[0], 0);  // filters run unnamed: they save no progress
        EXPECT_EQ(fx->effectUpdate, NodeStateIdle);
        RunFrames(100);
        EXPECT_EQ(PresentedPixel(10, 20) & kRgb, c.red);
        EXPECT_EQ(PresentedPixel(15, 22) & kRgb, c.red);
        EXPECT_EQ(PresentedPixel(12, 21) & kRgb, c.green);
        EXPECT_EQ(PresentedPixel(16, 20) & kRgb, 0xFF0000u);  // past the width, inside the image
        EXPECT_EQ(PresentedPixel(9, 20) & kRgb, 0xFF0000u);
        EXPECT_EQ(PresentedPixel(10, 23) & kRgb, 0xFF0000u);
        EXPECT_EQ(PresentedPixel(16, 21) & kRgb, 0x00FF00u);
        SceneDelete("*", 1);
    }
}

TEST_F(EffectTest, OnlyKnownNamesFollowedByAnEndStartAnEffect) {
    const struct {
        const char* name;
        const char* width;
        int result;
    } cases[] = {
        {"NegaPosi", "8", 1},  {"NegaPosi\tslow", "8", 1}, {"NegaPosi now", "8", 1},
        {"negaposi", "8", 0},  {"NegaPosi1", "8", 0},      {"NegaPosi;", "8", 0},
        {"", "8", 0},          {"Nega", "8", 0},           {"NegaPosi", "0", 0},
        {"NegaPosi", "-4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.width);
        EXPECT_EQ(SceneCreateEffect("", 1, "s", "fx", 5, "0", "0", c.name, c.width, "4"), c.result);
        EXPECT_EQ(Find("fx") != nullptr, c.result == 1);
        SceneDelete("fx", 1);
    }
    EXPECT_EQ(SceneCreateEffect("", 1, "s", "fx", 5, "0", "0", nullptr, "8", "4"), 0);
}

TEST_F(EffectTest, StartingOverARunningEffectEndsItAndARefusedStartChangesNothing) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0xFF0000, 0), nullptr);
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "fx", 5, "0", "0", "NegaPosi", "8", "4"), 1);
    SceneNode* fx = Find("fx");
    RunFrames(50);
    EXPECT_EQ(PresentedPixel(1, 1) & kRgb, 0x00FFFFu);

    LockAcquire(SceneLock);
    void* first = fx->effectState;
    Sprite* firstSprite = fx->sprite;
    // A refused start (no size, as DrawEffect asks it) keeps the running filter, its state and its picture.
    // (The operation reports 1 whatever its nodes did.)
    EXPECT_EQ(SceneDrawEffect("fx", 1, 0, 0, 0, "Sepia", "", nullptr, 0), 1);
    MatchRequest bad = Request("Sepia", 0, 4);
    EXPECT_EQ(ApplyEffect(fx, &bad), 0);
    EXPECT_EQ(fx->effectState, first);
    EXPECT_EQ(fx->sprite, firstSprite);
    // A good one ends the filter (its state and picture go) and installs its own.
    MatchRequest sepia = Request("Sepia", 8, 4);
    EXPECT_EQ(ApplyEffect(fx, &sepia), 1);
    EXPECT_NE(fx->effectState, nullptr);
    EXPECT_EQ(fx->effectEnd, EndEffect);
    LockRelease(SceneLock);
    RunFrames(50);
    EXPECT_EQ(PresentedPixel(1, 1) & kRgb, 0x39391Bu);

    // The end leaves the last filtered picture, drawn as a plain sprite, and nothing that points at the state.
    LockAcquire(SceneLock);
    EXPECT_EQ(fx->effectEnd(fx, 1), 1);
    EXPECT_EQ(fx->effectState, nullptr);
    EXPECT_EQ(fx->spriteDrawSlot, NodeSpriteDraw);
    EXPECT_EQ(fx->effectUpdate, NodeStateIdle);
    EXPECT_EQ(fx->effectEnd(fx, 1), 0);
    EXPECT_EQ(EndEffect(nullptr, 1), 0);
    Surface* last = fx->sprite->image;
    EXPECT_EQ(last->rows[1][1] & kRgb, 0x39391Bu);
    LockRelease(SceneLock);
    // The frame below changes; the ended filter no longer follows it.
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0x0000FF, 0), nullptr);
    RunFrames(50);
    EXPECT_EQ(PresentedPixel(1, 1) & kRgb, 0x39391Bu);
    EXPECT_EQ(PresentedPixel(9, 1) & kRgb, 0x0000FFu);
    // A node deleted with a running filter frees it (the sanitizer build sees a leak otherwise).
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "fx2", 5, "0", "0", "Monochrome", "8", "4"), 1);
    SceneDelete("fx2", 1);
}

// A picture whose bytes follow the column and row, so each block's average is known.
SceneNode* MakePicture(const char* path) {
    Sprite* sprite = SpriteNewSurface(800, 600, 0, 255);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            sprite->image->rows[y][x] = 0xFF000000u | ((x + y) & 255) << 16 | (y & 255) << 8 | (x & 255);
    sprite->image->kind = kSurfaceKindOpaqueSampled;
    if (!SceneCreateImage("", 1, "s", path, sprite, 1, "0", "0")) return nullptr;
    LockAcquire(SceneLock);
    SceneNode* node = FindNodeByPath(LayerFirstNode(1), path);
    LockRelease(SceneLock);
    return node;
}

void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        host::SleepMs(16);
        LockAcquire(SceneLock);
        UpdateAllNodes();
        LockRelease(SceneLock);
    }
}

// 0 to 1000 over a second on 800 x 600: blocks grow along the linear curve toward 60 pixels (a tenth of 600); frame
// k draws entry k of the table, and the mosaic of the last frame is held.
TEST_F(EffectTest, MosaicGrowsFrameByFrameIsHeldAndGivesTheImageBack) {
    SceneNode* node = MakePicture("pic");
    ASSERT_NE(node, nullptr);
    Surface* original = node->sprite->image;
    ASSERT_EQ(SceneDrawEffect("pic", 1, 1000, 0, 1000, "Mosaic", "", nullptr, 0), 1);
    EXPECT_STREQ(node->effectName, "Mosaic");
    Surface* working = node->sprite->image;
    ASSERT_NE(working, original);
    EXPECT_EQ(working->rows[10][13], original->rows[10][13]);  // frame 0: block 0 draws nothing
    // The block size of frame i is entry i of the linear table over 60 frames, amplitude 60.
    EasingTable* table = nullptr;
    ASSERT_EQ(EaseLinear(&table, 60, 60), 1);
    // A block of n from column c0 averages blue c0 + (n - 1) / 2, green (n - 1) / 2 and red n - 1 on the first row.
    auto block = [](int n, int c0) {
        return 0xFF000000u | uint32_t(c0 + n - 1) << 16 | uint32_t((n - 1) / 2) << 8 | uint32_t(c0 + (n - 1) / 2);
    };
    Frames(30);  // frame 29
    int n = table->At(29);
    EXPECT_EQ(n, 28);
    EXPECT_EQ(working->rows[0][0], block(n, 0));
    EXPECT_EQ(working->rows[n - 1][n - 1], block(n, 0));
    EXPECT_EQ(working->rows[0][n], block(n, n));
    Frames(30);  // frame 59, the last one drawn: blocks of 59
    n = table->At(59);
    EXPECT_EQ(n, 59);
    EXPECT_EQ(working->rows[0][0], block(n, 0));
    EXPECT_EQ(working->rows[0][n] & 0xFF, uint32_t(n + 29));
    EaseTableFree(&table);
    Frames(1);  // the frames are used up: held
    EXPECT_EQ(node->effectUpdate, NodeStateIdle);
    EXPECT_NE(node->effectState, nullptr);
    EXPECT_EQ(node->sprite->image, working);

    // A new mosaic ends the held one (the picture comes back first) and, going to 0, ends by giving it back.
    ASSERT_EQ(SceneDrawEffect("pic", 1, 100, 1000, 0, "Mosaic", "", nullptr, 0), 1);
    Frames(8);
    EXPECT_EQ(node->effectState, nullptr);
    EXPECT_EQ(node->effectName[0], 0);
    EXPECT_EQ(node->sprite->image, original);
    EXPECT_EQ(node->sprite->ownsImage, 1);
    EXPECT_EQ(original->rows[0][0], 0xFF000000u);

    // Refused: strengths outside 0..1000, a node without a sprite; a running mosaic goes with its node.
    EXPECT_EQ(SceneDrawEffect("pic", 1, 100, 0, 1001, "Mosaic", "", nullptr, 0), 1);
    EXPECT_EQ(node->effectState, nullptr);
    ASSERT_EQ(SceneCreateName("", 1, "s", "group"), 1);
    LockAcquire(SceneLock);
    MatchRequest r{};
    r.effectName = "Mosaic";
    r.word2 = 1000;
    EXPECT_EQ(ApplyEffect(FindNodeByPath(LayerFirstNode(1), "group"), &r), 0);
    LockRelease(SceneLock);
    ASSERT_EQ(SceneDrawEffect("pic", 1, 1000, 0, 500, "Mosaic", "", nullptr, 0), 1);
    Frames(3);
    SceneDelete("pic", 1);
}

// The rows of a waved sprite against the wave written out: row r of the screen shows image row v = v[r] >> 16 moved
// by trunc(sin[(phase(v) + k) & 255] x A), phase(v) = (v x 64 x 65536 / H) >> 16 for "LowWave"; true when some
// number k of steps explains every row.
bool RowsFollowTheWave(const Sprite* sprite, int32_t left, int32_t amplitude, int32_t height) {
    const SpriteGeometry* g = sprite->geometry;
    const uint32_t rise = 64u * 65536u / static_cast<uint32_t>(height);
    for (int k = 0; k < 256; ++k) {
        bool all = true;
        for (int r = 0; r < 600 && all; ++r) {
            if (g->spans[r].length == 0) continue;
            const int32_t v = std::clamp(g->spans[r].v >> 16, 0, height - 1);
            const uint32_t phase = (static_cast<uint32_t>(v) * rise) >> 16;
            const auto shift = static_cast<int32_t>(g_effectTables.sine[(phase + k) & 255] * amplitude);
            all = g->spans[r].xLeft == left + shift;
        }
        if (all) return true;
    }
    return false;
}

TEST_F(EffectTest, WavesShiftRowsAlongTheSineAndRollOnOrStraightenAtTheEnd) {
    SceneNode* node = MakePlane("w", 200, 100, 100, 50, 0xFFFFFF, 1);
    ASSERT_NE(node, nullptr);
    // 0 to 1000 over 100 ms: the amplitude eases to half the width, 50 pixels, and the wave rolls on there.
    ASSERT_EQ(SceneDrawEffect("w", 1, 100, 0, 1000, "LowWave", "", nullptr, 0), 1);
    EXPECT_STREQ(node->effectName, "LowWave");
    EXPECT_TRUE(RowsFollowTheWave(node->sprite, 200, 0, 50));
    Frames(20);
    ASSERT_NE(node->effectState, nullptr);
    EXPECT_EQ(node->effectUpdate != NodeStateIdle, true);
    EXPECT_TRUE(RowsFollowTheWave(node->sprite, 200, 50, 50));
    int moved = 0;
    for (int r = 100; r < 150; ++r) moved += node->sprite->geometry->spans[r].xLeft != 200;
    EXPECT_GT(moved, 0);
    // Ended at once: the rows are straight again.
    LockAcquire(SceneLock);
    EXPECT_EQ(node->effectEnd(node, 1), 1);
    LockRelease(SceneLock);
    EXPECT_EQ(node->effectState, nullptr);
    for (int r = 100; r < 150; ++r) ASSERT_EQ(node->sprite->geometry->spans[r].xLeft, 200) << r;

    // 0 to 0 runs its frames unchanged and ends; at opacity 0 nothing moves and nothing ends.
    ASSERT_EQ(SceneDrawEffect("w", 1, 100, 0, 0, "HighWave", "", nullptr, 0), 1);
    Frames(10);
    EXPECT_EQ(node->effectState, nullptr);
    node->sprite->opacity = 0;
    ASSERT_EQ(SceneDrawEffect("w", 1, 100, 0, 0, "SuperWave", "", nullptr, 0), 1);
    Frames(10);
    EXPECT_NE(node->effectState, nullptr);
    node->sprite->opacity = 255;
    // Refused strengths keep the running wave; deleting the node ends it.
    ASSERT_EQ(SceneDrawEffect("w", 1, 100, -1, 0, "MiddleWave", "", nullptr, 0), 1);
    EXPECT_STREQ(node->effectName, "SuperWave");
    SceneDelete("w", 1);
}

// The split moves the node from the row its first strength aims at toward the second's, drawing it as its pieces,
// and is gone once it ends below the screen.
TEST_F(EffectTest, SplitFallsAlongTheCurveAndEndsBelowTheScreen) {
    SceneNode* node = MakePlane("s", 100, 0, 64, 64, 0xFFFFFF, 1);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(SceneDrawEffect("s", 1, 100, 1000, 500, "SoftSplit", "", nullptr, 0), 1);
    EXPECT_STREQ(node->effectName, "SoftSplit");
    EXPECT_NE(node->spriteDrawSlot, NodeSpriteDraw);
    // Rows 600 (strength 1000) to 0 + 600 x 1000 / 500 = 1200 over 6 frames.
    EasingTable* table = nullptr;
    ASSERT_EQ(EaseLinear(&table, 6, 600), 1);
    EXPECT_EQ(node->posY, 600);
    Frames(3);
    EXPECT_EQ(node->posY, 600 + table->At(2));  // the third frame stands at entry 2
    EXPECT_EQ(node->sprite->y, node->posY);
    Frames(4);
    EXPECT_EQ(node->posY, 1200);
    EXPECT_EQ(node->effectState, nullptr);
    EXPECT_EQ(node->spriteDrawSlot, NodeSpriteDraw);
    EaseTableFree(&table);

    // Strength 0 aims as far down as a row goes; strengths past 1000 are refused; a running split goes with its node.
    LockAcquire(SceneLock);
    node->posY = 0;
    LockRelease(SceneLock);
    ASSERT_EQ(SceneDrawEffect("s", 1, 1000, 0, 1000, "HardSplit", "", nullptr, 0), 1);
    EXPECT_EQ(node->posY, 32767);
    ASSERT_EQ(SceneDrawEffect("s", 1, 1000, 0, 1001, "Split", "", nullptr, 0), 1);
    EXPECT_STREQ(node->effectName, "HardSplit");
    Frames(2);
    SceneDelete("s", 1);
}

TEST_F(EffectTest, RippleRollsOnStartsAgainOnItsTablesAndGivesTheImageBack) {
    SceneNode* node = MakePlane("r", 10, 10, 64, 48, 0x808080, 1);
    ASSERT_NE(node, nullptr);
    Surface* original = node->sprite->image;
    ASSERT_EQ(SceneDrawEffect("r", 1, 100, 0, 500, "Ripple", "", nullptr, 0), 1);
    Surface* working = node->sprite->image;
    EXPECT_NE(working, original);
    EXPECT_EQ(node->sprite->ownsImage, 0);
    Frames(12);
    // Past its time with an end amplitude of 10 it rolls on.
    EXPECT_NE(node->effectState, nullptr);
    EXPECT_NE(node->effectUpdate, NodeStateIdle);
    EXPECT_EQ(working->rows[24][32], 0xFF808080u);  // the pivot takes its own pixel
    // Again on the same node: the same images; ending at amplitude 0 gives the picture back.
    ASSERT_EQ(SceneDrawEffect("r", 1, 100, 500, 0, "Ripple", "", nullptr, 0), 1);
    EXPECT_EQ(node->sprite->image, working);
    ASSERT_EQ(SceneDrawEffect("r", 1, 100, 500, 1001, "Ripple", "", nullptr, 0), 1);  // refused, still running
    EXPECT_NE(node->effectState, nullptr);
    // It steps at most every 32 ms and its clock moves only on its steps: 6 frames take 12 and more.
    Frames(20);
    EXPECT_EQ(node->effectState, nullptr);
    EXPECT_EQ(node->sprite->image, original);
    EXPECT_EQ(node->sprite->ownsImage, 1);
    ASSERT_EQ(SceneDrawEffect("r", 1, 1000, 0, 500, "Ripple", "", nullptr, 0), 1);
    Frames(3);
    SceneDelete("r", 1);
}

TEST_F(EffectTest, TurnOverDrawsItsTilesAndHoldsThemAtTheEnd) {
    SceneNode* node = MakePlane("t", 0, 0, 64, 64, 0xFFFFFF, 1);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(SceneDrawEffect("t", 1, 100, 0, 1000, "TurnOver", "", nullptr, 0), 1);
    EXPECT_STREQ(node->effectName, "TurnOver");
    EXPECT_NE(node->spriteDrawSlot, NodeSpriteDraw);
    auto* pieces = static_cast<PieceSet2048*>(node->effectState);
    int present = 0;
    for (Sprite* p : pieces->pieces) present += p != nullptr;
    EXPECT_EQ(present, 1024);
    Frames(10);
    // Held: nothing steps, the tiles stay drawn.
    EXPECT_EQ(node->effectUpdate, NodeStateIdle);
    EXPECT_NE(node->effectState, nullptr);
    EXPECT_NE(node->spriteDrawSlot, NodeSpriteDraw);
    // Another effect ends it with its tiles; a too small image is refused.
    ASSERT_EQ(SceneDrawEffect("t", 1, 100, 0, 500, "Ripple", "", nullptr, 0), 1);
    EXPECT_STREQ(node->effectName, "Ripple");
    ASSERT_NE(MakePlane("small", 0, 0, 16, 16, 0xFFFFFF, 1), nullptr);
    ASSERT_EQ(SceneDrawEffect("small", 1, 100, 0, 500, "TurnOver", "", nullptr, 0), 1);
    EXPECT_EQ(Find("small")->effectState, nullptr);
    SceneDelete("t", 1);
}

TEST_F(EffectTest, LookupRainDrawsOneWhiteStreakIntoItsCanvas) {
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "lr", 5, "10", "10", "LookupRain", "64", "64"), 1);
    SceneNode* node = Find("lr");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->effectName[0], 0);
    const Surface* canvas = node->sprite->image;
    int white = 0, other = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = canvas->rows[y][x];
            white += p == 0xFFFFFFFFu;
            other += p != 0 && p != 0xFFFFFFFFu;
        }
    EXPECT_GT(white, 0);
    EXPECT_LE(white, 128);
    EXPECT_EQ(other, 0);
    // A node with a picture is refused (and a running effect there ends); the node goes with its streak.
    SceneNode* pic = MakePlane("pic", 0, 0, 16, 16, 0xFFFFFF, 1);
    ASSERT_EQ(SceneDrawEffect("pic", 1, 1000, 0, 500, "Mosaic", "", nullptr, 0), 1);
    Surface* own = pic->sprite->image;
    EXPECT_NE(pic->effectState, nullptr);
    ASSERT_EQ(SceneDrawEffect("pic", 1, 1000, 0, 500, "LookupRain", "", nullptr, 0), 1);
    EXPECT_EQ(pic->effectState, nullptr);
    EXPECT_NE(pic->sprite->image, own);  // the mosaic gave its picture back
    EXPECT_EQ(pic->sprite->ownsImage, 1);
    SceneDelete("lr", 1);
}

// One second at 60 frames: the clock counts from the start even on a node whose last frame lies long before it.
TEST_F(EffectTest, FrameClockCountsFromTheStartAndStopsAtTheLastFrame) {
    SceneNode* node = MakePlane("p", 0, 0, 4, 4, 0);
    ASSERT_NE(node, nullptr);
    LockAcquire(SceneLock);
    node->lastUpdate = host::NowMs() - 70000;  // sat for more than a minute
    MatchRequest r{};
    r.timeMs = 1000;
    r.tempo = "";
    EffectClock clock;
    ASSERT_EQ(EffectClockStart(&clock, &r, -600), 1);
    EXPECT_EQ(clock.frames, 60u);
    EXPECT_EQ(clock.ease->At(0), 0);
    EXPECT_EQ(clock.ease->At(30), 299);  // thirty additions of 1/60 fall short of 0.5
    EXPECT_EQ(clock.ease->At(60), 600);
    EffectClockAdvance(&clock, node);
    EXPECT_EQ(EffectClockFrame(&clock), 0u);
    LockRelease(SceneLock);
    host::SleepMs(16);
    EffectClockAdvance(&clock, node);
    EXPECT_EQ(EffectClockFrame(&clock), 1u);
    // From here the node's frames give the time.
    node->lastUpdate = host::NowMs();
    host::SleepMs(29 * 16);
    EffectClockAdvance(&clock, node);
    EXPECT_EQ(EffectClockFrame(&clock), 30u);
    node->lastUpdate = host::NowMs();
    host::SleepMs(5000);
    EffectClockAdvance(&clock, node);
    EXPECT_EQ(EffectClockFrame(&clock), 60u);
    EffectClockFree(&clock);
    EXPECT_EQ(clock.ease, nullptr);

    // Zero ms still runs one frame.
    r.timeMs = 0;
    ASSERT_EQ(EffectClockStart(&clock, &r, 10), 1);
    EXPECT_EQ(clock.frames, 1u);
    EffectClockFree(&clock);
}

}  // namespace
