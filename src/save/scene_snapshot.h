// The scene snapshot, the content of a slot's "frames" file: a 16-byte header (magic, format marker, total size,
// record count) and one node record per saveable, visible node of the game's display list, in creation order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "save/node_record.h"

namespace hv {

// The bytes of a snapshot: one zero-filled block taken from fresh pages, which are zero already. Most of each 100 KB
// record stays zero, and those pages are never written: they cost neither a fill nor memory.
class SnapshotBlob {
  public:
    SnapshotBlob() = default;
    SnapshotBlob(SnapshotBlob&& other) noexcept;
    SnapshotBlob& operator=(SnapshotBlob&& other) noexcept;
    SnapshotBlob(const SnapshotBlob&) = delete;
    SnapshotBlob& operator=(const SnapshotBlob&) = delete;
    ~SnapshotBlob();

    // `size` zero bytes in place of what the blob held; false (and empty) when they cannot be had.
    bool Allocate(size_t size);
    void Truncate(size_t size);  // keeps the first `size` bytes
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    operator std::vector<uint8_t>() const { return {data_, data_ + size_}; }  // a copy

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The snapshot of the game's scene under the scene lock (whatever the run state; the system script's nodes are never
// in it). Every saved node gets an identifier (1 upwards), every other node none, so that focus links name only saved
// nodes. The generated images are copied into `images` to be written after the lock is given up. Empty when a
// record cannot be written or the snapshot would not fit its 32-bit size.
SnapshotBlob SaveSceneSnapshot(GeneratedImages* images);

// 1 when the header and every record read whole; nothing runs or changes.
int SceneSnapshotCheck(const uint8_t* blob, size_t size);
// Re-creates the nodes record by record; 0 at the first record that cannot be restored (those before it stay).
int LoadSceneSnapshot(const uint8_t* blob, size_t size);
// After the loading picture has gone: areas, projections, draw modes, sounds, movies, the linked scripts of text
// windows, voices and focus links of the current list; the whole screen dirty. 0 when a text window's linked script
// could not start again (the other nodes are still brought back).
int RestoreSceneAfterLoad();

}  // namespace hv
