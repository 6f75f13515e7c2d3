// The save record of one scene node: exactly 102,400 bytes inside the scene snapshot. A node is not stored as memory:
// the record holds the statement that created it and its scope, which the load runs again in the restored script
// context to rebuild the node, and then parts that put back what has changed since (flags, position, attachments,
// running animators, the trail, the effect's progress, text window, sound, movie, slot routines). Images the game
// generated at run time are written as raw images of their own below "images/" and named in the record.
//
// The record is a sequence of fields (core/record_bytes.h) with presence words ("opt") for the parts; a part is
// present when the node has what it describes. Writing never passes the record: a node whose parts do not fit fails.
//
// How a node kind adds its own record:
// - A kind whose state is rebuilt by its creating statement (buttons, choices, names, processes, cameras...) needs
//   nothing: the statement, the common fields and the parts of the attachments it uses (sprite, area, animators...)
//   bring it back. A scrollbar adds its position and active flag as the record's last part.
// - A kind whose attachment carries state of its own writes that state as its part. The parts of the scene's own
//   attachments are written here. A part of an attachment owned by text, media or the movies is written and read by
//   routines of that folder, taking a RecordWriter or RecordReader, through a slot of SaveLinks (save/save_links.h)
//   that src/app/wiring.cpp fills. Until the slot is filled, a node carrying that attachment makes the save fail
//   and a record holding that part is refused on load: never a crash, never half a record.
// - An effect's progress is written by its saver and read by its loader (scene/effect_records.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "save/save_jobs.h"

namespace hv {

struct SceneNode;
struct Surface;

inline constexpr size_t kNodeRecordSize = 102400;

// The generated images that the records of one save name. NodeSerialize takes a copy of each image and picks its
// file name while the scene is locked; the jobs of GeneratedImageJobs compress and write them after the lock is given
// up.
struct GeneratedImages {
    struct Pending {
        Surface* copy = nullptr;
        std::string path;  // below the save root
    };
    int32_t slot = 0;
    std::vector<Pending> pending;
    // The names of the slot's images on disk as GeneratedImagesListTaken found them (ListSlotImageNames); until it
    // has, a name is looked up on disk when it is picked.
    std::vector<std::string> taken;
    bool listed = false;
    std::vector<std::string> written;  // paths of the files written so far

    explicit GeneratedImages(int32_t slotNumber) : slot(slotNumber) {}
    ~GeneratedImages();
    GeneratedImages(const GeneratedImages&) = delete;
    GeneratedImages& operator=(const GeneratedImages&) = delete;
};
// Lists the names already taken in the images folder, so that picking names needs no look-up on disk while the scene
// is locked. A new image never replaces a file that the slot's previous save named and still uses: only one save runs
// at a time, so the names cannot change between the listing and the picking.
void GeneratedImagesListTaken(GeneratedImages* images);
// One job per pending image that writes it and frees its copy. The paths are listed in `written` at once: a save that
// fails deletes them all, finished or not. The jobs use `images`, which must outlive them; each may run on any thread.
std::vector<SaveJob> GeneratedImageJobs(GeneratedImages* images);
// Deletes the files of `written` (a save that failed).
void DeleteGeneratedImages(GeneratedImages* images);

// Writes the record of `node` into `record` (kNodeRecordSize bytes, zero-filled by the caller); the node's and its
// focus neighbours' identifiers are their savedId fields, which the snapshot sets before. 0 when the record would
// not fit, a generated image cannot be named or copied, or the node carries an attachment the engine cannot record.
// Scene lock held.
int NodeSerialize(uint8_t* record, SceneNode* node, GeneratedImages* images);

// Re-creates one node from its record: runs the statement in the context whose saved layer id is the record's layer
// key, then applies the parts. 0 on any failure (the record is damaged or truncated, the statement fails, the node
// it makes is not the saved one). Main thread, while a slot is restored; takes the scene lock itself.
int NodeDeserialize(const uint8_t* record, size_t size = kNodeRecordSize);

// Reads and checks a record whole without running or changing anything: 1 when NodeDeserialize could take it as far
// as its bytes go (whether its statement still makes the node shows only when it runs).
int NodeRecordCheck(const uint8_t* record, size_t size = kNodeRecordSize);

// Rebuilds an owned area's quad at the node's position and projects its sprite; 1.
int NodeReapplyTransform(SceneNode* node);

// The name of the node being restored (empty outside a restore): the text commands read it while a slot is restored.
const char* RestoringNodeName();

}  // namespace hv
