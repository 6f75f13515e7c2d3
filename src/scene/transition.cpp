// The rule-image transition: a node's picture appears or disappears pixel by pixel in the order of a grey rule
// image's brightness. The rule is sampled once into a byte map over the node's area; each frame moves the edge of a
// 256-entry ramp from rule value to weight, and the sprite is drawn through the rasteriser's rule routines.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/heap.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/animators.h"
#include "scene/easing.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"

namespace hv {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// a / b for a soft edge: a step of 0 or below gives a hard edge.
double EdgeFall(double a, double b) { return b > 0 ? a / b : kInfinity; }

bool IsNullWord(const char* name) {
    static const char kNull[] = "NULL";
    for (int i = 0; i < 4; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kNull[i]) return false;
    }
    return true;
}

// Writes the soft edge from index `from` upward: 255, then less by `fall` an entry, ending after the first value
// below 0 or at the ramp's end. The index after the last entry written.
int32_t SoftEdge(uint8_t* ramp, int32_t from, double fall) {
    int32_t i = from;
    if (i < 0) return i;
    double v = 255.0;
    while (i >= 0 && i < 256) {
        ramp[i] = static_cast<uint8_t>(v);
        v -= fall;
        ++i;
        if (!(v >= 0)) break;
    }
    return i;
}

// The rule image's green bytes over the area's visible rectangle: the image stretched to it, sampled as the
// rasteriser samples, one byte a pixel and each row of the map its own row (nothing outside the map is written).
bool SampleRule(Sprite* rule, const AreaRecord* area, uint8_t* map, int32_t w, int32_t h) {
    SpriteGeometry* g = rule->geometry;
    const double hw = w >> 1, hh = h >> 1;
    const double corners[4][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
    for (int i = 0; i < 4; ++i) {
        g->vertices[i].x = corners[i][0];
        g->vertices[i].y = corners[i][1];
    }
    g->pivotX = hw;
    g->pivotY = hh;
    rule->clip = const_cast<SpriteClip*>(&area->rows32);
    rule->bounds = const_cast<AreaRect*>(&area->box);
    rule->x = rule->y = 0;
    SpriteTransformProject(nullptr, g, w, h, 0, 0);
    std::vector<uint32_t> texels(static_cast<size_t>(w) * h, 0);
    TextureSpanFill(h, texels.data(), w, rule);
    for (size_t i = 0; i < texels.size(); ++i) map[i] = static_cast<uint8_t>(texels[i] >> 8);
    return true;
}

}  // namespace

int MaskTransitionReset(SceneNode* node) {
    TransitionBlock& t = node->transition;
    HeapFreeSafe(t.ruleMap);
    EaseTableFree(&t.easing);
    std::memset(&t, 0, sizeof t);
    // Only the rule draw is taken back: an effect that draws the node its own way keeps its routine.
    if (node->spriteDrawSlot == NodeSpriteDrawRule || !node->spriteDrawSlot) node->spriteDrawSlot = NodeSpriteDraw;
    node->maskSlot = NodeStateIdle;
    return 1;
}

int StartTransition(SceneNode* node, MatchRequest* request) {
    TransitionBlock& t = node->transition;
    if (!node->sprite || t.restored) {
        t.restored = 0;
        return 1;
    }
    MaskTransitionReset(node);
    const char* name = request->effectName;
    if (!name || !name[0] || IsNullWord(name)) return 1;
    // A name that does not fit its field is refused rather than cut to another file's name.
    if (std::strlen(name) >= sizeof t.ruleName) return 1;
    std::memcpy(t.ruleName, name, std::strlen(name) + 1);
    Sprite* rule = SpriteFromFile(name);
    if (!rule) return 1;
    const AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    const int32_t w = std::clamp(area->visible.width, 0, kScreenWidth);
    const int32_t h = std::clamp(area->visible.height, 0, kScreenHeight);
    if (w <= 0 || h <= 0 || !rule->geometry) {
        SpriteDestroy(&rule);
        return 1;
    }
    t.ruleMap = static_cast<uint8_t*>(HeapAllocZero64(static_cast<size_t>(w) * h));
    if (!t.ruleMap) {
        SpriteDestroy(&rule);
        return 1;
    }
    t.durationMs = request->timeMs;
    t.clock = 0;
    t.step = 1;
    // Levels outside 0..1000 would index past the ramp.
    const int32_t s = static_cast<int32_t>(std::clamp(request->word1, 0, 1000) * 0.255);
    const int32_t e = static_cast<int32_t>(std::clamp(request->word2, 0, 1000) * 0.255);
    t.startLevel = s;
    t.endLevel = e;
    SampleRule(rule, area, t.ruleMap, w, h);
    t.softness = EdgeFall(255.0, request->period);
    t.frameCount = AnimatorFrameCount(request->timeMs);

    std::memset(t.ramp, s < e ? 0 : 255, sizeof t.ramp);
    if (s < e) std::memset(t.ramp, 255, static_cast<size_t>(s));
    if (s > e) std::memset(t.ramp + s + 1, 0, static_cast<size_t>(255 - s));
    SoftEdge(t.ramp, s, EdgeFall(t.softness * 255, s));

    if (!SelectTempoCurve(request->tempo)(&t.easing, t.frameCount, s < e ? e - s : s - e)) {
        SpriteDestroy(&rule);
        MaskTransitionReset(node);
        return 1;
    }
    if (request->tempo) CopyBounded(t.tempoName, sizeof t.tempoName, request->tempo);
    node->spriteDrawSlot = NodeSpriteDrawRule;
    node->maskSlot = MaskTransitionStep;
    SpriteDestroy(&rule);
    return 1;
}

int MaskTransitionStep(SceneNode* node) {
    TransitionBlock& t = node->transition;
    if (!t.run) return 1;
    t.restored = 0;
    if (t.held) return 0;
    if (ClockFrame(t.clock) > t.frameCount) {
        if (t.endLevel == 255) {
            MaskTransitionReset(node);
            InvalidateNode(node);
            return 1;
        }
        if (t.endLevel == 0) std::memset(t.ramp, 0, sizeof t.ramp);
        t.held = 1;
        InvalidateNode(node);
        return 1;
    }
    const uint32_t before = ClockFrame(t.clock);
    AdvanceByElapsed(&t.clock, t.step, node->lastUpdate);
    const uint32_t frame = ClockFrame(t.clock);
    if (frame == before) return 0;
    const int32_t g = t.easing ? t.easing->At(std::min(frame, t.frameCount)) : 0;
    const int32_t s = t.startLevel;
    const bool appearing = s < t.endLevel;
    const int32_t e = appearing ? s + g + 1 : s - g - 1;
    if (appearing) {
        for (int32_t i = s; i < e && i < 256; ++i) t.ramp[i] = 255;
    } else {
        for (int32_t i = s; i > e && i >= 0; --i) t.ramp[i] = 0;
    }
    int32_t i = SoftEdge(t.ramp, e, EdgeFall(255.0, e == 0 ? 1 : e) * t.softness);
    while (i >= 0 && i < 256 && t.ramp[i] != 0) t.ramp[i++] = 0;
    InvalidateNode(node);
    return 1;
}

}  // namespace hv
