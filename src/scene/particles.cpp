// The particle effects: falling pictures ("Drop"), falling streaks ("Rain") and the blurred particle picture
// ("FloatBubble"). Drop and Rain draw into a transparent canvas that becomes the node's picture and stays it after the
// effect ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "core/helpers.h"
#include "core/record_bytes.h"
#include "core/variables.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/effects.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/animators.h"
#include "scene/effects.h"
#include "scene/effects_internal.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/particle_effects.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"

namespace hv {

namespace {

// A number setting of the particles, truncated; `fallback` when the variable does not exist.
int32_t SettingNumber(const char* name, int32_t fallback) {
    const double v = VarGetNumber(name, fallback);
    if (!(v == v)) return fallback;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// a mod b for a canvas measure that may be 0 (a canvas one pixel high has no half): 0 then.
int32_t ModOrZero(int32_t a, int32_t b) { return b > 0 ? a % b : 0; }

// The later of two host clock stamps, in wrapping arithmetic: a particle's first steps count from the effect's start,
// not from a node frame long before it.
uint32_t Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0 ? a : b; }

void FreePath(ParticlePath* path) {
    HeapFreeSafe(path->points);
    path->points = nullptr;
    path->length = 0;
}

// A straight path from (x0, y0) to (x1, y1), its last point short of the end, at most kParticlePathPoints points.
bool LinePath(ParticlePath* path, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    FreePath(path);
    const int n = std::clamp(Line3DPoints(nullptr, 0, x0, y0, 0, x1, y1, 0), 1, kParticlePathPoints);
    path->points = HeapNew64<Point3>(static_cast<size_t>(n));
    if (!path->points) return false;
    const int written = Line3DPoints(path->points, n, x0, y0, 0, x1, y1, 0);
    path->length = std::clamp(written, 1, n);  // a line of no length still has its start
    if (written == 0) path->points[0] = Point3{x0, y0, 0};
    return true;
}

bool CurvePath(ParticlePath* path, int32_t count, const int32_t (&p)[4][2]) {
    FreePath(path);
    const int n = std::clamp(count, 1, kParticlePathPoints);
    path->points = HeapNew64<Point3>(static_cast<size_t>(n));
    if (!path->points) return false;
    BezierPoints(path->points, n, p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], n);
    path->length = n;
    return true;
}

// Clears a canvas to transparent black.
void ClearCanvas(Surface* image) {
    for (int32_t r = 0; r < image->imageHeight; ++r)
        std::memset(image->rows[r], 0, static_cast<size_t>(image->bufferWidth) * 4);
}

// Rows of a canvas that its particles' span tables reach (the tables hold one screen's rows).
int32_t SpanRowsOf(const Surface* image) { return std::min(image->imageHeight, kSpanRows); }

// ---------------------------------------------------------------------------------------------------------------------
// Drop

constexpr int32_t kDropScale[4] = {1000, 400, 800, 200};
constexpr int32_t kDropSpeed[4][3] = {{4, 3, 4}, {3, 2, 3}, {1, 2, 2}, {1, 1, 2}};
constexpr double kDropSpeedFactor[4][3] = {{1, 0.75, 1}, {0.75, 0.5, 0.75}, {0.3, 0.5, 0.5}, {0.3, 0.3, 0.5}};

// A drop's start and path on the canvas from the draw r of its seed; the next drop's seed, or -1 when the path cannot
// be had.
int DrawDropPath(DropParticle* d, int seed, int32_t swing, int32_t canvasW, int32_t canvasH, int32_t pictureH,
                 int* drawn) {
    const int r = RandomSeeded(seed);
    *drawn = r;
    d->startX = ModOrZero(r + 1, canvasW);
    d->startY = -ModOrZero(r + 1, canvasH / 2);
    const int32_t q = canvasH + 2 * pictureH;
    const bool even = seed % 2 == 0;
    const int32_t reach = (r + 1) % 128;
    bool ok;
    if (swing == 0) {
        ok = LinePath(&d->path, d->startX, d->startY, even ? d->startX - reach : d->startX + reach, q);
    } else {
        const int32_t endX = even ? d->startX - reach : d->startX + reach;
        const int32_t lo = std::min(d->startX, endX), hi = std::max(d->startX, endX);
        const int32_t e = even ? lo - swing : hi + swing;
        const int32_t n = even ? hi + swing : lo - swing;
        const int32_t points[4][2] = {{d->startX, d->startY}, {n, q / 2 - q / 4}, {e, q / 2 + q / 4}, {endX, q}};
        ok = CurvePath(&d->path, q - d->startY, points);
    }
    return ok ? seed + 1 + r : -1;
}

void FreeDrop(DropState* st) {
    for (DropParticle& d : st->drops) {
        if (d.sprite) SpriteDestroy(&d.sprite);
        FreePath(&d.path);
    }
    DestroyImage(&st->picture);
}

int DropEnd(SceneNode* node, int flag) {
    if (auto* st = static_cast<DropState*>(node->effectState)) FreeDrop(st);
    return EndEffect(node, flag);  // the canvas stays the node's picture, showing the last step
}

int DropUpdate(SceneNode* node) {
    auto* st = static_cast<DropState*>(node->effectState);
    Sprite* canvas = node->sprite;
    if (!st || !canvas || !canvas->image) return 0;
    if (canvas->opacity == 0) return kNodeEffectWaiting;
    if (st->stepped && node->lastUpdate - st->lastStep <= kParticleStepMs) return kNodeEffectWaiting;
    st->stepped = 1;
    st->lastStep = node->lastUpdate;
    Surface* image = canvas->image;
    const int32_t rows = SpanRowsOf(image);
    bool moved = false;
    for (int i = 0; i < st->count; ++i) {
        DropParticle& d = st->drops[i];
        if (!d.sprite || d.path.length <= 0) continue;
        if (static_cast<int32_t>(d.clock >> 16) >= d.path.length) d.clock = 0;
        const Point3& p = d.path.points[d.clock >> 16];
        SpriteGeometry* g = d.sprite->geometry;
        if (!d.placed || d.sprite->x != p.x || d.sprite->y != p.y || g->scaleX != d.scale || g->scaleY != d.scale) {
            d.sprite->x = p.x;
            d.sprite->y = p.y;
            g->scaleX = g->scaleY = d.scale;
            g->rotationX = (g->rotationX + d.rotateStep[0]) % 360;
            g->rotationY = (g->rotationY + d.rotateStep[1]) % 360;
            g->rotationZ = (g->rotationZ + d.rotateStep[2]) % 360;
            // A blank picture's spans would only copy zeros, which the step leaves out: they are not worked out.
            if (!st->pictureBlank) SpriteTransformProject(nullptr, g, image->imageWidth, rows, p.x, p.y);
            d.placed = 1;
            moved = true;
        }
        AdvanceByElapsed(&d.clock, d.speed, Later(st->lastStep, st->startTime));
        const auto index = static_cast<int32_t>(d.clock >> 16);
        if (index > kParticlePathPoints - 1 || index >= d.path.length) d.clock = 0;  // falls again from its start
    }
    // The canvas cleared: the whole of it the first time, then only the columns the last step may have drawn.
    const int32_t width = image->bufferWidth;
    if (st->tracked != image) {
        ClearCanvas(image);
        st->tracked = image;
    } else {
        for (int32_t r = 0; r < rows; ++r) {
            const RowExtent& e = st->extents[r];
            if (e.lo < e.hi)
                std::memset(image->pixels + static_cast<int64_t>(r) * width + e.lo, 0,
                            static_cast<size_t>(e.hi - e.lo) * 4);
        }
    }
    for (RowExtent& e : st->extents) e = RowExtent{width, 0};
    // Copied in order, unblended: a later drop covers an earlier one, its transparent pixels too (a 0 is written only
    // where an earlier drop left something).
    // A blank picture only copies zeros over a canvas now all 0: nothing to write.
    for (int i = 0; i < st->count && !st->pictureBlank; ++i) {
        if (st->drops[i].sprite && st->drops[i].placed)
            TextureSpanFillTracked(rows, image->pixels, width, st->drops[i].sprite, st->pictureBlank != 0, st->extents);
    }
    DirtyRectAddSprite(canvas);
    return moved ? 1 : kNodeEffectWaiting;
}

// The drop picture the settings name, or a blank 64 x 64 one (its name then empty).
Surface* LoadDropPicture(char (&name)[kDropPictureNameSize]) {
    std::memset(name, 0, sizeof name);
    const char* wanted = VarGetString("$SYSTEM_effect_drop_image");
    if (wanted && wanted[0] && std::strlen(wanted) < sizeof name) {
        if (Surface* picture = SurfaceLoad(wanted)) {
            std::memcpy(name, wanted, std::strlen(wanted));
            return picture;
        }
    }
    return SurfaceCreateFilled(64, 64, 0, 0);
}

}  // namespace

void* DropCreate(SceneNode* node, MatchRequest* request) {
    // Everything that can fail comes first: a refused start leaves the node and a running effect as they were.
    auto* st = HeapNew64<DropState>();
    if (!st) return nullptr;
    st->picture = LoadDropPicture(st->pictureName);
    Sprite* canvas = st->picture ? NewCanvas(node, request) : nullptr;
    bool ok = canvas != nullptr;
    if (ok) {
        int32_t count = SettingNumber("$SYSTEM_effect_drop_dencity", kDropParticles);
        st->count = count < 0 || count > kDropParticles ? kDropParticles : count;
        const int32_t speed = SettingNumber("$SYSTEM_effect_drop_speed", 0);
        st->swing = SettingNumber("$SYSTEM_effect_drop_swing", 0);
        st->rotateRange[0] = SettingNumber("$SYSTEM_effect_drop_rotate_x", 0);
        st->rotateRange[1] = SettingNumber("$SYSTEM_effect_drop_rotate_y", 0);
        st->rotateRange[2] = SettingNumber("$SYSTEM_effect_drop_rotate_z", 0);
        const int32_t w = canvas->image->imageWidth, h = canvas->image->imageHeight;
        int seed = st->count / 2;
        for (int i = 0; ok && i < kDropParticles; ++i) {
            DropParticle& d = st->drops[i];
            d.sprite = SpriteFromSurface(st->picture);
            int r = 0;
            seed = d.sprite ? DrawDropPath(&d, seed, st->swing, w, h, st->picture->imageHeight, &r) : -1;
            if (seed < 0) {
                ok = false;
                break;
            }
            const int c = (r + 1) % 4, pick = (r + 1) % 3;
            d.scale = kDropScale[c];
            // A negative speed setting would run the clock backwards: every drop falls at least one step a frame.
            d.speed = std::max(kDropSpeed[c][pick] + static_cast<int32_t>(speed * kDropSpeedFactor[c][pick]), 1);
            for (int a = 0; a < 3; ++a) d.rotateStep[a] = st->rotateRange[a] ? i % st->rotateRange[a] + 1 : 0;
        }
    }
    if (!ok) {
        if (canvas) SpriteDestroy(&canvas);
        FreeDrop(st);
        HeapFreeSafe(st);
        return nullptr;
    }
    st->pictureBlank = SurfaceReadsZero(st->picture) ? 1 : 0;
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    ReplaceNodeSprite(node, canvas);
    st->startTime = host::NowMs();
    CopyBounded(node->effectName, sizeof node->effectName, request->effectName);
    node->spriteDrawSlot = NodeSpriteDraw;
    node->effectUpdate = DropUpdate;
    node->effectEnd = DropEnd;
    return st;
}

// ---------------------------------------------------------------------------------------------------------------------
// Rain

namespace {

inline constexpr int32_t kStreakLength = 196;

int RainEnd(SceneNode* node, int flag) {
    if (auto* st = static_cast<RainState*>(node->effectState)) {
        for (RainParticle& d : st->drops) FreePath(&d.path);
    }
    return EndEffect(node, flag);
}

int RainUpdate(SceneNode* node) {
    auto* st = static_cast<RainState*>(node->effectState);
    Sprite* canvas = node->sprite;
    if (!st || !canvas || !canvas->image) return 0;
    if (canvas->opacity == 0) return kNodeEffectWaiting;
    if (st->stepped && node->lastUpdate - st->lastStep <= kParticleStepMs) return kNodeEffectWaiting;
    st->stepped = 1;
    Surface* image = canvas->image;
    ClearCanvas(image);
    st->lastStep = node->lastUpdate;
    const int32_t w = image->imageWidth, h = image->imageHeight;
    for (int i = 0; i < st->count; ++i) {
        RainParticle& d = st->drops[i];
        const auto index = static_cast<int32_t>(d.clock >> 16);
        if (index >= d.path.length) break;  // an empty point ends the pass
        const Point3& p = d.path.points[index];
        if (p.x >= 0 && p.x < w && p.y >= -kStreakLength) {
            const int32_t top = std::max(p.y, 0), bottom = std::min(p.y + kStreakLength, h);
            for (int32_t row = top; row < bottom; ++row) image->rows[row][p.x] = g_effectTables.rainRamp[row - top];
        }
        AdvanceByElapsed(&d.clock, d.speed, Later(st->lastStep, st->startTime));
        if (static_cast<int32_t>(d.clock >> 16) > kParticlePathPoints - 1) d.clock = (kParticlePathPoints - 1) << 16;
        if (static_cast<int32_t>(d.clock >> 16) >= d.path.length) d.clock = 0;
    }
    InvalidateNode(node);
    return 1;
}

}  // namespace

void* RainCreate(SceneNode* node, MatchRequest* request) {
    if (node->sprite) {
        // A node that shows a picture gets no rain; a running effect there ends, its images with it.
        if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
        EndEffect(node, 1);
        return nullptr;
    }
    auto* st = HeapNew64<RainState>();
    if (!st) return nullptr;
    Sprite* canvas = NewCanvas(node, request);
    bool ok = canvas != nullptr;
    if (ok) {
        const int32_t count = SettingNumber("$SYSTEM_effect_rain_dencity", kRainParticles);
        st->count = std::clamp(count, 0, kRainParticles);
        int32_t speeds[12];
        const int32_t base = SettingNumber("$SYSTEM_effect_rain_speed", 152);
        for (int i = 0; i < 12; ++i) speeds[i] = std::max(base - 8 * i, 1);
        const int32_t w = canvas->image->imageWidth, h = canvas->image->imageHeight;
        int seed = 64;
        for (int i = 0; ok && i < kRainParticles; ++i) {
            RainParticle& d = st->drops[i];
            const int r = RandomSeeded(seed);
            const int r1 = RandomSeeded(seed + r);
            const int r2 = RandomSeeded(seed + r1);
            d.startX = ModOrZero(r + 1, w);
            d.startY = -(seed % 128) - ModOrZero(r1 + 1, h / 2);
            const int32_t reach = (r2 + 1) % 64;
            d.endX = std::clamp(seed % 2 == 0 ? d.startX - reach : d.startX + reach, 0, w);
            d.speed = speeds[(r + 1) % 12];
            ok = LinePath(&d.path, d.startX, d.startY, d.endX, h);
            seed = i + 1 + r2;
        }
    }
    if (!ok) {
        if (canvas) SpriteDestroy(&canvas);
        for (RainParticle& d : st->drops) FreePath(&d.path);
        HeapFreeSafe(st);
        return nullptr;
    }
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    ReplaceNodeSprite(node, canvas);
    st->startTime = host::NowMs();
    CopyBounded(node->effectName, sizeof node->effectName, request->effectName);
    node->spriteDrawSlot = NodeSpriteDraw;
    node->effectUpdate = RainUpdate;
    node->effectEnd = RainEnd;
    return st;
}

// ---------------------------------------------------------------------------------------------------------------------
// FloatBubble

namespace {

struct FloatBubbleState {
    int32_t reserved;
};

int DrawNothing(Sprite*, const ScreenBuffer*, TransitionBlock*, void*) { return 1; }

int FloatBubbleUpdate(SceneNode* node) {
    if (!node->sprite || node->sprite->opacity == 0) return kNodeEffectWaiting;
    AddAreaBox(node);
    return 1;
}

}  // namespace

void* FloatBubbleCreate(SceneNode* node, MatchRequest*) {
    auto* st = HeapNew64<FloatBubbleState>();
    if (!st) return nullptr;
    Sprite* particle = SpriteFromFile("data/particle.png");
    if (!particle) {
        HeapFreeSafe(st);
        return nullptr;
    }
    Surface* image = particle->image;
    for (int i = 0; i < 8; ++i) BoxBlur3x3(image->pixels, image->bufferWidth, image->imageHeight);
    if (node->effectState && node->effectEnd) node->effectEnd(node, 1);
    particle->owner = node;
    image->owner = node;
    AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    particle->clip = &area->rows32;
    particle->bounds = &area->box;
    ReplaceNodeSprite(node, particle);
    node->spriteDrawSlot = DrawNothing;
    node->effectUpdate = FloatBubbleUpdate;
    node->effectEnd = EndEffect;
    return st;
}

// ---------------------------------------------------------------------------------------------------------------------
// Saved progress. A loader on a node whose effect is another reads past what was saved and changes nothing; values no
// save writes (counts past the table, speeds below 1) mark the record damaged.

int RainSave(const SceneNode* node, RecordWriter* writer) {
    const auto* st = node->effectEnd == RainEnd ? static_cast<const RainState*>(node->effectState) : nullptr;
    writer->I32(st ? st->count : 0);
    for (int i = 0; i < kRainParticles; ++i) writer->I32(st ? st->drops[i].speed : 1);
    return writer->ok ? 1 : 0;
}

int RainLoad(SceneNode* node, RecordReader* reader) {
    const int32_t count = reader->I32();
    int32_t speeds[kRainParticles];
    bool sound = count >= 0 && count <= kRainParticles;
    for (int32_t& v : speeds) {
        v = reader->I32();
        sound = sound && v >= 1;
    }
    if (!reader->ok || !sound) return 0;
    auto* st = node->effectEnd == RainEnd ? static_cast<RainState*>(node->effectState) : nullptr;
    if (!st) return 1;
    st->count = count;
    for (int i = 0; i < kRainParticles; ++i) st->drops[i].speed = speeds[i];
    return 1;
}

int DropSave(const SceneNode* node, RecordWriter* writer) {
    const auto* st = node->effectEnd == DropEnd ? static_cast<const DropState*>(node->effectState) : nullptr;
    writer->I32(st ? st->count : 0);
    writer->I32(st ? st->swing : 0);
    for (int i = 0; i < kDropParticles; ++i) writer->I32(st ? st->drops[i].speed : 1);
    for (int i = 0; i < kDropParticles; ++i) writer->U32(st ? st->drops[i].clock : 0);
    for (int i = 0; i < kDropParticles; ++i)
        for (int a = 0; a < 3; ++a) writer->I32(st ? st->drops[i].rotateStep[a] : 0);
    writer->Str(st ? st->pictureName : "", kDropPictureNameSize - 1);
    return writer->ok ? 1 : 0;
}

int DropLoad(SceneNode* node, RecordReader* reader) {
    struct Saved {
        int32_t speed;
        uint32_t clock;
        int32_t rotateStep[3];
    };
    const int32_t count = reader->I32();
    const int32_t swing = reader->I32();
    std::vector<Saved> saved(kDropParticles);
    bool sound = count >= 0 && count <= kDropParticles;
    for (Saved& d : saved) {
        d.speed = reader->I32();
        sound = sound && d.speed >= 1;
    }
    for (Saved& d : saved) d.clock = reader->U32();
    for (Saved& d : saved)
        for (int32_t& v : d.rotateStep) v = reader->I32();
    char name[kDropPictureNameSize];
    reader->Str(name, sizeof name);
    if (!reader->ok || !sound) return 0;
    auto* st = node->effectEnd == DropEnd ? static_cast<DropState*>(node->effectState) : nullptr;
    if (!st || !node->sprite || !node->sprite->image) return 1;
    // The saved picture replaces the one the start found, when it still loads; its sprites then serve the moving
    // drops only.
    if (name[0]) {
        if (Surface* picture = SurfaceLoad(name)) {
            Sprite* fresh[kDropParticles] = {};
            bool made = true;
            for (int i = 0; i < count && made; ++i) made = (fresh[i] = SpriteFromSurface(picture)) != nullptr;
            if (made) {
                for (DropParticle& d : st->drops) {
                    if (d.sprite) SpriteDestroy(&d.sprite);
                }
                DestroyImage(&st->picture);
                st->picture = picture;
                st->pictureBlank = SurfaceReadsZero(picture) ? 1 : 0;
                std::memset(st->pictureName, 0, sizeof st->pictureName);
                std::memcpy(st->pictureName, name, std::strlen(name));
                for (int i = 0; i < kDropParticles; ++i) st->drops[i].sprite = fresh[i];
            } else {
                for (Sprite*& f : fresh) {
                    if (f) SpriteDestroy(&f);
                }
                DestroyImage(&picture);
            }
        }
    }
    st->count = count;
    st->swing = swing;
    const int32_t w = node->sprite->image->imageWidth, h = node->sprite->image->imageHeight;
    int seed = count / 2;
    for (int i = 0; i < count; ++i) {
        DropParticle& d = st->drops[i];
        int r = 0;
        const int next = DrawDropPath(&d, seed, swing, w, h, st->picture->imageHeight, &r);
        if (next < 0) return 0;
        seed = next;
        d.speed = saved[i].speed;
        d.clock = saved[i].clock;
        for (int a = 0; a < 3; ++a) d.rotateStep[a] = saved[i].rotateStep[a];
        d.placed = 0;
    }
    return 1;
}

}  // namespace hv
