// The spiral and the particle effects on the virtual clock: the spiral's twisted picture against a model of its
// arithmetic, the drops' and streaks' paths, steps and canvases, FloatBubble's picture, and the refusals.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/record_bytes.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/host.h"
#include "render/effects.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/image_fixtures.h"
#include "resources/surface.h"
#include "scene/easing.h"
#include "scene/effects.h"
#include "scene/effects_internal.h"
#include "scene/particle_effects.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;
using hv::test::PresentedPixel;

namespace {

namespace fs = std::filesystem;

void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        host::SleepMs(16);
        LockAcquire(SceneLock);
        UpdateAllNodes();
        LockRelease(SceneLock);
    }
}

SceneNode* Find(const char* path) {
    LockAcquire(SceneLock);
    SceneNode* node = FindNodeByPath(LayerFirstNode(1), path);
    LockRelease(SceneLock);
    return node;
}

void ProjectAt(Sprite* sprite) {
    LockAcquire(SceneLock);
    SpriteTransformProject(nullptr, sprite->geometry, 800, 600, sprite->x, sprite->y);
    LockRelease(SceneLock);
}

void InvalidateNodeLocked(SceneNode* node) {
    LockAcquire(SceneLock);
    InvalidateNode(node);
    LockRelease(SceneLock);
}

void SetNumber(const char* name, double value) { VarSetNumber(VarGetOrCreate(name), value); }

// A game folder of its own with the given PNG pictures (opaque, one colour each), the working folder while it lives.
class ParticleTest : public hv::test::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        char tmpl[] = "/tmp/halvorn-particles-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = fs::current_path();
        fs::create_directories(dir_ + "/data");
        fs::current_path(dir_);
        host::ClearPathCache();
    }
    void TearDown() override {
        SceneDelete("*", 1);
        VarsClearLocals();
        fs::current_path(old_);
        host::ClearPathCache();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        SceneTest::TearDown();
    }
    void WritePng(const std::string& name, int w, int h, const std::vector<test::Rgba>& pixels) {
        test::PngOptions options;
        options.colourType = 6;
        const std::vector<uint8_t> bytes = test::MakePng(w, h, pixels, options);
        std::ofstream(dir_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        host::ClearPathCache();
    }

    std::string dir_;
    fs::path old_;
};

// ---------------------------------------------------------------------------------------------------------------------
// Spiral

// The twisted picture written out: each pixel turned about the centre by trunc(twist x 0.256 x weight) 256ths, the
// weight falling from 1 at the centre to 0 at the radius.
std::vector<uint32_t> SpiralModel(const Surface* image, int cx, int cy, int twist) {
    const int w = image->imageWidth, h = image->imageHeight, radius = std::min(w, h) / 2;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const double d = std::sqrt(double(c - cx) * (c - cx) + double(r - cy) * (r - cy));
            const float weight = d < radius ? float((radius - d) / radius) : 0.0f;
            const int phi = int(float(twist) * 0.256f * weight) & 255;
            const float cs = g_effectTables.cosine[phi], sn = g_effectTables.sine[phi];
            const float dx = float(c - cx), dy = float(r - cy);
            const float x = float(cx) + dx * cs - dy * sn, y = float(cy) + dx * sn + dy * cs;
            const bool inside = x >= 0 && x < float(w) && y >= 0 && y < float(h);
            out[static_cast<size_t>(r) * w + c] = inside ? image->rows[int(y)][int(x)] : 0;
        }
    }
    return out;
}

std::vector<uint32_t> Pixels(const Surface* image) {
    std::vector<uint32_t> out;
    for (int r = 0; r < image->imageHeight; ++r)
        out.insert(out.end(), image->rows[r], image->rows[r] + image->imageWidth);
    return out;
}

// A 32 x 24 picture whose every pixel differs, at x on the screen.
SceneNode* MakeNumberedPicture(const char* path, int x) {
    Sprite* sprite = SpriteNewSurface(32, 24, 0, 255);
    for (int y = 0; y < 24; ++y)
        for (int c = 0; c < 32; ++c) sprite->image->rows[y][c] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(c * 7);
    sprite->image->kind = kSurfaceKindOpaqueSampled;
    const std::string xs = std::to_string(x);
    if (!SceneCreateImage("", 1, "s", path, sprite, 1, xs.c_str(), "0")) return nullptr;
    return Find(path);
}

TEST_F(ParticleTest, SpiralTwistsThePictureAlongTheCurveHoldsItAndGivesItBack) {
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0x0000FF, 0), nullptr);
    // One on screen, one whose left 8 columns lie off it.
    for (int x : {100, -8}) {
        SCOPED_TRACE(x);
        SceneNode* node = MakeNumberedPicture("sp", x);
        ASSERT_NE(node, nullptr);
        Surface* original = node->sprite->image;
        const std::vector<uint32_t> before = Pixels(original);
        const int cx = int(node->sprite->geometry->pivotX), cy = int(node->sprite->geometry->pivotY);
        EXPECT_EQ(cx, 16);
        EXPECT_EQ(cy, 12);
        ASSERT_EQ(SceneDrawEffect("sp", 1, 100, 0, 1000, "Spiral", "", nullptr, 0), 1);
        EXPECT_STREQ(node->effectName, "Spiral");
        Surface* working = node->sprite->image;
        ASSERT_NE(working, original);
        EXPECT_EQ(Pixels(working), before);  // twist 0: every pixel its own
        EasingTable* table = nullptr;
        ASSERT_EQ(EaseLinear(&table, 6, 1000), 1);
        Frames(3);  // the third frame stands at entry 2
        EXPECT_EQ(Pixels(working), SpiralModel(original, cx, cy, table->At(2)));
        EXPECT_NE(Pixels(working), before);
        Frames(3);  // entry 5, the last one drawn
        EXPECT_EQ(Pixels(working), SpiralModel(original, cx, cy, table->At(5)));
        EaseTableFree(&table);
        Frames(1);  // used up: held
        EXPECT_EQ(node->effectUpdate, NodeStateIdle);
        EXPECT_EQ(node->sprite->image, working);
        // The screen shows the twisted picture (a corner pixel stays, past the radius).
        DrawSync(1);
        host::SleepMs(50);
        DrawSync(0);
        const int centre = std::max(0, x + 16);
        EXPECT_EQ(PresentedPixel(centre, 12) & 0xFFFFFF, working->rows[12][centre - x] & 0xFFFFFF);
        EXPECT_EQ(PresentedPixel(x + 31, 23) & 0xFFFFFF, before[23 * 32 + 31] & 0xFFFFFF);
        // From 1000 to 0 it ends by giving the picture back.
        ASSERT_EQ(SceneDrawEffect("sp", 1, 50, 1000, 0, "Spiral", "", nullptr, 0), 1);
        Frames(5);
        EXPECT_EQ(node->effectState, nullptr);
        EXPECT_EQ(node->sprite->image, original);
        EXPECT_EQ(node->sprite->ownsImage, 1);
        EXPECT_EQ(Pixels(original), before);
        // Refused: a strength past 1000, a node without a picture.
        ASSERT_EQ(SceneDrawEffect("sp", 1, 50, 0, 1001, "Spiral", "", nullptr, 0), 1);
        EXPECT_EQ(node->effectState, nullptr);
        ASSERT_EQ(SceneDrawEffect("sp", 1, 1000, 0, 500, "Spiral", "", nullptr, 0), 1);
        SceneDelete("sp", 1);  // a running spiral goes with its node
    }
    ASSERT_EQ(SceneCreateName("", 1, "s", "group"), 1);
    LockAcquire(SceneLock);
    MatchRequest r{};
    r.effectName = "Spiral";
    EXPECT_EQ(ApplyEffect(FindNodeByPath(LayerFirstNode(1), "group"), &r), 0);
    LockRelease(SceneLock);
}

// ---------------------------------------------------------------------------------------------------------------------
// Drop

// What the canvas must show: every moving drop's spans copied over the cleared canvas in order.
std::vector<uint32_t> DropCanvasModel(const DropState* st, const Surface* canvas) {
    Surface* model = SurfaceCreateFilled(canvas->imageWidth, canvas->imageHeight, 0, 0);
    for (int i = 0; i < st->count; ++i)
        TextureSpanFill(std::min(canvas->imageHeight, 600), model->pixels, model->bufferWidth, st->drops[i].sprite);
    std::vector<uint32_t> out = Pixels(model);
    SurfaceFree(&model);
    return out;
}

TEST_F(ParticleTest, DropsFallAlongTheirPathsAtTheirSpeedsEveryStepOfMoreThan41Ms) {
    WritePng("drop.png", 4, 4, std::vector<test::Rgba>(16, test::Rgba{255, 0, 0, 255}));
    VarSetString(VarGetOrCreate("$SYSTEM_effect_drop_image"), "drop.png");
    SetNumber("$SYSTEM_effect_drop_dencity", 3);
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "d", 5, "10", "10", "Drop", "64", "200"), 1);
    SceneNode* node = Find("d");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->effectName, "Drop");
    auto* st = static_cast<DropState*>(node->effectState);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->count, 3);
    EXPECT_STREQ(st->pictureName, "drop.png");
    EXPECT_EQ(st->picture->imageWidth, 4);
    const Surface* canvas = node->sprite->image;
    EXPECT_EQ(canvas->imageWidth, 64);
    EXPECT_EQ(canvas->imageHeight, 200);
    for (int i = 0; i < kDropParticles; ++i) ASSERT_NE(st->drops[i].sprite, nullptr) << i;
    // Straight paths from the start down to 200 + 2 x 4 rows, one row a point (the fall is steeper than 128 columns).
    const int32_t scales[] = {1000, 400, 800, 200};
    for (int i = 0; i < kDropParticles; ++i) {
        const DropParticle& d = st->drops[i];
        ASSERT_GE(d.startX, 0);
        ASSERT_LT(d.startX, 64);
        ASSERT_LE(d.startY, 0);
        ASSERT_GT(d.startY, -100);
        ASSERT_EQ(d.path.length, 208 - d.startY) << i;
        EXPECT_EQ(d.path.points[0].x, d.startX);
        EXPECT_EQ(d.path.points[0].y, d.startY);
        EXPECT_EQ(d.path.points[d.path.length - 1].y, 207);
        EXPECT_LT(std::abs(d.path.points[d.path.length - 1].x - d.startX), 128);
        EXPECT_NE(std::find(std::begin(scales), std::end(scales), d.scale), std::end(scales));
        EXPECT_GE(d.speed, 1);
        EXPECT_LE(d.speed, 4);
    }
    // The first step ran at once: the moving drops stand at their starts, drawn; the others are not placed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(st->drops[i].placed, 1);
        EXPECT_EQ(st->drops[i].sprite->x, st->drops[i].startX);
        EXPECT_EQ(st->drops[i].sprite->geometry->scaleX, st->drops[i].scale);
        EXPECT_EQ(st->drops[i].clock, 0u);
    }
    EXPECT_EQ(st->drops[3].placed, 0);
    EXPECT_EQ(Pixels(canvas), DropCanvasModel(st, canvas));
    // Node frames of 16 ms: the step comes on the fourth frame (48 ms since the last), one frame's worth of speed on.
    Frames(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(st->drops[i].clock, 0u);
    Frames(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(st->drops[i].clock >> 16, uint32_t(st->drops[i].speed)) << i;
        EXPECT_EQ(st->drops[i].sprite->y, st->drops[i].startY);  // drawn where the step found it
    }
    Frames(3);
    for (int i = 0; i < 3; ++i) {
        const DropParticle& d = st->drops[i];
        EXPECT_EQ(d.sprite->y, d.path.points[d.speed].y) << i;
    }
    EXPECT_EQ(Pixels(canvas), DropCanvasModel(st, canvas));
    // Where the drops start hangs on the seed, so one may still be above the canvas: they fall until one shows.
    auto drawn = [&] {
        const std::vector<uint32_t> pixels = Pixels(canvas);
        return std::find(pixels.begin(), pixels.end(), 0xFFFF0000u) != pixels.end();
    };
    for (int k = 0; k < 400 && !drawn(); ++k) Frames(1);
    EXPECT_TRUE(drawn());
    EXPECT_EQ(Pixels(canvas), DropCanvasModel(st, canvas));
    // The end frees the drops and the picture; the canvas stays the node's picture.
    Sprite* canvasSprite = node->sprite;
    LockAcquire(SceneLock);
    EXPECT_EQ(node->effectEnd(node, 0), 1);
    LockRelease(SceneLock);
    EXPECT_EQ(node->effectState, nullptr);
    EXPECT_EQ(node->sprite, canvasSprite);
}

// Overlapping, turning drops of a picture with a transparent rim: each step's canvas is the full clear and copy,
// though a step clears only what the last one drew and writes a transparent texel only over something drawn.
TEST_F(ParticleTest, DropStepsOnlyRewriteWhatChangesAndLeaveTheFullCopy) {
    std::vector<test::Rgba> texels(36, test::Rgba{0, 0, 0, 0});
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x)
            if (x != 3 || y != 2) texels[y * 6 + x] = test::Rgba{uint8_t(40 * x), uint8_t(50 * y), 200, 255};
    WritePng("rim.png", 6, 6, texels);
    VarSetString(VarGetOrCreate("$SYSTEM_effect_drop_image"), "rim.png");
    SetNumber("$SYSTEM_effect_drop_dencity", 96);
    SetNumber("$SYSTEM_effect_drop_rotate_z", 7);
    SetNumber("$SYSTEM_effect_drop_swing", 9);
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "d", 5, "0", "0", "Drop", "24", "20"), 1);
    SceneNode* node = Find("d");
    ASSERT_NE(node, nullptr);
    auto* st = static_cast<DropState*>(node->effectState);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->pictureBlank, 0);
    const Surface* canvas = node->sprite->image;
    int drawnSteps = 0;
    for (int step = 0; step < 30; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(Pixels(canvas), DropCanvasModel(st, canvas));
        uint32_t any = 0;
        for (uint32_t p : Pixels(canvas)) any |= p;
        drawnSteps += any != 0;
        Frames(3);
    }
    EXPECT_GT(drawnSteps, 20);
}

// Drops of the blank picture draw nothing and are not laid out; a load that brings a picture lays them out again.
TEST_F(ParticleTest, BlankDropsThatGetAPictureFromALoadDrawItAtOnce) {
    WritePng("dot.png", 3, 3, std::vector<test::Rgba>(9, test::Rgba{10, 200, 30, 255}));
    VarSetString(VarGetOrCreate("$SYSTEM_effect_drop_image"), "missing.png");
    SetNumber("$SYSTEM_effect_drop_dencity", 40);
    SetNumber("$SYSTEM_effect_drop_rotate_z", 5);
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "d", 5, "0", "0", "Drop", "24", "20"), 1);
    SceneNode* node = Find("d");
    ASSERT_NE(node, nullptr);
    auto* st = static_cast<DropState*>(node->effectState);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->pictureBlank, 1);
    Frames(6);
    std::strcpy(st->pictureName, "dot.png");
    std::vector<uint8_t> record(16384);
    RecordWriter writer(record.data(), record.size());
    LockAcquire(SceneLock);
    ASSERT_EQ(DropSave(node, &writer), 1);
    RecordReader reader(record.data(), writer.pos);
    ASSERT_EQ(DropLoad(node, &reader), 1);
    LockRelease(SceneLock);
    EXPECT_EQ(st->pictureBlank, 0);
    EXPECT_EQ(st->picture->imageWidth, 3);
    bool drawn = false;
    for (int step = 0; step < 8; ++step) {
        Frames(3);
        ASSERT_EQ(Pixels(node->sprite->image), DropCanvasModel(st, node->sprite->image)) << step;
        for (uint32_t p : Pixels(node->sprite->image)) drawn |= p != 0;
    }
    EXPECT_TRUE(drawn);
}

TEST_F(ParticleTest, DropSettingsAreBoundedAndAPictureThatDoesNotLoadGivesABlankOne) {
    const struct {
        double density, speed;
        int count;
    } cases[] = {{1000, 0, 256}, {-4, 0, 256}, {0, 0, 0}, {17.9, -100, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.density);
        VarSetString(VarGetOrCreate("$SYSTEM_effect_drop_image"), "missing.png");
        SetNumber("$SYSTEM_effect_drop_dencity", c.density);
        SetNumber("$SYSTEM_effect_drop_speed", c.speed);
        SetNumber("$SYSTEM_effect_drop_rotate_z", 3);
        // Over a node that shows a picture: the canvas replaces it.
        ASSERT_NE(MakePlane("d", 0, 0, 16, 16, 0xFFFFFF, 1), nullptr);
        SceneNode* node = Find("d");
        ASSERT_EQ(SceneDrawEffect("d", 1, 0, 0, 0, "Drop", "", nullptr, 0), 1);
        EXPECT_EQ(node->effectState, nullptr);  // DrawEffect gives no canvas size: refused, the picture stays
        EXPECT_EQ(node->sprite->image->imageWidth, 16);
        LockAcquire(SceneLock);
        MatchRequest r{};
        r.effectName = "Drop";
        r.width = 40;
        r.height = 30;
        ASSERT_EQ(ApplyEffect(node, &r), 1);
        LockRelease(SceneLock);
        auto* st = static_cast<DropState*>(node->effectState);
        EXPECT_EQ(st->count, c.count);
        EXPECT_EQ(st->pictureName[0], 0);
        EXPECT_EQ(st->picture->imageWidth, 64);
        EXPECT_EQ(node->sprite->image->imageWidth, 40);
        for (int i = 0; i < kDropParticles; ++i) {
            ASSERT_GE(st->drops[i].speed, 1);
            ASSERT_EQ(st->drops[i].rotateStep[2], i % 3 + 1);
            ASSERT_EQ(st->drops[i].rotateStep[0], 0);
            // A picture taller than the canvas: the drops start above it and leave below it.
            ASSERT_EQ(st->drops[i].path.points[st->drops[i].path.length - 1].y, 30 + 128 - 1);
        }
        Frames(4);
        uint32_t any = 0;
        for (uint32_t p : Pixels(node->sprite->image)) any |= p;
        EXPECT_EQ(any, 0u);  // the blank picture draws nothing
        EXPECT_EQ(st->pictureBlank, 1);
        SceneDelete("d", 1);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Rain

// The canvas written out: for each drop in order, until one stands past its path, a streak in its column from its row
// (at least 0) down 196 rows or to the bottom, pixel k of the run taking entry k of the ramp.
std::vector<uint32_t> RainCanvasModel(const RainState* st, int w, int h, const std::vector<uint32_t>& index) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    for (int i = 0; i < st->count; ++i) {
        const RainParticle& d = st->drops[i];
        if (int(index[i]) >= d.path.length) break;
        const Point3 p = d.path.points[index[i]];
        if (p.x < 0 || p.x >= w || p.y < -196) continue;
        const int top = std::max(p.y, 0);
        for (int row = top; row < std::min(p.y + 196, h); ++row)
            out[static_cast<size_t>(row) * w + p.x] = g_effectTables.rainRamp[row - top];
    }
    return out;
}

TEST_F(ParticleTest, RainDrawsItsStreaksFromThePathsAndStepsThemAtTheirSpeeds) {
    SetNumber("$SYSTEM_effect_rain_dencity", 5);
    SetNumber("$SYSTEM_effect_rain_speed", 20);  // speeds 20, 12, 4, 1, 1, ...
    // A canvas lower than a streak: the streaks are cut at its bottom.
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "rain", 5, "0", "0", "Rain", "32", "100"), 1);
    SceneNode* node = Find("rain");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->effectName, "Rain");
    auto* st = static_cast<RainState*>(node->effectState);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->count, 5);
    for (int i = 0; i < kRainParticles; ++i) {
        const RainParticle& d = st->drops[i];
        ASSERT_TRUE(d.speed == 20 || d.speed == 12 || d.speed == 4 || d.speed == 1) << d.speed;
        ASSERT_GE(d.startX, 0);
        ASSERT_LT(d.startX, 32);
        ASSERT_LE(d.startY, 0);
        ASSERT_GE(d.endX, 0);
        ASSERT_LE(d.endX, 32);
        ASSERT_LE(std::abs(d.endX - d.startX), 63);
        ASSERT_GT(d.path.length, 0);
        EXPECT_EQ(d.path.points[0].x, d.startX);
        EXPECT_EQ(d.path.points[0].y, d.startY);
    }
    const Surface* canvas = node->sprite->image;
    std::vector<uint32_t> index(kRainParticles, 0);
    EXPECT_EQ(Pixels(canvas), RainCanvasModel(st, 32, 100, index));
    Frames(3);
    EXPECT_EQ(Pixels(canvas), RainCanvasModel(st, 32, 100, index));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(st->drops[i].clock, 0u);
    Frames(1);  // the step after more than 41 ms: drawn at index 0, then one frame's worth of speed on
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(st->drops[i].clock >> 16, uint32_t(st->drops[i].speed));
        index[i] = st->drops[i].clock >> 16;
    }
    Frames(3);
    EXPECT_EQ(Pixels(canvas), RainCanvasModel(st, 32, 100, index));
    // A drop past its path's end starts again from the top.
    st->drops[0].clock = uint32_t(st->drops[0].path.length - 1) << 16;
    Frames(3);
    EXPECT_EQ(st->drops[0].clock, 0u);

    // Density past 127 gives 128; a node that shows a picture gets no rain, and a running effect there ends.
    SetNumber("$SYSTEM_effect_rain_dencity", 500);
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "rain2", 5, "0", "0", "Rain", "8", "1"), 1);
    EXPECT_EQ(static_cast<RainState*>(Find("rain2")->effectState)->count, 128);
    SceneNode* pic = MakePlane("pic", 0, 0, 16, 16, 0xFFFFFF, 1);
    Sprite* own = pic->sprite;
    ASSERT_EQ(SceneDrawEffect("pic", 1, 1000, 0, 500, "Mosaic", "", nullptr, 0), 1);
    ASSERT_EQ(SceneDrawEffect("pic", 1, 1000, 0, 500, "Rain", "", nullptr, 0), 1);
    EXPECT_EQ(pic->effectState, nullptr);
    EXPECT_EQ(pic->sprite, own);
    EXPECT_EQ(pic->sprite->ownsImage, 1);
}

// ---------------------------------------------------------------------------------------------------------------------
// FloatBubble

TEST_F(ParticleTest, FloatBubbleShowsTheBlurredParticleButDrawsNothingWhileItRuns) {
    // Without its picture nothing starts.
    EXPECT_EQ(SceneCreateEffect("", 1, "s", "fb", 5, "0", "0", "FloatBubble", "8", "8"), 0);
    std::vector<test::Rgba> px(144, test::Rgba{0, 0, 0, 0});
    for (int y = 3; y < 9; ++y)
        for (int x = 3; x < 9; ++x) px[y * 12 + x] = test::Rgba{255, 255, 255, 255};
    WritePng("data/particle.png", 12, 12, px);
    ASSERT_NE(MakePlane("bg", 0, 0, 800, 600, 0x0000FF, 0), nullptr);
    ASSERT_EQ(SceneCreateEffect("", 1, "s", "fb", 5, "0", "0", "FloatBubble", "8", "8"), 1);
    SceneNode* node = Find("fb");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->effectName[0], 0);
    // Blurred eight times.
    std::vector<uint32_t> model(144, 0);
    for (int y = 3; y < 9; ++y)
        for (int x = 3; x < 9; ++x) model[y * 12 + x] = 0xFFFFFFFFu;
    for (int k = 0; k < 8; ++k) BoxBlur3x3(model.data(), 12, 12);
    EXPECT_EQ(Pixels(node->sprite->image), model);
    EXPECT_NE(model[0], 0u);
    node->sprite->x = node->sprite->y = 0;
    ProjectAt(node->sprite);
    DrawSync(1);
    host::SleepMs(50);
    DrawSync(0);
    EXPECT_EQ(PresentedPixel(6, 6) & 0xFFFFFF, 0x0000FFu);  // nothing drawn
    LockAcquire(SceneLock);
    EXPECT_EQ(node->effectUpdate(node), 1);
    node->sprite->opacity = 0;
    EXPECT_EQ(node->effectUpdate(node), kNodeEffectWaiting);
    node->sprite->opacity = 255;
    EXPECT_EQ(node->effectEnd(node, 0), 1);
    LockRelease(SceneLock);
    // Ended, the particle is drawn like any picture.
    InvalidateNodeLocked(node);
    DrawSync(1);
    host::SleepMs(50);
    DrawSync(0);
    EXPECT_NE(PresentedPixel(6, 6) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(PresentedPixel(60, 60) & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
