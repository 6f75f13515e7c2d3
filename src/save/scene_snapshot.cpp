#include "save/scene_snapshot.h"

#include <cstring>

#include "core/threads.h"
#include "platform/display.h"
#include "render/rasteriser.h"
#include "render/screen_buffer.h"
#include "render/sprite.h"
#include "render/sprite_geometry.h"
#include "resources/format_constants.h"
#include "save/save_links.h"
#include "scene/display_list.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"

namespace hv {

namespace {

constexpr size_t kHeaderSize = 16;
const char kMagic[4] = {'H', 'V', 'S', 'F'};

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool Saved(const SceneNode* n) { return n->saveable && !n->hidden; }

// The record count of a snapshot whose header and size agree, or -1.
int64_t RecordCount(const uint8_t* blob, size_t size) {
    if (!blob || size < kHeaderSize) return -1;
    if (std::memcmp(blob, kMagic, 4) != 0 || GetU32(blob + 4) != kFormatMarker) return -1;
    const auto count = static_cast<int32_t>(GetU32(blob + 12));
    if (count < 0) return -1;
    const uint64_t total = uint64_t{static_cast<uint32_t>(count)} * kNodeRecordSize + kHeaderSize;
    if (GetU32(blob + 8) != total || total > size) return -1;
    return count;
}

SceneNode* FindBySavedId(uint32_t id) {
    if (id == 0) return nullptr;
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next)
        if (e->node->savedId == id) return e->node;
    return nullptr;
}

}  // namespace

namespace {

uint32_t CountSaved() {
    uint32_t count = 0;
    for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next) count += Saved(e->node) ? 1 : 0;
    return count;
}

}  // namespace

std::vector<uint8_t> SaveSceneSnapshot(GeneratedImages* images) {
    // The zero-filled blob is made before the scene is locked, so that the render thread waits only while the
    // records are written; a scene that grew in between is counted again.
    uint32_t room = 0;
    {
        ScopedLock lock(SceneLock);
        room = CountSaved();
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t capacity = uint64_t{room} * kNodeRecordSize + kHeaderSize;
        if (capacity > UINT32_MAX || room > INT32_MAX) return {};
        std::vector<uint8_t> blob;
        try {
            blob.assign(static_cast<size_t>(capacity), 0);
        } catch (...) {
            return {};
        }
        ScopedLock lock(SceneLock);
        SortDisplayListByCreation(1);
        const uint32_t count = CountSaved();
        if (count > room) {
            room = count;
            continue;
        }
        for (DisplayList* list : {GameDisplayList(), SystemDisplayList()})
            for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) e->node->savedId = 0;
        uint32_t id = 0;
        for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next)
            if (Saved(e->node)) e->node->savedId = ++id;
        const uint64_t total = uint64_t{count} * kNodeRecordSize + kHeaderSize;
        std::memcpy(blob.data(), kMagic, 4);
        PutU32(blob.data() + 4, kFormatMarker);
        PutU32(blob.data() + 8, static_cast<uint32_t>(total));
        PutU32(blob.data() + 12, count);
        size_t at = kHeaderSize;
        for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next) {
            if (!Saved(e->node)) continue;
            if (!NodeSerialize(blob.data() + at, e->node, images)) return {};
            at += kNodeRecordSize;
        }
        blob.resize(static_cast<size_t>(total));
        return blob;
    }
    return {};
}

int SceneSnapshotCheck(const uint8_t* blob, size_t size) {
    const int64_t count = RecordCount(blob, size);
    if (count < 0) return 0;
    for (int64_t i = 0; i < count; ++i)
        if (!NodeRecordCheck(blob + kHeaderSize + static_cast<size_t>(i) * kNodeRecordSize)) return 0;
    return 1;
}

int LoadSceneSnapshot(const uint8_t* blob, size_t size) {
    const int64_t count = RecordCount(blob, size);
    if (count < 0) return 0;
    for (int64_t i = 0; i < count; ++i)
        if (!NodeDeserialize(blob + kHeaderSize + static_cast<size_t>(i) * kNodeRecordSize)) return 0;
    return 1;
}

int RestoreSceneAfterLoad() {
    ScopedLock lock(SceneLock);
    int result = 1;
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next) {
        SceneNode* node = e->node;
        if (node->area && node->area->owner == node) UpdateAreaRect(node);
        if (Sprite* sprite = node->sprite) {
            CameraView view;
            if (sprite->geometry)
                SpriteTransformProject(NodeCameraView(node, &view), sprite->geometry, kScreenWidth, kScreenHeight,
                                       sprite->x, sprite->y);
            SpriteSetDrawMode(sprite, sprite->drawMode);
        }
        if (node->customDrawSlot && node->screenBuffer) node->screenBuffer->dirty = 0;
        if (!node->textWindow && node->sound && AttachmentOwner(node->sound) == node && g_saveLinks.soundAfterLoad)
            g_saveLinks.soundAfterLoad(node);
        if (node->movie && AttachmentOwner(node->movie) == node && g_saveLinks.movieAfterLoad)
            g_saveLinks.movieAfterLoad(node);
        // A linked script that cannot start again leaves its window without one; the other nodes still come back.
        if (node->textWindow && g_saveLinks.textWindowAfterLoad && !g_saveLinks.textWindowAfterLoad(node)) result = 0;
        node->focusUp = FindBySavedId(node->savedFocusUp);
        node->focusDown = FindBySavedId(node->savedFocusDown);
        node->focusLeft = FindBySavedId(node->savedFocusLeft);
        node->focusRight = FindBySavedId(node->savedFocusRight);
    }
    DirtyRectAddScreen();
    return result;
}

}  // namespace hv
