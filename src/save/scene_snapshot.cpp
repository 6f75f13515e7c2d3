#include "save/scene_snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/threads.h"
#include "platform/display.h"
#include "render/rasteriser.h"
#include "render/screen_buffer.h"
#include "render/sprite.h"
#include "render/sprite_geometry.h"
#include "resources/format_constants.h"
#include "save/save_jobs.h"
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

// What a record's data takes at most in the scenes games make (a text window's record runs to about 25 KB): these
// pages are written before the scene is locked, so that the records are not written page fault by page fault while
// the render thread waits. A record that runs further still is written whole, only slower.
constexpr size_t kRecordHead = size_t{32} << 10;
constexpr size_t kPage = 4096;
constexpr unsigned kTouchThreads = 4;
constexpr uint32_t kTouchAlone = 64;  // records that one thread touches faster than it could start others

void TouchRecordHeads(uint8_t* blob, uint32_t records) {
    std::vector<SaveJob> jobs;
    const uint32_t share = (records + kTouchThreads - 1) / kTouchThreads;
    for (uint32_t first = 0; first < records; first += share) {
        const uint32_t last = std::min(records, first + share);
        jobs.push_back([blob, first, last] {
            for (uint32_t r = first; r < last; ++r) {
                volatile uint8_t* head = blob + kHeaderSize + size_t{r} * kNodeRecordSize;
                for (size_t at = 0; at < kRecordHead; at += kPage) head[at] = 0;
            }
            return true;
        });
    }
    RunSaveJobs(jobs, records < kTouchAlone ? 1 : kTouchThreads);
}

uint32_t CountSaved() {
    uint32_t count = 0;
    for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next) count += Saved(e->node) ? 1 : 0;
    return count;
}

}  // namespace

SnapshotBlob::SnapshotBlob(SnapshotBlob&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SnapshotBlob& SnapshotBlob::operator=(SnapshotBlob&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SnapshotBlob::~SnapshotBlob() { std::free(data_); }

bool SnapshotBlob::Allocate(size_t size) {
    std::free(data_);
    size_ = 0;
    // calloc hands a block this large out as fresh pages without filling them.
    data_ = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (data_) size_ = size;
    return data_ != nullptr;
}

void SnapshotBlob::Truncate(size_t size) { size_ = std::min(size_, size); }

SnapshotBlob SaveSceneSnapshot(GeneratedImages* images) {
    // The zero-filled blob is made, and the image names on disk are listed, before the scene is locked, so that the
    // render thread waits only while the records are written; a scene that grew in between is counted again.
    GeneratedImagesListTaken(images);
    uint32_t room = 0;
    {
        ScopedLock lock(SceneLock);
        room = CountSaved();
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t capacity = uint64_t{room} * kNodeRecordSize + kHeaderSize;
        if (capacity > UINT32_MAX || room > INT32_MAX) return {};
        SnapshotBlob blob;
        if (!blob.Allocate(static_cast<size_t>(capacity))) return {};
        TouchRecordHeads(blob.data(), room);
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
        blob.Truncate(static_cast<size_t>(total));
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
