/*
 * Turns a scene node into a fixed-size byte record and back. Writers and readers share one field
 * order, with a flag before each optional part, so both sides must change together. Saving also
 * queues copies of generated pictures, whose files are written later by separate jobs. Loading
 * runs the node's saved statement to make it again, finds it at the top of the display list and
 * lays the saved fields over it; a check mode walks the same bytes without running or changing
 * anything. Running animations are started afresh through their usual starters and then given
 * their saved clock and step.
 */
#include "save/node_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/record_bytes.h"
#include "core/screen.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "render/rasteriser.h"
#include "render/screen_buffer.h"
#include "render/sprite.h"
#include "render/sprite_geometry.h"
#include "resources/surface.h"
#include "save/save_folder.h"
#include "save/save_links.h"
#include "scene/animators.h"
#include "scene/display_list.h"
#include "scene/effect_records.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"
#include "scene/scrollbars.h"
#include "script/context.h"
#include "script/runner.h"

namespace hv {

// Hooks for the parts that other modules store. A record that contains a text window, a sound or a
// movie fails when the matching hook is not set, as its bytes could be neither written nor read
// past.
SaveLinks g_saveLinks;

namespace {

constexpr size_t kParentPathSize = 512;
constexpr int kMaxImageSerials = 1000;
// Holds a name only while the statement of a restored node runs, and is empty otherwise.
// RestoringNodeName hands out this buffer itself.
char g_restoringName[kNodeNameSize];

// A node can point at an attachment that another node owns. These tests let only the owner write
// it, so a shared attachment is stored once and is not restored through a borrower.
bool OwnsArea(const SceneNode* n) { return n->area && n->area->owner == n; }
bool OwnsCamera(const SceneNode* n) { return n->camera && n->camera->owner == n; }
bool OwnsScreenBuffer(const SceneNode* n) { return n->screenBuffer && n->screenBuffer->owner == n; }
bool OwnsImageHolder(const SceneNode* n) { return n->image && n->image->owner == n; }
bool OwnsSound(const SceneNode* n) { return n->sound && AttachmentOwner(n->sound) == n; }
bool OwnsMovie(const SceneNode* n) { return n->movie && AttachmentOwner(n->movie) == n; }
bool Generated(const Surface* s) { return s && (s->kind & kSurfaceKindGeneratedBit) != 0; }

// Pointers mean nothing in a later run, so links between nodes are stored as identifiers. A
// missing node gives 0, and the identifiers must have been given out before the first record is
// written.
uint32_t IdOf(const SceneNode* n) { return n ? n->savedId : 0; }

// Adds in 64 bits and clamps, so an extreme saved position cannot overflow: 2147483647 plus 5
// stays 2147483647.
int32_t SaturatedAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// ---- geometry block (the header of a SpriteGeometry, 212 bytes) ----

void WriteGeometry(RecordWriter& w, const SpriteGeometry* g) {
    // A missing geometry is written as a default one, which keeps the block at its full length.
    // The sum is 4 for the count, 96 for the vertices, 8 for the size, 32 for the 16-bit corners
    // and three groups of 24, 212 in all.
    static const SpriteGeometry kEmpty{};
    if (!g) g = &kEmpty;
    w.I32(g->vertexCount);
    for (const Vertex3& v : g->vertices) {
        w.F64(v.x);
        w.F64(v.y);
        w.F64(v.z);
    }
    w.I32(g->width);
    w.I32(g->height);
    for (int16_t v : g->texU) w.I16(v);
    for (int16_t v : g->texV) w.I16(v);
    for (int16_t v : g->screenX) w.I16(v);
    for (int16_t v : g->screenY) w.I16(v);
    w.F64(g->spare[0]);
    w.F64(g->spare[1]);
    w.F64(g->depth);
    w.I32(g->rotationX);
    w.I32(g->rotationY);
    w.I32(g->rotationZ);
    w.I32(g->scaleX);
    w.I32(g->scaleY);
    w.I32(g->scaleZ);
    w.F64(g->pivotX);
    w.F64(g->pivotY);
    w.F64(g->spareDepth);
}

// Into `g` when given, else read past. The span table is left alone: the transform is rebuilt after the load.
void ReadGeometry(RecordReader& r, SpriteGeometry* g) {
    // The scratch geometry takes the values when there is no target, so the reader still ends up
    // behind the block.
    SpriteGeometry scratch;
    SpriteGeometry* out = g ? g : &scratch;
    // Stored before it is checked at the end of the block, so callers have to test r.ok before
    // they use the geometry. The value 0 is allowed because the default block written for a
    // missing geometry may hold it.
    out->vertexCount = r.I32();
    for (Vertex3& v : out->vertices) {
        v.x = r.F64();
        v.y = r.F64();
        v.z = r.F64();
    }
    out->width = r.I32();
    out->height = r.I32();
    for (int16_t& v : out->texU) v = r.I16();
    for (int16_t& v : out->texV) v = r.I16();
    for (int16_t& v : out->screenX) v = r.I16();
    for (int16_t& v : out->screenY) v = r.I16();
    out->spare[0] = r.F64();
    out->spare[1] = r.F64();
    out->depth = r.F64();
    out->rotationX = r.I32();
    out->rotationY = r.I32();
    out->rotationZ = r.I32();
    out->scaleX = r.I32();
    out->scaleY = r.I32();
    out->scaleZ = r.I32();
    out->pivotX = r.F64();
    out->pivotY = r.F64();
    out->spareDepth = r.F64();
    // A vertex count outside the quad and the triangle would index past the corners.
    if (out->vertexCount != 0 && out->vertexCount != 3 && out->vertexCount != 4) r.ok = false;
}

void WriteRect(RecordWriter& w, const AreaRect& a) {
    w.I32(a.x);
    w.I32(a.y);
    w.I32(a.width);
    w.I32(a.height);
}

void ReadRect(RecordReader& r, AreaRect* a) {
    a->x = r.I32();
    a->y = r.I32();
    a->width = r.I32();
    a->height = r.I32();
}

// ---- generated images ----

Surface* CopySurface(const Surface* source) {
    // A deep copy is needed because the file is written later, when the scene may have changed or
    // freed the original. A source without pixels or with an empty size gives null, which fails
    // the save of the node.
    if (!source || !source->pixels || source->bufferWidth < 1 || source->bufferHeight < 1) return nullptr;
    Surface* copy = SurfaceNew();
    if (!copy) return nullptr;
    if (!SurfaceAllocPixels(copy, source->bufferWidth, source->bufferHeight)) {
        SurfaceFree(&copy);
        return nullptr;
    }
    std::memcpy(copy->pixels, source->pixels,
                static_cast<size_t>(source->bufferWidth) * static_cast<size_t>(source->bufferHeight) * 4);
    copy->kind = source->kind;
    copy->imageWidth = source->imageWidth;
    copy->imageHeight = source->imageHeight;
    // The row table has to be built for the copy's own pixels and cannot be taken over from the
    // source.
    if (!SurfaceBuildRows(copy)) {
        SurfaceFree(&copy);
        return nullptr;
    }
    return copy;
}

bool NameTaken(const GeneratedImages* images, const char* path) {
    // Pictures queued in this save have no file yet, so neither the disk nor the list would show
    // their names.
    for (const GeneratedImages::Pending& p : images->pending)
        if (p.path == path) return true;
    // Without a listing the disk is asked for every candidate name; with one, no disk access is
    // needed.
    if (!images->listed) return host::IsRegularFile(path) || host::IsDirectory(path);
    // The binary search needs the list sorted and made of the same keys that SlotImageKey gives.
    return std::binary_search(images->taken.begin(), images->taken.end(), SlotImageKey(path));
}

// Picks the file of a generated image (the first serial whose name is free), keeps a copy of the surface to write
// it later and writes the record's name for it.
bool AddGeneratedImage(RecordWriter& w, const Surface* surface, GeneratedImages* images) {
    // A save that passes no image list cannot hold generated pictures, so such a node fails
    // instead of losing its picture silently.
    if (!images) return false;
    char path[kSavePathSize], name[kSavePathSize];
    // Read once so that all candidate names share one time and differ only in their serial.
    const uint32_t now = host::NowMs();
    for (int32_t serial = 0; serial < kMaxImageSerials; ++serial) {
        // Asked on each round, because the search can go through up to 1000 names and must not
        // hold up the end of the program.
        if (EngineQuitting()) return false;
        if (!GeneratedImagePath(serial, now, images->slot, path)) return false;
        if (NameTaken(images, path)) continue;
        // The disk path and the name in the record come from the same serial, time and slot. If
        // they were to differ, the load would look for a file that was not written.
        if (!GeneratedImageRecordName(serial, now, images->slot, name)) return false;
        Surface* copy = CopySurface(surface);
        if (!copy) return false;
        // From here the list owns the copy. It is freed by its write job, by the roll-back in
        // NodeSerialize or by the destructor of the list.
        images->pending.push_back({copy, path});
        w.U16(static_cast<uint16_t>(surface->kind));
        w.Str(name, kSavePathSize);
        return true;
    }
    return false;
}

// A saved image name must be "images/" and a plain file name: the record is outside data.
bool SafeImageName(const char* name) {
    static const char kPrefix[] = "images/";
    // The prefix is compared without its closing zero, 7 characters. So "images/a.png" passes,
    // "images/.." fails by its base name and "images/../a" fails because of the second slash.
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* base = name + sizeof kPrefix - 1;
    if (!base[0] || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return false;
    return std::strpbrk(base, "/\\:") == nullptr;
}

// Reads a generated-image part without loading the image; 0 when its name is not one a save writes.
bool CheckGeneratedImage(RecordReader& r) {
    r.U16();
    char name[kSavePathSize];
    return r.Str(name, sizeof name) && SafeImageName(name);
}

// Reads a generated-image part and loads the image below the save folder; null when it cannot be loaded.
Surface* ReadGeneratedImage(RecordReader& r) {
    r.U16();  // the kind comes with the raw image itself
    char name[kSavePathSize];
    if (!r.Str(name, sizeof name) || !SafeImageName(name)) {
        r.ok = false;
        return nullptr;
    }
    char path[kSavePathSize];
    const int n = std::snprintf(path, sizeof path, "%s/%s", g_settings.saveRoot, name);
    // snprintf returns the length it wanted, so a value of sizeof path or more means the path was
    // cut off. The null result leaves r.ok as it is; the callers treat null itself as a failure.
    if (!g_settings.saveRoot[0] || n <= 0 || static_cast<size_t>(n) >= sizeof path) return nullptr;
    return SurfaceLoadRaw(path);
}

// ---- animators ----

void WriteTempo(RecordWriter& w, const char (&name)[16]) { w.Str(name, sizeof name - 1); }

// The smallest script opacity (0..1000) that the starters turn into the stored byte `level`, so that a restored
// animation aims exactly where the saved one did.
int32_t ScriptUnitsFor(int32_t level) {
    // The search starts just below the exact quotient and goes up to the first value that
    // truncates to the level. For 128 it starts at 501, which gives 127.755 and so 127, and
    // returns 502, which gives 128.01 and so 128.
    level = std::clamp(level, 0, 255);
    for (int32_t v = static_cast<int32_t>(std::floor(level * 1000.0 / 255.0)); v <= 1000; ++v)
        if (static_cast<int32_t>(v * 0.255) >= level) return v;
    return 1000;
}

// The callers' 16-byte buffers are enough, as the longest value, -2147483648, takes 11 characters
// and the closing zero.
void Decimal(char* out, size_t size, int32_t v) { std::snprintf(out, size, "%d", v); }

// The request only points at the tempo and at the texts added by the callers, so those buffers
// must live until the starter has returned. An empty tempo name becomes null.
MatchRequest RequestFor(SceneNode* node, int32_t durationMs, const char* tempo) {
    MatchRequest request{};
    request.layerId = node->layerId;
    request.timeMs = durationMs;
    request.tempo = tempo && tempo[0] ? tempo : nullptr;
    request.node = node;
    return request;
}

// The geometry whose scale a zoom works on: the node's own area first, then a sprite that owns its
// image. Null means there is no scale to set up.
SpriteGeometry* ZoomHolder(SceneNode* node) {
    if (OwnsArea(node)) return node->area->geometry;
    if (node->sprite && node->sprite->ownsImage) return node->sprite->geometry;
    return nullptr;
}

// The timing every animation block writes after its values: clock, step, length in ms and in frames.
template <class Block>
void WriteClock(RecordWriter& w, const Block& b) {
    w.U32(b.clock);
    w.I32(b.step);
    w.I32(b.durationMs);
    w.I32(static_cast<int32_t>(b.frameCount));
}

int FadeWrite(RecordWriter& w, const SceneNode* n) {
    // A fade counts as running only while its slot holds FadeStep. Otherwise just the flag is
    // written, and that is a success; the other animation writers follow the same pattern.
    if (!w.Opt(n->fadeSlot == FadeStep)) return 1;
    const FadeBlock& f = n->fade;
    w.U8(f.startOpacity);
    w.U8(f.targetOpacity);
    WriteClock(w, f);
    WriteTempo(w, f.tempoName);
    return 1;
}

// The sprite is lent the saved start opacity while StartFade runs and then gets its present
// opacity back. The saved clock and step are laid over the new block last, because the starter
// fills it with values for a fade that begins now.
void FadeRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return;
    const uint8_t start = r.U8(), target = r.U8();
    const uint32_t clock = r.U32();
    const int32_t step = r.I32(), duration = r.I32();
    // The saved frame count is read past; the starter is given only the length in ms.
    r.I32();
    char tempo[16];
    r.Str(tempo, sizeof tempo);
    // Tested after the whole part has been read, so that in check mode, where there is no node,
    // the reader still stands at the next part.
    if (!r.ok || !node || !node->sprite) return;
    Sprite* sprite = node->sprite;
    const uint8_t current = sprite->opacity;
    sprite->opacity = start;
    char value[16];
    Decimal(value, sizeof value, ScriptUnitsFor(target));
    MatchRequest request = RequestFor(node, duration, tempo);
    request.value = value;
    node->fade.restored = 0;
    StartFade(node, &request);
    sprite->opacity = current;
    // The starter may have declined, and the block then does not belong to a running fade and must
    // not be changed.
    if (node->fadeSlot != FadeStep) return;
    // The exact bytes are put back, so the way through script units cannot shift either end of the
    // fade.
    node->fade.startOpacity = start;
    node->fade.targetOpacity = target;
    node->fade.clock = clock;
    node->fade.step = step;
    node->fade.restored = 1;
}

int ZoomWrite(RecordWriter& w, const SceneNode* n) {
    if (!w.Opt(n->zoomSlot == ZoomStep)) return 1;
    const ZoomBlock& z = n->zoom;
    for (int32_t v : {z.startX, z.startY, z.targetX, z.targetY}) w.I32(v);
    WriteClock(w, z);
    WriteTempo(w, z.tempoName);
    return 1;
}

// Works like FadeRead, but lends the start scale to the geometry that ZoomHolder names. Without
// such a geometry the starter is still called, and its slot decides whether the saved clock is
// applied.
void ZoomRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return;
    const int32_t sx = r.I32(), sy = r.I32(), tx = r.I32(), ty = r.I32();
    const uint32_t clock = r.U32();
    const int32_t step = r.I32(), duration = r.I32();
    r.I32();
    char tempo[16];
    r.Str(tempo, sizeof tempo);
    if (!r.ok || !node) return;
    SpriteGeometry* g = ZoomHolder(node);
    int32_t keepX = 0, keepY = 0;
    if (g) {
        keepX = g->scaleX, keepY = g->scaleY;
        g->scaleX = sx, g->scaleY = sy;
    }
    char x[16], y[16];
    Decimal(x, sizeof x, tx);
    Decimal(y, sizeof y, ty);
    MatchRequest request = RequestFor(node, duration, tempo);
    request.xText = x;
    request.yText = y;
    node->zoom.restored = 0;
    StartZoom(node, &request);
    // Puts back the scale that the sprite or area part had already restored, which is the one
    // shown at the moment of the save.
    if (g) g->scaleX = keepX, g->scaleY = keepY;
    if (node->zoomSlot != ZoomStep) return;
    node->zoom.clock = clock;
    node->zoom.step = step;
    node->zoom.restored = 1;
}

int MoveWrite(RecordWriter& w, const SceneNode* n) {
    if (!w.Opt(n->moveSlot == MoveStep)) return 1;
    const MoveBlock& m = n->move;
    for (int32_t v : {m.startX, m.startY, m.startZ, m.targetX, m.targetY, m.targetZ}) w.I32(v);
    WriteClock(w, m);
    WriteTempo(w, m.tempoName);
    // The point list has no fixed length, so it is stored as a length, the bytes and a zero word
    // that the reader checks as an end mark.
    if (w.Opt(m.pointList != nullptr)) {
        const size_t length = std::strlen(m.pointList);
        if (length > INT32_MAX) return 0;
        w.I32(static_cast<int32_t>(length));
        w.Bytes(m.pointList, length);
        w.U32(0);
    }
    return 1;
}

void MoveRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return;
    int32_t v[6];
    for (int32_t& x : v) x = r.I32();
    const uint32_t clock = r.U32();
    const int32_t step = r.I32(), duration = r.I32();
    r.I32();
    char tempo[16];
    r.Str(tempo, sizeof tempo);
    std::string points;
    bool bezier = false;
    if (r.Opt()) {
        const int32_t length = r.I32();
        // The negative case is tested before the cast, and the length is compared with what is
        // left in the record before any byte is touched.
        if (length < 0 || static_cast<size_t>(length) > r.size - r.pos) {
            r.ok = false;
            return;
        }
        points.assign(reinterpret_cast<const char*>(r.base + r.pos), static_cast<size_t>(length));
        r.Skip(static_cast<size_t>(length));
        // The list goes to the starter as a C string, so a zero inside it would cut the path short
        // without notice. Such a record is refused.
        if (r.U32() != 0 || points.find('\0') != std::string::npos) r.ok = false;
        // The presence of the list makes it a curve, even when the list is empty, just as the
        // writer tests the pointer and not the length.
        bezier = true;
    }
    if (!r.ok || !node) return;
    // The node stands at the saved start only while the starter runs, and then returns to the
    // position it had when it was saved.
    const int32_t keep[3] = {node->posX, node->posY, node->posZ};
    node->posX = v[0], node->posY = v[1], node->posZ = v[2];
    char x[16], y[16], z[16];
    Decimal(x, sizeof x, v[3]);
    Decimal(y, sizeof y, v[4]);
    Decimal(z, sizeof z, v[5]);
    MatchRequest request = RequestFor(node, duration, tempo);
    request.xText = x;
    request.yText = y;
    request.zText = z;
    request.pointList = points.c_str();
    node->move.restored = 0;
    if (bezier) StartBezierMove(node, &request);
    else StartMove(node, &request);
    node->posX = keep[0], node->posY = keep[1], node->posZ = keep[2];
    if (node->moveSlot != MoveStep) return;
    node->move.clock = clock;
    node->move.step = step;
    node->move.restored = 1;
}

// The holders of a rotation, as the rotate starter reads them.
void RotationOf(SceneNode* node, SpriteGeometry** area, SpriteGeometry** sprite, CameraRecord** camera) {
    *area = OwnsArea(node) ? node->area->geometry : nullptr;
    *sprite = node->sprite ? node->sprite->geometry : nullptr;
    *camera = OwnsCamera(node) ? node->camera : nullptr;
}

int RotateWrite(RecordWriter& w, const SceneNode* n) {
    if (!w.Opt(n->rotateSlot == RotateStep)) return 1;
    const RotateBlock& b = n->rotate;
    for (int32_t v : {b.startX, b.startY, b.startZ, b.targetX, b.targetY, b.targetZ}) w.I32(v);
    WriteClock(w, b);
    WriteTempo(w, b.tempoName);
    return 1;
}

void SetRotation(SpriteGeometry* g, const int32_t (&v)[3]) {
    if (g) g->rotationX = v[0], g->rotationY = v[1], g->rotationZ = v[2];
}

void RotateRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return;
    int32_t v[6];
    for (int32_t& x : v) x = r.I32();
    const uint32_t clock = r.U32();
    const int32_t step = r.I32(), duration = r.I32();
    r.I32();
    char tempo[16];
    r.Str(tempo, sizeof tempo);
    if (!r.ok || !node) return;
    SpriteGeometry *area, *sprite;
    CameraRecord* camera;
    // Area, sprite and camera can all be present, so each one found is lent the start rotation and
    // gets its own back. Unlike in a zoom, the sprite takes part even when it does not own its
    // image.
    RotationOf(node, &area, &sprite, &camera);
    const int32_t start[3] = {v[0], v[1], v[2]};
    int32_t keepArea[3] = {}, keepSprite[3] = {}, keepCamera[3] = {};
    if (area) keepArea[0] = area->rotationX, keepArea[1] = area->rotationY, keepArea[2] = area->rotationZ;
    if (sprite) keepSprite[0] = sprite->rotationX, keepSprite[1] = sprite->rotationY, keepSprite[2] = sprite->rotationZ;
    if (camera) keepCamera[0] = camera->rotateX, keepCamera[1] = camera->rotateY, keepCamera[2] = camera->rotateZ;
    SetRotation(area, start);
    SetRotation(sprite, start);
    if (camera) camera->rotateX = start[0], camera->rotateY = start[1], camera->rotateZ = start[2];
    char x[16], y[16], z[16];
    Decimal(x, sizeof x, v[3]);
    Decimal(y, sizeof y, v[4]);
    Decimal(z, sizeof z, v[5]);
    MatchRequest request = RequestFor(node, duration, tempo);
    request.xText = x;
    request.yText = y;
    request.zText = z;
    node->rotate.restored = 0;
    StartRotate(node, &request);
    SetRotation(area, keepArea);
    SetRotation(sprite, keepSprite);
    if (camera) camera->rotateX = keepCamera[0], camera->rotateY = keepCamera[1], camera->rotateZ = keepCamera[2];
    if (node->rotateSlot != RotateStep) return;
    node->rotate.clock = clock;
    node->rotate.step = step;
    node->rotate.restored = 1;
}

int ShakeWrite(RecordWriter& w, const SceneNode* n) {
    if (!w.Opt(n->shakeSlot == ShakeStep)) return 1;
    const ShakeBlock& s = n->shake;
    for (int32_t v : {s.startAmplitudeX, s.startAmplitudeY, s.endAmplitudeX, s.endAmplitudeY}) w.I32(v);
    WriteClock(w, s);
    w.I32(s.swingSign);
    w.I32(s.offsetX);
    w.I32(s.offsetY);
    w.I32(s.periodMs);
    WriteTempo(w, s.tempoName);
    return 1;
}

// Puts two signed 16-bit amplitudes into one word. The mask keeps the sign bits of the low half
// out of the high half: 5 and -3 give 0x0005FFFD. Bits above the lower 16 of either value are
// lost.
int32_t Pack(int32_t high, int32_t low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}

// The amplitudes go to the starter directly in the request, so nothing on the node has to be lent
// and put back as in the other readers.
void ShakeRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return;
    const int32_t sx = r.I32(), sy = r.I32(), ex = r.I32(), ey = r.I32();
    const uint32_t clock = r.U32();
    const int32_t step = r.I32(), duration = r.I32();
    r.I32();
    const int32_t sign = r.I32(), offsetX = r.I32(), offsetY = r.I32();
    const int32_t period = r.I32();
    char tempo[16];
    r.Str(tempo, sizeof tempo);
    if (!r.ok || !node) return;
    MatchRequest request = RequestFor(node, duration, tempo);
    request.word1 = Pack(sx, sy);
    request.word2 = Pack(ex, ey);
    request.period = period;
    node->shake.restored = 0;
    StartShake(node, &request);
    if (node->shakeSlot != ShakeStep) return;
    node->shake.clock = clock;
    node->shake.step = step;
    // The swing the picture showed when it was saved, so that the restored picture stands where the saved one did.
    node->shake.swingSign = sign < 0 ? -1 : 1;
    node->shake.offsetX = offsetX;
    node->shake.offsetY = offsetY;
    node->shake.restored = 1;
}

// Unlike the other blocks, the softness stands between the step and the length, so WriteClock
// cannot be used here.
int TransitionWrite(RecordWriter& w, const SceneNode* n) {
    if (!w.Opt(n->maskSlot == MaskTransitionStep)) return 1;
    const TransitionBlock& t = n->transition;
    w.I32(t.startLevel);
    w.I32(t.endLevel);
    w.U32(t.clock);
    w.I32(t.step);
    w.F64(t.softness);
    w.I32(t.durationMs);
    w.I32(static_cast<int32_t>(t.frameCount));
    w.Str(t.ruleName, sizeof t.ruleName - 1);
    WriteTempo(w, t.tempoName);
    return 1;
}

void TransitionRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return;
    const int32_t start = r.I32(), end = r.I32();
    const uint32_t clock = r.U32();
    const int32_t step = r.I32();
    const double softness = r.F64();
    const int32_t duration = r.I32();
    r.I32();
    char rule[260], tempo[16];
    r.Str(rule, sizeof rule);
    r.Str(tempo, sizeof tempo);
    if (!r.ok || !node) return;
    MatchRequest request = RequestFor(node, duration, tempo);
    // The saved levels run from 0 to 255, while the request takes script units up to 1000.
    request.word1 = ScriptUnitsFor(start);
    request.word2 = ScriptUnitsFor(end);
    // The starter turns the period into the softness 255 / period; a softness of 0 (or a damaged one) is no period.
    const double period = softness > 0 && std::isfinite(softness) ? 255.0 / softness : 0.0;
    // Dividing back can land just under a whole number, and the cast would then drop one:
    // 6.9999999999 must become 7, not 6. The small addition prevents that, and the upper limit
    // keeps the cast in range.
    request.period = period >= 1 && period <= 1e6 ? static_cast<int32_t>(period + 1e-9) : 0;
    request.effectName = rule;
    node->transition.restored = 0;
    StartTransition(node, &request);
    if (node->maskSlot != MaskTransitionStep) return;
    node->transition.clock = clock;
    node->transition.step = step;
    node->transition.restored = 1;
}

// ---- trail ----

int TrailWrite(RecordWriter& w, const SceneNode* n) {
    const TrailBlock& t = n->trail;
    if (!w.Opt(t.on != 0)) return 1;
    w.I32(t.count);
    w.I32(t.factor);
    w.I32(t.lagMs);
    w.I32(t.remainingMove);
    w.I32(t.remainingRotate);
    w.I32(t.remainingZoom);
    for (int32_t v : t.copyX) w.I32(v);
    for (int32_t v : t.copyY) w.I32(v);
    // Four blocks are written even when there are no copies, so the part has one length whenever
    // the trail is on.
    for (int i = 0; i < 4; ++i) WriteGeometry(w, t.copies ? &t.copies[i] : nullptr);
    return 1;
}

int TrailRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return 1;
    // Read into a local block first, so a damaged trail leaves the node's present trail untouched.
    TrailBlock saved{};
    saved.count = r.I32();
    saved.factor = r.I32();
    saved.lagMs = r.I32();
    saved.remainingMove = r.I32();
    saved.remainingRotate = r.I32();
    saved.remainingZoom = r.I32();
    for (int32_t& v : saved.copyX) v = r.I32();
    for (int32_t& v : saved.copyY) v = r.I32();
    auto* copies = static_cast<SpriteGeometry*>(HeapAllocZero64(4 * sizeof(SpriteGeometry)));
    if (!copies) return 0;
    for (int i = 0; i < 4; ++i) {
        // The heap gives raw memory, so each geometry has to be constructed before it is read
        // into.
        new (&copies[i]) SpriteGeometry();
        ReadGeometry(r, &copies[i]);
    }
    // Also the exit for check mode: the copies are dropped, and the result depends only on the
    // data. The count must be from 1 to 3.
    if (!r.ok || saved.count < 1 || saved.count > 3 || !node) {
        HeapFreeSafe(copies);
        return r.ok && saved.count >= 1 && saved.count <= 3 ? 1 : 0;
    }
    // The trail that the statement may have set up owns its copies, and they would leak when the
    // block is overwritten.
    HeapFreeSafe(node->trail.copies);
    const uint32_t now = host::NowMs();
    // Times from the saved run do not fit the clock of this one, so the three lags start counting
    // from now.
    saved.lastMove = saved.lastRotate = saved.lastZoom = now;
    saved.copies = copies;
    saved.on = 1;
    node->trail = saved;
    return 1;
}

// ---- the parts of the sprite and the image holder ----

int SpriteWrite(RecordWriter& w, const SceneNode* n, GeneratedImages* images) {
    const Sprite* s = n->sprite;
    if (!w.Opt(s != nullptr)) return 1;
    w.U32(IdOf(n));
    w.I32(s->ownsImage);
    w.I32(s->x);
    w.I32(s->y);
    w.U8(s->opacity);
    w.I32(static_cast<int32_t>(s->drawMode));
    WriteGeometry(w, s->geometry);
    // Two flags in a row: whether the sprite owns its image, then whether that image is generated.
    // The reader takes both with Opt, one inside the other, so the plain 1 and 0 must keep the
    // form of a flag.
    if (s->ownsImage) {
        w.I32(1);
        if (w.Opt(Generated(s->image)) && !AddGeneratedImage(w, s->image, images)) return 0;
    } else {
        w.I32(0);
    }
    // The filter codes are stored even for a borrowed image; 0 stands for no image or no filter.
    w.I32(s->image ? s->image->blurCode : 0);
    w.I32(s->image ? s->image->toneCode : 0);
    return 1;
}

int ImageWrite(RecordWriter& w, const SceneNode* n, GeneratedImages* images) {
    if (!w.Opt(OwnsImageHolder(n))) return 1;
    if (w.Opt(Generated(n->image)) && !AddGeneratedImage(w, n->image, images)) return 0;
    w.I32(n->image->blurCode);
    w.I32(n->image->toneCode);
    return 1;
}

// The shade and tone in force when the node was saved, applied again through the setters.
void ApplyFilters(SceneNode* node, int32_t blur, int32_t tone) {
    // A code of 0 means that no filter was on, and the setter is then not called at all.
    if (blur) {
        MatchRequest request = RequestFor(node, 0, nullptr);
        request.code = blur;
        ApplyShade(node, &request);
    }
    if (tone) {
        MatchRequest request = RequestFor(node, 0, nullptr);
        request.code = tone;
        ApplyTone(node, &request);
    }
}

int SpriteRead(RecordReader& r, SceneNode* node) {
    // A missing part is a success as long as the flag itself could be read.
    if (!r.StrictOpt()) return r.ok;
    Sprite* s = node ? node->sprite : nullptr;
    // The record has a sprite but the statement made none, so the saved values have nowhere to go.
    if (node && !s) return 0;
    r.U32();  // the owner's identifier: the re-created sprite has its owner
    // The ownership of the image stays as the re-created sprite has it: the saved flag described another sprite.
    r.I32();
    // Position and opacity wait in locals until the whole fixed part has been read, so a cut-off
    // record does not move the sprite.
    const int32_t x = r.I32(), y = r.I32();
    const uint8_t opacity = r.U8();
    const auto mode = static_cast<uint32_t>(r.I32());
    ReadGeometry(r, s ? s->geometry : nullptr);
    if (!r.ok) return 0;
    if (!s) {
        // The walk for check mode. It has to take the same flags and fields as the path below, but
        // only tests the image name and does not open the file.
        if (r.Opt() && r.Opt() && !CheckGeneratedImage(r)) return 0;
        r.I32();
        r.I32();
        return r.ok;
    }
    s->x = x;
    s->y = y;
    s->opacity = opacity;
    if (r.Opt() && r.Opt()) {
        Surface* image = ReadGeneratedImage(r);
        if (!image) return 0;
        // The new picture is already loaded here, so a failed load leaves the old one in place.
        // Only an image the sprite owns is freed, with its own destroy routine if it has one.
        if (s->ownsImage && s->image)
            s->image->destroy ? (void)s->image->destroy(&s->image) : (void)SurfaceFree(&s->image);
        s->image = image;
        s->ownsImage = 1;
        image->owner = node;
    }
    const int32_t blur = r.I32(), tone = r.I32();
    if (!r.ok) return 0;
    // Comes after the picture has been replaced, so that the filters go to the image that stays.
    ApplyFilters(node, blur, tone);
    SpriteSetDrawMode(s, mode);
    return 1;
}

int ImageRead(RecordReader& r, SceneNode* node) {
    if (!r.Opt()) return r.ok;
    if (!node) {
        if (r.Opt() && !CheckGeneratedImage(r)) return 0;
        r.I32();
        r.I32();
        return r.ok;
    }
    if (r.Opt()) {
        Surface* image = ReadGeneratedImage(r);
        if (!image) return 0;
        // A holder that belongs to another node is only let go of, not freed, since its owner
        // still uses it.
        if (OwnsImageHolder(node)) SurfaceFree(&node->image);
        image->owner = node;
        node->image = image;
    }
    const int32_t blur = r.I32(), tone = r.I32();
    if (!r.ok) return 0;
    ApplyFilters(node, blur, tone);
    return 1;
}

// ---- attachments ----

void CameraWrite(RecordWriter& w, const CameraRecord* c) {
    for (int32_t v : {c->x, c->y, c->z, c->currentX, c->currentY, c->currentZ, c->rotateX, c->rotateY, c->rotateZ})
        w.I32(v);
}

void CameraRead(RecordReader& r, CameraRecord* c) {
    for (int32_t* v :
         {&c->x, &c->y, &c->z, &c->currentX, &c->currentY, &c->currentZ, &c->rotateX, &c->rotateY, &c->rotateZ})
        *v = r.I32();
    // Marks the camera as changed, as its values were set directly here.
    c->changed = 1;
}

void AreaWrite(RecordWriter& w, const AreaRecord* a) {
    for (int32_t v : {a->x, a->y, a->width, a->height}) w.I32(v);
    WriteRect(w, a->box);
    WriteRect(w, a->clip);
    WriteRect(w, a->visible);
    for (int32_t v : {a->rows24.x, a->rows24.y, a->rows24.width, a->rows24.height}) w.I32(v);
    for (int32_t v : {a->rows32.left4, a->rows32.top, a->rows32.width4, a->rows32.height}) w.I32(v);
    WriteGeometry(w, a->geometry);
}

void AreaRead(RecordReader& r, AreaRecord* a) {
    for (int32_t* v : {&a->x, &a->y, &a->width, &a->height}) *v = r.I32();
    ReadRect(r, &a->box);
    ReadRect(r, &a->clip);
    ReadRect(r, &a->visible);
    for (int32_t* v : {&a->rows24.x, &a->rows24.y, &a->rows24.width, &a->rows24.height}) *v = r.I32();
    for (int32_t* v : {&a->rows32.left4, &a->rows32.top, &a->rows32.width4, &a->rows32.height}) *v = r.I32();
    // With no geometry on the area the block is read past, so the parts behind it still line up.
    ReadGeometry(r, a->geometry);
}

// ---- whole record ----

int WriteRecord(RecordWriter& w, SceneNode* n, GeneratedImages* images) {
    // The layer and the text style stand at the front because the reader needs both before it can
    // run the statement: the layer finds the script context, the style sets the font.
    w.I32(n->layerId);
    w.U32(IdOf(n));
    if (w.Opt(n->textWindow != nullptr)) {
        if (!g_saveLinks.textStyleWrite || !g_saveLinks.textStyleWrite(n, &w)) return 0;
    }
    char full[kParentPathSize];
    if (!NodeFullPath(n, full, sizeof full)) return 0;
    // Cuts the last part off to get the parent's path, so "a/b/c" is stored as "a/b". A node at
    // the top has no slash and stores an empty parent.
    char* slash = std::strrchr(full, '/');
    if (slash) *slash = '\0';
    else full[0] = '\0';
    w.Str(n->statement, sizeof n->statement - 1);
    w.Str(n->scope, sizeof n->scope - 1);
    w.Str(n->name, sizeof n->name - 1);
    w.Str(full, sizeof full - 1);
    w.Str(n->alias, sizeof n->alias - 1);
    // The identifier stands in the record twice; the reader uses the first and reads past this
    // one.
    w.U32(IdOf(n));
    for (const SceneNode* f : {n->focusLeft, n->focusRight, n->focusUp, n->focusDown}) w.U32(IdOf(f));
    for (int32_t v : {n->locked, n->disused, n->choice, n->zOrder, n->reservedWord, n->inherit}) w.I32(v);
    for (int32_t v : {n->posX, n->posY, n->posZ, n->parentOffsetX, n->parentOffsetY, n->parentOffsetZ}) w.I32(v);
    if (w.Opt(OwnsCamera(n))) CameraWrite(w, n->camera);
    if (w.Opt(OwnsArea(n))) AreaWrite(w, n->area);
    if (w.Opt(OwnsScreenBuffer(n)))
        WriteGeometry(w, n->screenBuffer->sprite ? n->screenBuffer->sprite->geometry : nullptr);
    if (!SpriteWrite(w, n, images) || !ImageWrite(w, n, images)) return 0;
    // The second part under the same condition: the style went in at the front, the window itself
    // goes in here, once the reader has a node to put it on.
    if (w.Opt(n->textWindow != nullptr)) {
        if (!g_saveLinks.textWindowWrite || !g_saveLinks.textWindowWrite(n, &w)) return 0;
    }
    // The readers run in this same order, and no part carries a tag of its own, so swapping two of
    // them would make every following field come out wrong.
    if (!FadeWrite(w, n) || !ZoomWrite(w, n) || !MoveWrite(w, n) || !RotateWrite(w, n) || !ShakeWrite(w, n) ||
        !TransitionWrite(w, n) || !TrailWrite(w, n))
        return 0;
    if (w.Opt(n->effectName[0] != '\0')) {
        w.Str(n->effectName, sizeof n->effectName - 1);
        if (!FindEffectSaver(n->effectName)(n, &w)) return 0;
    }
    if (w.Opt(OwnsSound(n))) {
        if (!g_saveLinks.soundWrite || !g_saveLinks.soundWrite(n, &w)) return 0;
    }
    if (w.Opt(OwnsMovie(n))) {
        if (!g_saveLinks.movieWrite || !g_saveLinks.movieWrite(n, &w)) return 0;
    }
    // Routine addresses can differ from run to run, so the slots are stored as codes, which
    // ApplyCode turns back.
    w.I32(static_cast<int32_t>(NodeCallbackToCode(n->textSlot)));
    w.I32(static_cast<int32_t>(NodeCallbackToCode(n->drawSlot)));
    w.I32(static_cast<int32_t>(NodeCallbackToCode(n->enterSlot)));
    // A scrollbar's position and whether it takes input yet; its track and thumb come back with the statement.
    if (w.Opt(n->scrollbar != nullptr)) {
        w.U32(n->scrollbar->currentIndex);
        w.I32(n->scrollbar->active);
    }
    // The single writes are not checked one by one; any failure on the way shows in w.ok here.
    return w.ok ? 1 : 0;
}

// Left at present = false, the style tells DefaultFontScope to leave the default font alone.
struct SavedStyle {
    bool present = false;
    int32_t flags = 0, colour = 0, outline = 0, height = 0, weight = 0;
    char face[256] = {};
};

// The default font while the statement runs, and back afterwards: a restored text keeps its own font without the
// last restored one becoming every later text's default.
struct DefaultFontScope {
    // Filled only when a style is present, so the destructor must look at the active flag before
    // it reads any of these fields.
    char face[sizeof g_settings.fontFace];
    int32_t size, weight, flags;
    uint32_t colour, outline;
    bool active = false;

    explicit DefaultFontScope(const SavedStyle& style) {
        if (!style.present) return;
        std::memcpy(face, g_settings.fontFace, sizeof face);
        size = g_settings.fontSize;
        weight = g_settings.fontWeight;
        flags = g_settings.fontFlags;
        colour = g_settings.fontColour;
        outline = g_settings.fontOutlineColour;
        SetDefaultFont(style.face, style.height, static_cast<uint32_t>(style.colour),
                       static_cast<uint32_t>(style.outline), style.weight, style.flags);
        active = true;
    }
    ~DefaultFontScope() {
        if (active) SetDefaultFont(face, size, colour, outline, weight, flags);
    }
};

// Codes that name no routine (an unlisted routine of a kind, such as the backlog's draw) keep the routine the
// statement gave the node; a code that is not one of the engine's fails.
bool ApplyCode(int32_t code, NodeRoutine* slot) {
    // Code 0 leaves the slot as it is, while an unknown code is an error and also leaves it
    // unchanged.
    if (code == 0) return true;
    NodeRoutine routine = NodeCodeToCallback(static_cast<uint32_t>(code));
    if (!routine) return false;
    *slot = routine;
    return true;
}

// The record, applied to the node its statement makes again; with `check` only read and checked, nothing run or
// changed (the load refuses a damaged snapshot before it stops the running game).
int ReadRecord(RecordReader& r, bool check) {
    const int32_t layerKey = r.I32();
    const uint32_t id = r.U32();
    SavedStyle style;
    if (r.Opt()) {
        style.present = true;
        style.flags = r.I32();
        style.colour = r.I32();
        style.outline = r.I32();
        style.height = r.I32();
        style.weight = r.I32();
        // These fields mirror what the textStyleWrite hook puts into the record, including three
        // bytes that are not used here. A change to that hook's layout needs the same change in
        // this block.
        r.U8();
        r.U8();
        r.U8();
        r.Str(style.face, sizeof style.face);
    }
    char statement[kNodeStatementSize], scope[kNodeNameSize], name[kNodeNameSize], parent[kParentPathSize],
        alias[kNodeNameSize];
    r.Str(statement, sizeof statement);
    r.Str(scope, sizeof scope);
    r.Str(name, sizeof name);
    r.Str(parent, sizeof parent);
    r.Str(alias, sizeof alias);
    // The statement is what makes the node again and the name is how it is recognised afterwards,
    // so a record without either is refused before anything runs.
    if (!r.ok || !name[0] || !statement[0]) return 0;

    SceneNode* node = nullptr;
    if (!check) {
        ScriptContext* context = FindContextByKey(layerKey);
        if (!context) return 0;
        // Set before the statement runs, so that code called from it can ask RestoringNodeName
        // which node is being made.
        std::memcpy(g_restoringName, name, sizeof g_restoringName);
        // Lives until the end of this block, so the old default font is back before the node is
        // filled in, and also when the statement fails.
        DefaultFontScope font(style);
        const char* cursor = statement;
        const int ran = RunStatementString(scope, context, &cursor);
        g_restoringName[0] = '\0';
        if (!ran) return 0;
    }

    // Taken only now, so this function does not hold the scene lock while the statement runs. It
    // is then held until return, so no thread that takes the lock sees the node half filled.
    ScopedLock lock(SceneLock);
    if (!check) {
        DisplayListEntry* top = DisplayListTopVisible();
        node = top ? top->node : nullptr;
        // The new node is expected at the top of the list. If the statement made nothing, another
        // node stands there, and the name keeps its fields from being overwritten.
        if (!node || std::strcmp(node->name, name) != 0) return 0;
        char path[kParentPathSize];
        if (!NodeFullPath(node, path, sizeof path)) return 0;
        std::memcpy(node->alias, alias, sizeof node->alias);
    }
    SceneNode scratch{};  // the fields of a record that is only checked
    // Lets the plain fields below be read by one piece of code in both modes; in check mode they
    // land in the scratch node and are dropped.
    SceneNode* n = node ? node : &scratch;

    r.U32();  // the identifier again
    n->savedId = id;
    n->savedFocusLeft = r.U32();
    n->savedFocusRight = r.U32();
    n->savedFocusUp = r.U32();
    n->savedFocusDown = r.U32();
    n->locked = r.I32();
    n->disused = r.I32();
    n->choice = r.I32();
    const int32_t z = r.I32();
    // The list is ordered by this value, so a change makes its present order invalid and it must
    // be sorted again.
    if (node && z != node->zOrder) CurrentDisplayList()->sorted = 0;
    n->zOrder = z;
    n->reservedWord = r.I32();
    n->inherit = r.I32();
    n->posX = r.I32();
    n->posY = r.I32();
    n->posZ = r.I32();
    n->parentOffsetX = r.I32();
    n->parentOffsetY = r.I32();
    n->parentOffsetZ = r.I32();

    if (r.StrictOpt()) {
        CameraRecord camera{};
        // Each attachment must have been made by the statement and belong to this node. Otherwise
        // the record and the node do not fit together, and the load of this record fails.
        if (node && !OwnsCamera(node)) return 0;
        CameraRead(r, node ? node->camera : &camera);
    }
    if (r.StrictOpt()) {
        AreaRecord area{};
        SpriteGeometry geometry;
        // The local area needs a geometry of its own, because AreaRead passes the pointer on to
        // ReadGeometry.
        area.geometry = &geometry;
        if (node && !OwnsArea(node)) return 0;
        AreaRead(r, node ? node->area : &area);
    }
    if (r.StrictOpt()) {
        if (node && !OwnsScreenBuffer(node)) return 0;
        Sprite* bufferSprite = node ? node->screenBuffer->sprite : nullptr;
        ReadGeometry(r, bufferSprite ? bufferSprite->geometry : nullptr);
    }
    if (!r.ok || !SpriteRead(r, node) || !ImageRead(r, node)) return 0;
    if (r.StrictOpt()) {
        if (node && !node->textWindow) return 0;
        if (!g_saveLinks.textWindowRead || !g_saveLinks.textWindowRead(node, &r)) return 0;
    }
    if (!r.ok) return 0;
    // The animations come after the position, area, camera and sprite parts. Each reader puts back
    // the values it finds on the node, and those must already be the saved ones, not those of the
    // fresh statement.
    FadeRead(r, node);
    ZoomRead(r, node);
    MoveRead(r, node);
    RotateRead(r, node);
    ShakeRead(r, node);
    TransitionRead(r, node);
    if (!r.ok || !TrailRead(r, node)) return 0;
    if (r.Opt()) {
        char effect[kNodeEffectNameSize];
        if (!r.Str(effect, sizeof effect)) return 0;
        // A node without an effect state reads past the progress.
        if (!FindEffectLoader(effect)(n, &r)) return 0;
    }
    if (r.Opt()) {
        if (node && !OwnsSound(node)) return 0;
        if (!g_saveLinks.soundRead || !g_saveLinks.soundRead(node, &r)) return 0;
    }
    if (r.Opt()) {
        if (node && !OwnsMovie(node)) return 0;
        if (!g_saveLinks.movieRead || !g_saveLinks.movieRead(node, &r)) return 0;
    }
    const int32_t textCode = r.I32(), drawCode = r.I32(), enterCode = r.I32();
    if (!r.ok) return 0;
    // Set after the animation and effect parts, so the saved routines win over whatever the
    // statement or those parts left in the slots.
    if (!ApplyCode(textCode, &n->textSlot) || !ApplyCode(drawCode, &n->drawSlot) ||
        !ApplyCode(enterCode, &n->enterSlot))
        return 0;
    if (r.StrictOpt()) {
        const uint32_t index = r.U32();
        const int32_t active = r.I32();
        if (!r.ok || (node && !node->scrollbar)) return 0;
        // The track made by the statement may be shorter than the saved one: a saved index of 12
        // on a track whose last index is 9 becomes 9.
        if (node) {
            // The thumb stands where the sprite part put it; the index is kept on the track.
            node->scrollbar->currentIndex = std::min(index, node->scrollbar->lastIndex);
            node->scrollbar->active = active != 0;
        }
    }
    if (!r.ok) return 0;
    // The geometry blocks hold saved numbers only, so the projection is worked out again from them
    // while the lock is still held. In check mode there is no node, and reaching this point means
    // the record is good.
    return node ? NodeReapplyTransform(node) : 1;
}

}  // namespace

// Frees the copies that no job has written, for example when a save is given up part-way.
GeneratedImages::~GeneratedImages() {
    for (Pending& p : pending) SurfaceFree(&p.copy);
}

// To be called before the nodes are written if the names are to be compared in memory. When the
// listing fails, listed stays false and NameTaken asks the disk instead.
void GeneratedImagesListTaken(GeneratedImages* images) {
    if (images) images->listed = ListSlotImageNames(images->slot, &images->taken) == 1;
}

// Each job keeps a reference to its entry in the pending list. The list must therefore outlive the
// jobs, and no entry may be added or removed until the last one has run.
std::vector<SaveJob> GeneratedImageJobs(GeneratedImages* images) {
    std::vector<SaveJob> jobs;
    if (!images) return jobs;
    for (GeneratedImages::Pending& p : images->pending) {
        // An entry without a copy has nothing to write and gets no job.
        if (!p.copy) continue;
        // A file begun and not finished is removed with the ones written.
        images->written.push_back(p.path);
        jobs.push_back([&p] {
            const int ok = SurfaceSaveRaw(p.path.c_str(), p.copy);
            // Freed whether or not the write worked, so the memory goes down as the jobs run.
            SurfaceFree(&p.copy);
            return ok == 1;
        });
    }
    return jobs;
}

// Undoes the files of a failed save. No job may still be running, as it could create its file
// again after the deletion.
void DeleteGeneratedImages(GeneratedImages* images) {
    if (!images) return;
    for (const std::string& path : images->written) host::DeleteFile(path.c_str());
    images->written.clear();
    // Cleared after the deletions so that later path queries do not rest on answers from before
    // them.
    host::ClearPathCache();
}

// The record buffer must hold kNodeRecordSize bytes, as both the writer and the clearing after a
// failure use that full length.
int NodeSerialize(uint8_t* record, SceneNode* node, GeneratedImages* images) {
    if (!record || !node) return 0;
    // Marks where this node's images begin in the shared list. A node can queue more than one, and
    // a failure must take back its own without touching those of earlier nodes.
    const size_t pendingBefore = images ? images->pending.size() : 0;
    RecordWriter w(record, kNodeRecordSize);
    if (WriteRecord(w, node, images)) return 1;
    // Nothing of a record that stops part-way stays: neither its bytes nor the images it named.
    std::memset(record, 0, kNodeRecordSize);
    if (images) {
        // The copies are freed by hand before their entries are cut off; dropping an entry alone
        // would lose its surface.
        for (size_t i = pendingBefore; i < images->pending.size(); ++i) SurfaceFree(&images->pending[i].copy);
        images->pending.resize(pendingBefore);
    }
    return 0;
}

// A result of 0 can also come after the statement has run, when the scene has already changed.
// Running NodeRecordCheck first finds damaged data while nothing has been touched.
int NodeDeserialize(const uint8_t* record, size_t size) {
    if (!record || size < kNodeRecordSize) return 0;
    RecordReader r(record, kNodeRecordSize);
    const int ok = ReadRecord(r, false);
    g_restoringName[0] = '\0';
    return ok;
}

// Walks the record with the same code as the load, so the two cannot disagree on the layout. The
// hooks are called with a null node and must then only read past their part.
int NodeRecordCheck(const uint8_t* record, size_t size) {
    if (!record || size < kNodeRecordSize) return 0;
    RecordReader r(record, kNodeRecordSize);
    return ReadRecord(r, true);
}

int NodeReapplyTransform(SceneNode* node) {
    if (!node) return 1;
    // A shake shows its node displaced by the last swing between its steps; the restored node is shown so too.
    const bool shaking = node->shakeSlot == ShakeStep;
    const int32_t dx = shaking ? node->shake.offsetX : 0, dy = shaking ? node->shake.offsetY : 0;
    if (OwnsArea(node)) {
        AreaRecord* area = node->area;
        // The box follows the node's position, which replaces the box origin read from the record.
        area->box.x = node->posX;
        area->box.y = node->posY;
        if (area->geometry) QuadInit(area->geometry, area->box.height, area->box.width);
        const int32_t x = node->posX, y = node->posY;
        // UpdateAreaRect works from the node's own position, so the swing is added for that call
        // only. With posX 100 and an offset of 6 the area is placed for 106 and posX goes back to
        // 100; otherwise the swing would become part of the position.
        node->posX = SaturatedAdd(x, dx);
        node->posY = SaturatedAdd(y, dy);
        UpdateAreaRect(node);
        node->posX = x;
        node->posY = y;
    }
    if (node->sprite && node->sprite->geometry) {
        CameraView view;
        SpriteTransformProject(NodeCameraView(node, &view), node->sprite->geometry, kScreenWidth, kScreenHeight,
                               SaturatedAdd(node->sprite->x, dx), SaturatedAdd(node->sprite->y, dy));
    }
    if (node->customDrawSlot && OwnsScreenBuffer(node)) {
        const ScreenBuffer* parent = node->parent ? node->parent->screenBuffer : nullptr;
        // A node can share its parent's screen buffer. Null is passed then, so that the routine is
        // not given one buffer as both target and parent.
        node->customDrawSlot(node->screenBuffer, parent == node->screenBuffer ? nullptr : parent);
    }
    return 1;
}

// The pointer stays valid, but the text behind it changes with each restored node, so a caller
// that needs it later must copy it. An empty string means that no restore statement is running.
const char* RestoringNodeName() { return g_restoringName; }

}  // namespace hv
