// Node animators: starters, steps and resets of the fade, move, zoom, rotate and shake blocks, and their frame clock.
//
// Starters run on a script thread under the scene lock; steps run on the render thread under the same lock, so a block
// is never started and stepped at once.
#include "scene/animators.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/helpers.h"
#include "core/variables.h"
#include "host/host.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/easing.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/trail.h"

namespace hv {

// ---------------------------------------------------------------------------------------------------------------------
// Frame clock

double ActionClockFactor() {
    const SpeedTable& table = g_engine.speedTable;
    const int32_t state = g_engine.runState;
    if (state == kRunStateSystemScript) return table.factor[kSpeedIndexSystemScript];
    if (state != kRunStateRunning) return 0;
    if (g_engine.skipMode) return table.factor[kSpeedIndexSkip];
    int index = g_engine.playSpeedIndex;
    if (index < kSpeedIndexMin || index > kSpeedIndexMax) index = kSpeedIndexDefault;
    return table.factor[index];
}

void AdvanceByElapsed(uint32_t* clock, int32_t step, uint32_t startTime) {
    const double factor = ActionClockFactor();
    if (factor <= 0 || step <= 0) return;
    const uint32_t elapsed = host::NowMs() - startTime;
    // 64-bit all through: a frame that comes late by a minute (or seconds at the skip speed) must not wrap.
    const uint64_t e = static_cast<uint64_t>(elapsed * factor);
    const int32_t frameMs = std::max<int32_t>(GetFrameMs(), 1);
    const uint64_t advance = ((e << 16) / static_cast<uint64_t>(frameMs)) * static_cast<uint64_t>(step);
    const uint64_t next = *clock + advance;
    *clock = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
}

uint32_t AnimatorFrameCount(int32_t durationMs) {
    const double frames = static_cast<double>(durationMs) * GetFrameRate() * 0.001;
    if (!(frames >= 1.0)) return 1;
    if (frames >= 65535.0) return 65535;
    return static_cast<uint32_t>(frames);
}

namespace {

// ---------------------------------------------------------------------------------------------------------------------
// Numbers and target strings

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t TruncSaturate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The decimal number at the start of a text by the C rules (blanks, a sign, digits), kept within 32 bits.
int32_t LeadingNumber(const char* text) {
    if (!text) return 0;
    return Saturate(std::strtoll(text, nullptr, 10));
}

// A target on one axis. "@" with a variable name (# or $) is the variable's number plus the start, "@" with anything
// else the number after it plus the start; any other text is its number, absolute. A missing text is absolute 0.
// false when an "@" names a variable that does not exist.
bool ParseTarget(const char* text, int32_t start, int32_t* value, bool* absolute) {
    *absolute = true;
    if (!text) {
        *value = 0;
        return true;
    }
    if (text[0] != '@') {
        *value = LeadingNumber(text);
        return true;
    }
    *absolute = false;
    if (text[1] == '#' || text[1] == '$') {
        const VariableSlot* slot = VarFind(text + 1);
        if (!slot) return false;
        *value = Saturate(int64_t{TruncSaturate(slot->number)} + start);
        return true;
    }
    *value = Saturate(int64_t{LeadingNumber(text + 1)} + start);
    return true;
}

int32_t Distance(int32_t from, int32_t to) {
    return Saturate(std::llabs(static_cast<int64_t>(to) - static_cast<int64_t>(from)));
}

// start plus or minus an eased offset, toward the target.
int32_t Eased(int32_t start, int32_t target, const EasingTable* table, uint32_t frame) {
    const int64_t offset = table ? table->At(frame) : 0;
    return Saturate(start < target ? start + offset : start - offset);
}

// The block keeps the tempo name it was started with; a longer name is kept cut (its curve came from the whole
// name).
void CopyTempo(char (&field)[16], const char* tempo) {
    std::memset(field, 0, sizeof field);
    if (tempo) std::strncpy(field, tempo, sizeof field - 1);
}

bool OwnsArea(const SceneNode* node) { return node->area && node->area->owner == node; }
bool OwnsCamera(const SceneNode* node) { return node->camera && node->camera->owner == node; }

// The node whose steps the render thread is running, while its projection waits for the last of them.
SceneNode* g_deferredNode = nullptr;
bool g_projectionPending = false;

// Projects the sprite through the node's camera at its own position, then redraws a mask texture's buffer. At the
// end of a node's frame steps the span table of a plain sprite is left to the frame's update, which builds all of
// them side by side once every node has stepped.
void ReprojectSprite(SceneNode* node, bool endOfSteps = false) {
    if (node == g_deferredNode) {
        g_projectionPending = true;
        return;
    }
    Sprite* sprite = node->sprite;
    if (!sprite || !sprite->geometry) return;
    CameraView view;
    if (endOfSteps && !node->customDrawSlot) {
        SpriteTransformProjectDeferred(NodeCameraView(node, &view), sprite->geometry, 800, 600, sprite->x, sprite->y);
        return;
    }
    SpriteTransformProject(NodeCameraView(node, &view), sprite->geometry, 800, 600, sprite->x, sprite->y);
    if (node->customDrawSlot) {
        node->customDrawSlot(node->screenBuffer, node->parent ? node->parent->screenBuffer : nullptr);
    }
}

// The node's position carried to its area, camera and sprite.
void ApplyPosition(SceneNode* node) {
    if (OwnsArea(node)) {
        node->area->x = node->posX;
        node->area->y = node->posY;
        UpdateAreaRect(node);
    }
    if (OwnsCamera(node)) {
        CameraRecord* camera = node->camera;
        camera->currentX = node->posX;
        camera->currentY = node->posY;
        camera->currentZ = node->posZ;
        camera->changed = 1;
    }
    if (node->sprite) {
        node->sprite->x = node->posX;
        node->sprite->y = node->posY;
        ReprojectSprite(node);
    }
}

void TakePositionAtOnce(SceneNode* node, int32_t x, int32_t y, int32_t z) {
    InvalidateNode(node);
    node->posX = x;
    node->posY = y;
    node->posZ = z;
    ApplyPosition(node);
    InvalidateNode(node);
}

// Builds one axis's table with the block's tempo curve; false when it cannot be had.
bool BuildTable(EaseBuilder build, EasingTable** table, uint32_t frames, int32_t amplitude) {
    return build(table, frames, amplitude) == 1;
}

// The last entry of a table made exact (zoom and rotation end on their amplitude).
void ForceLastEntry(EasingTable* table) {
    if (table) table->Entries()[table->count] = table->amplitude;
}

// ---------------------------------------------------------------------------------------------------------------------
// Bezier point lists

struct BezierPoint {
    int32_t x, y;
    bool anchor;
};

enum class TokenResult { kValue, kStop, kRefuse };

// One coordinate token. "#v" / "$v": the variable (a number truncated, else the number at the start of its text; a
// missing one gives the token's own number, 0). "@" and a variable: its number plus the current coordinate, missing:
// stop. "@" and a number: plus the current coordinate. Else its number.
TokenResult ResolveToken(const char* token, int32_t current, int32_t* value) {
    if (token[0] == '#' || token[0] == '$') {
        const VariableSlot* slot = VarFind(token);
        if (!slot) {
            *value = LeadingNumber(token);
        } else if (slot->type == kVarNumber) {
            *value = TruncSaturate(slot->number);
        } else {
            *value = LeadingNumber(slot->text);
        }
        return TokenResult::kValue;
    }
    if (token[0] == '@') {
        if (token[1] == '#' || token[1] == '$') {
            const VariableSlot* slot = VarFind(token + 1);
            if (!slot) return TokenResult::kStop;
            *value = Saturate(int64_t{TruncSaturate(slot->number)} + current);
            return TokenResult::kValue;
        }
        *value = Saturate(int64_t{LeadingNumber(token + 1)} + current);
        return TokenResult::kValue;
    }
    *value = LeadingNumber(token);
    return TokenResult::kValue;
}

// Reads the token at *p up to one of the delimiters into a 32-byte buffer; false when it does not fit or the text
// ends first. *p is left on the delimiter.
bool ReadToken(const char** p, const char* delimiters, char (&token)[32]) {
    size_t n = 0;
    const char* s = *p;
    while (*s && !std::strchr(delimiters, *s)) {
        if (n + 1 >= sizeof token) return false;
        token[n++] = *s++;
    }
    token[n] = 0;
    *p = s;
    return *s != 0;
}

// Parses "(x,y){x,y}{x,y}(x,y)...": anchors and pairs of control points between them. kRefuse for a list not in
// that form (or of fewer than two anchors), kStop for a missing "@" variable.
TokenResult ParseBezierList(const char* list, const SceneNode* node, std::vector<BezierPoint>* points) {
    int opens = 0, closes = 0, anchorsClosed = 0;
    for (const char* c = list; *c; ++c) {
        if (*c == '(' || *c == '{') ++opens;
        if (*c == ')' || *c == '}') ++closes;
        if (*c == ')') ++anchorsClosed;
    }
    // One anchor makes no segment: a path of no points.
    if (opens != closes || anchorsClosed < 2 || anchorsClosed > kBezierMaxAnchors) return TokenResult::kRefuse;
    const char* p = list;
    while (*p) {
        if (*p != '(' && *p != '{') {
            if (*p == ' ' || *p == '\t') {
                ++p;
                continue;
            }
            return TokenResult::kRefuse;
        }
        const bool anchor = *p == '(';
        ++p;
        char token[32];
        BezierPoint point{0, 0, anchor};
        if (!ReadToken(&p, ",)}", token) || *p != ',') return TokenResult::kRefuse;
        TokenResult r = ResolveToken(token, node->posX, &point.x);
        if (r != TokenResult::kValue) return r;
        ++p;
        if (!ReadToken(&p, ",)}", token) || *p != (anchor ? ')' : '}')) return TokenResult::kRefuse;
        r = ResolveToken(token, node->posY, &point.y);
        if (r != TokenResult::kValue) return r;
        ++p;
        points->push_back(point);
    }
    // Anchor, then per segment two control points and an anchor.
    if (points->empty() || (points->size() - 1) % 3 != 0) return TokenResult::kRefuse;
    for (size_t i = 0; i < points->size(); ++i) {
        if ((*points)[i].anchor != (i % 3 == 0)) return TokenResult::kRefuse;
    }
    return TokenResult::kValue;
}

char* WritePointList(const std::vector<BezierPoint>& points) {
    std::string text;
    char buffer[40];
    for (const BezierPoint& p : points) {
        std::snprintf(buffer, sizeof buffer, p.anchor ? "(%d,%d)" : "{%d,%d}", p.x, p.y);
        text += buffer;
    }
    auto* out = static_cast<char*>(HeapAllocZero64(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

void AnimatorsBeginNodeFrame(SceneNode* node) {
    g_deferredNode = node;
    g_projectionPending = false;
}

void AnimatorsEndNodeFrame(SceneNode* node) {
    g_deferredNode = nullptr;
    if (!g_projectionPending) return;
    g_projectionPending = false;
    ReprojectSprite(node, true);
    InvalidateNode(node);
}

namespace {

const int32_t* EntryAhead(const EasingTable* table, uint32_t clock) {
    return table->Entries() + std::min(ClockFrame(clock), table->count);
}

}  // namespace

void AnimatorsPrefetch(const SceneNode* node, int stage) {
    const std::pair<const EasingTable*, uint32_t> tables[] = {
        {node->fade.run ? node->fade.easing : nullptr, node->fade.clock},
        {node->move.run ? node->move.easing : nullptr, node->move.clock},
        {node->zoom.run ? node->zoom.easingX : nullptr, node->zoom.clock},
        {node->zoom.run ? node->zoom.easingY : nullptr, node->zoom.clock},
        {node->rotate.run ? node->rotate.easingX : nullptr, node->rotate.clock},
        {node->rotate.run ? node->rotate.easingY : nullptr, node->rotate.clock},
        {node->rotate.run ? node->rotate.easingZ : nullptr, node->rotate.clock},
    };
    if (stage == 2) {
        const MoveBlock& m = node->move;
        if (!m.run || !m.easing || !m.path || ClockFrame(m.clock) >= m.frameCount) return;
        const int32_t last = std::max(m.easing->amplitude - 1, 0);
        __builtin_prefetch(m.path + std::clamp(m.easing->At(ClockFrame(m.clock)), 0, last));
        return;
    }
    for (const auto& [table, clock] : tables) {
        if (!table) continue;
        if (stage == 0) __builtin_prefetch(table);
        else __builtin_prefetch(EntryAhead(table, clock));
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Resets

namespace {

// Frees the block's tables, zeroes the block (its run and restored flags with it) and empties its slot.
template <typename Block>
int ResetBlock(SceneNode* node, Block& block, NodeRoutine SceneNode::*slot,
               std::initializer_list<EasingTable**> tables) {
    for (EasingTable** table : tables) EaseTableFree(table);
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    node->*slot = NodeStateIdle;
    return 1;
}

}  // namespace

int FadeReset(SceneNode* node) { return ResetBlock(node, node->fade, &SceneNode::fadeSlot, {&node->fade.easing}); }

// The trail's copies of the animator go back onto the sprite first.
void ResetTrailOf(SceneNode* node, NodeRoutine step) {
    if (node->trail.on) TrailReset(node, step);
}

int MoveReset(SceneNode* node) {
    ResetTrailOf(node, MoveStep);
    HeapFreeSafe(node->move.path);
    HeapFreeSafe(node->move.pointList);
    return ResetBlock(node, node->move, &SceneNode::moveSlot, {&node->move.easing});
}

int ZoomReset(SceneNode* node) {
    ResetTrailOf(node, ZoomStep);
    ZoomBlock& b = node->zoom;
    return ResetBlock(node, b, &SceneNode::zoomSlot, {&b.easingX, &b.easingY});
}

int RotateReset(SceneNode* node) {
    ResetTrailOf(node, RotateStep);
    RotateBlock& b = node->rotate;
    return ResetBlock(node, b, &SceneNode::rotateSlot, {&b.easingX, &b.easingY, &b.easingZ});
}

int ShakeReset(SceneNode* node) {
    ShakeBlock& b = node->shake;
    return ResetBlock(node, b, &SceneNode::shakeSlot, {&b.easingX, &b.easingY});
}

// ---------------------------------------------------------------------------------------------------------------------
// Moves

int StartMove(SceneNode* node, MatchRequest* request) {
    MoveBlock& m = node->move;
    if (m.restored) {
        m.restored = 0;
        return 1;
    }
    MoveReset(node);
    const int32_t current[3] = {node->posX, node->posY, node->posZ};
    const char* texts[3] = {request->xText, request->yText, request->zText};
    const int32_t parentOffset[3] = {node->parentOffsetX, node->parentOffsetY, node->parentOffsetZ};
    const bool frameImage = node->sprite && node->sprite->image && node->sprite->image->kind == 0x102;
    const bool inheritParent = node->parent && node->parent->inherit && g_engine.runState != kRunStateRestoring;
    int32_t target[3];
    for (int axis = 0; axis < 3; ++axis) {
        bool absolute = true;
        if (!ParseTarget(texts[axis], current[axis], &target[axis], &absolute)) return 1;
        if (!absolute) continue;
        // A frame image stands 8 pixels up and left of the place it was created for.
        if (axis < 2 && frameImage && target[axis] != current[axis]) target[axis] = Saturate(int64_t{target[axis]} - 8);
        if (inheritParent) target[axis] = Saturate(int64_t{target[axis]} + parentOffset[axis]);
    }

    // The straight line from here to the target, at most kMovePathPoints points, the target itself behind them.
    int points = Line3DPoints(nullptr, 0, current[0], current[1], current[2], target[0], target[1], target[2]);
    points = std::clamp(points, 0, kMovePathPoints);
    const int total = points < kMovePathPoints ? points + 1 : points;
    m.path = HeapNew64<MovePoint>(static_cast<size_t>(total));
    if (!m.path) return 1;
    static_assert(sizeof(MovePoint) == sizeof(Point3));
    Line3DPoints(reinterpret_cast<Point3*>(m.path), points, current[0], current[1], current[2], target[0], target[1],
                 target[2]);
    if (points < kMovePathPoints) m.path[points] = MovePoint{target[0], target[1], target[2]};
    m.startX = current[0];
    m.startY = current[1];
    m.startZ = current[2];
    m.targetX = target[0];
    m.targetY = target[1];
    m.targetZ = target[2];

    if (request->timeMs <= 0) {
        TakePositionAtOnce(node, target[0], target[1], target[2]);
        return 1;
    }
    const uint32_t frames = AnimatorFrameCount(request->timeMs);
    if (!BuildTable(SelectTempoCurve(request->tempo), &m.easing, frames, total)) return 1;
    m.frameCount = frames;
    CopyTempo(m.tempoName, request->tempo);
    m.durationMs = request->timeMs;
    m.clock = 0;
    m.step = 1;
    node->moveSlot = MoveStep;
    return 1;
}

int StartBezierMove(SceneNode* node, MatchRequest* request) {
    MoveBlock& m = node->move;
    if (m.restored) {
        m.restored = 0;
        return 1;
    }
    MoveReset(node);
    if (!request->pointList) return 1;
    std::vector<BezierPoint> points;
    if (ParseBezierList(request->pointList, node, &points) != TokenResult::kValue) return 1;
    const int segments = static_cast<int>(points.size() - 1) / 3;
    const size_t total = static_cast<size_t>(segments) * kBezierSegmentPoints;
    m.pointList = WritePointList(points);
    m.path = HeapNew64<MovePoint>(total);
    if (!m.pointList || !m.path) {
        MoveReset(node);
        return 1;
    }
    for (size_t i = 0; i < total; ++i) m.path[i] = MovePoint{-32768, -32768, 0};
    m.startX = node->posX;
    m.startY = node->posY;
    m.startZ = node->posZ;
    m.targetX = points.back().x;
    m.targetY = points.back().y;
    m.targetZ = 0;
    if (request->timeMs <= 0) {
        TakePositionAtOnce(node, m.targetX, m.targetY, 0);
        return 1;
    }
    for (int s = 0; s < segments; ++s) {
        const BezierPoint* p = &points[static_cast<size_t>(s) * 3];
        Point3 curve[kBezierSegmentPoints];
        BezierPoints(curve, kBezierSegmentPoints, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y,
                     kBezierSegmentPoints);
        MovePoint* out = m.path + static_cast<size_t>(s) * kBezierSegmentPoints;
        for (int i = 0; i < kBezierSegmentPoints; ++i) out[i] = MovePoint{curve[i].x, curve[i].y, 0};
    }
    const uint32_t frames = AnimatorFrameCount(request->timeMs);
    if (!BuildTable(SelectTempoCurve(request->tempo), &m.easing, frames, static_cast<int32_t>(total))) return 1;
    m.frameCount = frames;
    CopyTempo(m.tempoName, request->tempo);
    m.durationMs = request->timeMs;
    m.clock = 0;
    m.step = 1;
    node->moveSlot = MoveStep;
    return 1;
}

int MoveStep(SceneNode* node) {
    MoveBlock& m = node->move;
    if (!m.run) return 1;
    m.restored = 0;
    const uint32_t frame = ClockFrame(m.clock);
    if (frame < m.frameCount && m.easing && m.path) {
        // Table entries count path points; the last point is the table's amplitude less one.
        const int32_t last = std::max(m.easing->amplitude - 1, 0);
        const MovePoint& p = m.path[std::clamp(m.easing->At(frame), 0, last)];
        bool changed = p.x != node->posX || p.y != node->posY || p.z != node->posZ;
        const bool trail = node->trail.on && node->sprite;
        if (changed) {
            if (trail) TrailUpdate(node, MoveStep);
            InvalidateNode(node);
            node->posX = p.x;
            node->posY = p.y;
            node->posZ = p.z;
            ApplyPosition(node);
        } else if (trail && TrailUpdate(node, MoveStep)) {
            InvalidateNode(node);
            changed = true;
        }
        AdvanceByElapsed(&m.clock, m.step, node->lastUpdate);
        if (!changed) return 0;
        InvalidateNode(node);
        return 1;
    }
    const int32_t x = m.targetX, y = m.targetY, z = m.targetZ;
    InvalidateNode(node);
    node->posX = x;
    node->posY = y;
    node->posZ = z;
    ApplyPosition(node);
    // With a trail the move stays until its copies have glided onto the target.
    if (node->trail.on && node->sprite) {
        TrailUpdate(node, MoveStep);
        if (TrailCatchingUp(node, MoveStep)) return 1;
    }
    MoveReset(node);
    InvalidateNode(node);
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Fades

namespace {

int32_t ScriptOpacity(const Sprite* sprite) { return sprite->opacity * 1000 / 255; }

}  // namespace

int StartFade(SceneNode* node, MatchRequest* request) {
    FadeBlock& f = node->fade;
    if (!node->sprite) {
        f.restored = 0;
        return 1;
    }
    if (f.restored) {
        f.restored = 0;
        return 1;
    }
    FadeReset(node);
    Sprite* sprite = node->sprite;
    int32_t value = 0;
    bool absolute = true;
    if (!ParseTarget(request->value, ScriptOpacity(sprite), &value, &absolute)) return 1;
    value = std::clamp(value, 0, 1000);
    const uint8_t start = sprite->opacity;
    const auto target = static_cast<uint8_t>(value * 0.255);
    if (request->timeMs > 0 && start != target) {
        const uint32_t frames = AnimatorFrameCount(request->timeMs);
        if (!BuildTable(SelectTempoCurve(request->tempo), &f.easing, frames, Distance(start, target))) return 1;
        f.startOpacity = start;
        f.targetOpacity = target;
        f.frameCount = frames;
        CopyTempo(f.tempoName, request->tempo);
        f.durationMs = request->timeMs;
        f.clock = 0;
        f.step = 1;
        node->fadeSlot = FadeStep;
        return 1;
    }
    // At once; the area is marked even when the sprite was fully transparent.
    sprite->opacity = 1;
    InvalidateNode(node);
    sprite->opacity = target;
    return 1;
}

int FadeStep(SceneNode* node) {
    Sprite* sprite = node->sprite;
    if (!sprite) return 0;
    FadeBlock& f = node->fade;
    if (!f.run) return 1;
    f.restored = 0;
    const uint32_t frame = ClockFrame(f.clock);
    if (frame < f.frameCount && f.easing) {
        const auto value = static_cast<uint8_t>(Eased(f.startOpacity, f.targetOpacity, f.easing, frame));
        const bool changed = value != sprite->opacity;
        if (changed) sprite->opacity = value;
        AdvanceByElapsed(&f.clock, f.step, node->lastUpdate);
        if (!changed) return 0;
    } else {
        sprite->opacity = f.targetOpacity;
        FadeReset(node);
    }
    // Marked at full opacity: a sprite faded to nothing still has to be erased.
    const uint8_t opacity = sprite->opacity;
    sprite->opacity = 255;
    InvalidateNode(node);
    sprite->opacity = opacity;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Zooms

int StartZoom(SceneNode* node, MatchRequest* request) {
    ZoomBlock& z = node->zoom;
    if (!node->sprite && !OwnsArea(node)) return 1;
    if (z.restored) {
        z.restored = 0;
        return 1;
    }
    ZoomReset(node);
    SpriteGeometry* g = OwnsArea(node) ? node->area->geometry : node->sprite->geometry;
    if (!g) return 1;
    int32_t tx = 0, ty = 0;
    bool absolute = true;
    if (!ParseTarget(request->xText, g->scaleX, &tx, &absolute)) return 1;
    if (!ParseTarget(request->yText, g->scaleY, &ty, &absolute)) return 1;
    z.startX = g->scaleX;
    z.startY = g->scaleY;
    z.targetX = tx;
    z.targetY = ty;
    if (request->timeMs > 0) {
        const uint32_t frames = AnimatorFrameCount(request->timeMs);
        const EaseBuilder build = SelectTempoCurve(request->tempo);
        if (!BuildTable(build, &z.easingX, frames, Distance(z.startX, tx)) ||
            !BuildTable(build, &z.easingY, frames, Distance(z.startY, ty))) {
            ZoomReset(node);
            return 1;
        }
        ForceLastEntry(z.easingX);
        ForceLastEntry(z.easingY);
        z.frameCount = frames;
        CopyTempo(z.tempoName, request->tempo);
        z.durationMs = request->timeMs;
        z.clock = 0;
        z.step = 1;
        node->zoomSlot = ZoomStep;
        return 1;
    }
    InvalidateNode(node);
    if (OwnsArea(node) && node->area->geometry) {
        node->area->geometry->scaleX = tx;
        node->area->geometry->scaleY = ty;
        UpdateAreaRect(node);
    }
    if (node->sprite && node->sprite->geometry) {
        node->sprite->geometry->scaleX = tx;
        node->sprite->geometry->scaleY = ty;
        ReprojectSprite(node);
    }
    InvalidateNode(node);
    return 1;
}

int ZoomStep(SceneNode* node) {
    ZoomBlock& z = node->zoom;
    if (!z.run) return 1;
    z.restored = 0;
    SpriteGeometry* area = OwnsArea(node) ? node->area->geometry : nullptr;
    SpriteGeometry* sprite = node->sprite ? node->sprite->geometry : nullptr;
    bool changed = false;
    const uint32_t frame = ClockFrame(z.clock);
    if (frame < z.frameCount) {
        const int32_t sx = Eased(z.startX, z.targetX, z.easingX, frame);
        const int32_t sy = Eased(z.startY, z.targetY, z.easingY, frame);
        if (area && (sx != area->scaleX || sy != area->scaleY)) {
            InvalidateNode(node);
            area->scaleX = sx;
            area->scaleY = sy;
            changed = true;
        }
        const bool trail = node->trail.on && node->sprite;
        if (sprite && (sx != sprite->scaleX || sy != sprite->scaleY)) {
            if (trail) TrailUpdate(node, ZoomStep);
            InvalidateNode(node);
            sprite->scaleX = sx;
            sprite->scaleY = sy;
            changed = true;
        } else if (!changed && trail && TrailUpdate(node, ZoomStep)) {
            InvalidateNode(node);
            changed = true;
        }
        AdvanceByElapsed(&z.clock, z.step, node->lastUpdate);
    } else {
        InvalidateNode(node);
        for (SpriteGeometry* g : {area, sprite}) {
            if (!g) continue;
            g->scaleX = z.targetX;
            g->scaleY = z.targetY;
        }
        if (node->trail.on && node->sprite) TrailUpdate(node, ZoomStep);
        // With a trail the zoom stays until its copies have caught up.
        if (!TrailCatchingUp(node, ZoomStep)) ZoomReset(node);
        changed = true;
    }
    if (area) UpdateAreaRect(node);
    if (!changed) return 0;
    ReprojectSprite(node);
    InvalidateNode(node);
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Rotations

int StartRotate(SceneNode* node, MatchRequest* request) {
    RotateBlock& r = node->rotate;
    SpriteGeometry* area = OwnsArea(node) ? node->area->geometry : nullptr;
    SpriteGeometry* sprite = node->sprite ? node->sprite->geometry : nullptr;
    CameraRecord* camera = OwnsCamera(node) ? node->camera : nullptr;
    if (!area && !sprite && !camera) return 1;
    if (r.restored) {
        r.restored = 0;
        return 1;
    }
    RotateReset(node);
    int32_t start[3] = {0, 0, 0};
    if (area) start[0] = area->rotationX, start[1] = area->rotationY, start[2] = area->rotationZ;
    if (camera) start[0] = camera->rotateX, start[1] = camera->rotateY, start[2] = camera->rotateZ;
    if (sprite) start[0] = sprite->rotationX, start[1] = sprite->rotationY, start[2] = sprite->rotationZ;
    const char* texts[3] = {request->xText, request->yText, request->zText};
    int32_t target[3];
    for (int axis = 0; axis < 3; ++axis) {
        bool absolute = true;
        if (!ParseTarget(texts[axis], start[axis], &target[axis], &absolute)) return 1;
    }
    if (request->timeMs > 0) {
        const uint32_t frames = AnimatorFrameCount(request->timeMs);
        const EaseBuilder build = SelectTempoCurve(request->tempo);
        EasingTable** tables[3] = {&r.easingX, &r.easingY, &r.easingZ};
        for (int axis = 0; axis < 3; ++axis) {
            if (!BuildTable(build, tables[axis], frames, Distance(start[axis], target[axis]))) {
                RotateReset(node);
                return 1;
            }
            ForceLastEntry(*tables[axis]);
        }
        r.startX = start[0], r.startY = start[1], r.startZ = start[2];
        r.targetX = target[0], r.targetY = target[1], r.targetZ = target[2];
        r.frameCount = frames;
        CopyTempo(r.tempoName, request->tempo);
        r.durationMs = request->timeMs;
        r.clock = 0;
        r.step = 1;
        node->rotateSlot = RotateStep;
        return 1;
    }
    InvalidateNode(node);
    if (area) {
        area->rotationX = target[0], area->rotationY = target[1], area->rotationZ = target[2];
        UpdateAreaRect(node);
    }
    if (camera) {
        camera->rotateX = target[0], camera->rotateY = target[1], camera->rotateZ = target[2];
        camera->changed = 1;
    }
    if (sprite) {
        sprite->rotationX = target[0], sprite->rotationY = target[1], sprite->rotationZ = target[2];
        ReprojectSprite(node);
    }
    InvalidateNode(node);
    return 1;
}

int RotateStep(SceneNode* node) {
    RotateBlock& r = node->rotate;
    if (!r.run) return 1;
    r.restored = 0;
    SpriteGeometry* area = OwnsArea(node) ? node->area->geometry : nullptr;
    SpriteGeometry* sprite = node->sprite ? node->sprite->geometry : nullptr;
    CameraRecord* camera = OwnsCamera(node) ? node->camera : nullptr;
    const uint32_t frame = ClockFrame(r.clock);
    int32_t a[3];
    bool ended = frame >= r.frameCount;
    if (!ended) {
        a[0] = Eased(r.startX, r.targetX, r.easingX, frame);
        a[1] = Eased(r.startY, r.targetY, r.easingY, frame);
        a[2] = Eased(r.startZ, r.targetZ, r.easingZ, frame);
    } else {
        a[0] = r.targetX, a[1] = r.targetY, a[2] = r.targetZ;
    }
    auto differs = [&](int32_t x, int32_t y, int32_t z) { return x != a[0] || y != a[1] || z != a[2]; };
    bool changed = false;
    if (ended) InvalidateNode(node);
    if (area && (ended || differs(area->rotationX, area->rotationY, area->rotationZ))) {
        if (!ended) InvalidateNode(node);
        area->rotationX = a[0], area->rotationY = a[1], area->rotationZ = a[2];
        changed = true;
    }
    // The camera's children are projected again by the render thread; the turn alone changes nothing of this node.
    if (camera && (ended || differs(camera->rotateX, camera->rotateY, camera->rotateZ))) {
        camera->rotateX = a[0], camera->rotateY = a[1], camera->rotateZ = a[2];
        camera->changed = 1;
    }
    const bool trail = node->trail.on && node->sprite;
    if (sprite && (ended || differs(sprite->rotationX, sprite->rotationY, sprite->rotationZ))) {
        if (!ended && trail) TrailUpdate(node, RotateStep);
        if (!ended) InvalidateNode(node);
        sprite->rotationX = a[0], sprite->rotationY = a[1], sprite->rotationZ = a[2];
        changed = true;
    } else if (!ended && !changed && trail && TrailUpdate(node, RotateStep)) {
        InvalidateNode(node);
        changed = true;
    }
    if (ended) {
        if (trail) TrailUpdate(node, RotateStep);
        // With a trail the rotation stays until its copies have caught up.
        if (!TrailCatchingUp(node, RotateStep)) RotateReset(node);
        changed = true;
    } else {
        AdvanceByElapsed(&r.clock, r.step, node->lastUpdate);
    }
    if (area) UpdateAreaRect(node);
    if (!changed) return 0;
    ReprojectSprite(node);
    InvalidateNode(node);
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Shakes

int StartShake(SceneNode* node, MatchRequest* request) {
    ShakeBlock& s = node->shake;
    if (!node->sprite && !OwnsArea(node)) return 1;
    if (s.restored) {
        s.restored = 0;
        return 1;
    }
    ShakeReset(node);
    // x halves are signed, y halves unsigned: a negative y amplitude reads as a very large one.
    const auto startPacked = static_cast<uint32_t>(request->word1), endPacked = static_cast<uint32_t>(request->word2);
    const int32_t sx = static_cast<int16_t>(startPacked >> 16), sy = static_cast<uint16_t>(startPacked & 0xFFFF);
    const int32_t ex = static_cast<int16_t>(endPacked >> 16), ey = static_cast<uint16_t>(endPacked & 0xFFFF);
    if (request->timeMs <= 0) {
        InvalidateNode(node);
        if (OwnsArea(node)) UpdateAreaRect(node);
        ReprojectSprite(node);
        InvalidateNode(node);
        return 1;
    }
    const uint32_t frames = AnimatorFrameCount(request->timeMs);
    const EaseBuilder build = SelectTempoCurve(request->tempo);
    if (!BuildTable(build, &s.easingX, frames, Distance(sx, ex)) ||
        !BuildTable(build, &s.easingY, frames, Distance(sy, ey))) {
        ShakeReset(node);
        return 1;
    }
    s.startAmplitudeX = sx;
    s.endAmplitudeX = ex;
    s.startAmplitudeY = sy;
    s.endAmplitudeY = ey;
    s.frameCount = frames;
    CopyTempo(s.tempoName, request->tempo);
    s.durationMs = request->timeMs;
    s.clock = 1;
    s.step = 1;
    s.swingSign = 1;
    s.offsetX = s.offsetY = 0;
    s.periodMs = request->period;
    s.lastSwing = host::NowMs();
    node->shakeSlot = ShakeStep;
    return 1;
}

int ShakeStep(SceneNode* node) {
    ShakeBlock& s = node->shake;
    if (!s.run) return 1;
    s.restored = 0;
    const uint32_t frame = ClockFrame(s.clock);
    Sprite* sprite = node->sprite;
    if (frame >= s.frameCount) {
        // The displaced picture of the last swing is erased too.
        InvalidateNode(node);
        if (OwnsArea(node)) UpdateAreaRect(node);
        ReprojectSprite(node);
        ShakeReset(node);
        InvalidateNode(node);
        return 1;
    }
    const int32_t dx = Saturate(int64_t{s.swingSign} * Eased(s.startAmplitudeX, s.endAmplitudeX, s.easingX, frame));
    const int32_t dy = Saturate(int64_t{s.swingSign} * Eased(s.startAmplitudeY, s.endAmplitudeY, s.easingY, frame));
    AdvanceByElapsed(&s.clock, s.step, node->lastUpdate);
    if (static_cast<int64_t>(node->lastUpdate - s.lastSwing) <= s.periodMs) return 0;
    s.lastSwing = node->lastUpdate;
    s.swingSign = -s.swingSign;
    const int32_t x = node->posX, y = node->posY;
    node->posX = Saturate(int64_t{x} + dx);
    node->posY = Saturate(int64_t{y} + dy);
    if (OwnsArea(node)) {
        InvalidateNode(node);
        UpdateAreaRect(node);
        InvalidateNode(node);
    }
    if (sprite && sprite->geometry) {
        // Erase the picture of the last swing, then draw this one; the sprite's own position stays where it is.
        CameraView view;
        const CameraView* camera = NodeCameraView(node, &view);
        SpriteTransformProject(camera, sprite->geometry, 800, 600, Saturate(int64_t{sprite->x} + s.offsetX),
                               Saturate(int64_t{sprite->y} + s.offsetY));
        InvalidateNode(node);
        const int32_t sxPos = sprite->x, syPos = sprite->y;
        sprite->x = Saturate(int64_t{sxPos} + dx);
        sprite->y = Saturate(int64_t{syPos} + dy);
        ReprojectSprite(node);
        InvalidateNode(node);
        sprite->x = sxPos;
        sprite->y = syPos;
    }
    node->posX = x;
    node->posY = y;
    s.offsetX = dx;
    s.offsetY = dy;
    return 1;
}

}  // namespace hv
