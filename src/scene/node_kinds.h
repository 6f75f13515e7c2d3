// Node kinds: the attachment records the scene graph owns and the creators of the creation commands. Every creator
// takes the scene lock itself, makes the node by path (replacing an unlocked node of the same path), records the
// statement and scope, attaches what the kind needs and returns 1, or 0 with no node left behind.
#pragma once

#include <cstdint>

#include "render/screen_buffer.h"
#include "render/sprite.h"

namespace host {
struct Event;
}

namespace hv {

struct SceneNode;
struct SoundChannel;
struct ScrollbarRecord;
struct Sprite;
struct SpriteGeometry;
struct Surface;
struct ScriptBlock;

// A rectangle of 24-bit rows: {left x 3, top, width x 3, height}.
struct RowRecord {
    int32_t x, y, width, height;
};

struct AreaRect {
    int32_t x, y, width, height;
};

struct AreaRecord {
    SceneNode* owner;
    int32_t x, y, width, height;  // as created
    AreaRect box;                 // extent on the screen after zoom and rotation
    AreaRect clip;                // the box within the parent's clip
    AreaRect visible;             // the clip within the 800 x 600 screen
    RowRecord rows24;             // visible x 3, y, width x 3, height
    SpriteClip rows32;            // visible x 4, y, width x 4, height: the clip of sprites drawn inside the area
    SpriteGeometry* geometry;     // zoom and rotation of the area; owned by the record
};

struct ProcessAttachment {
    SceneNode* owner;
    host::Event* event;  // the process block's event
    ScriptBlock* block;
    int (*free)(int32_t layerId, ProcessAttachment** slot);
};

struct CameraRecord {
    SceneNode* owner;
    int32_t changed;  // moved or turned since the last frame
    int32_t x, y, z;  // as created
    int32_t currentX, currentY, currentZ;
    int32_t rotateX, rotateY, rotateZ;  // whole degrees
};

// Creators. Inputs: statement text, layer id, scope name, path, then the kind's own.
//
// The frame of every creator: under the scene lock the node at `path` is made with its statement (replayed when a
// save is loaded), its scope and empty slots; then `fill` gives it its kind from the creator's inputs (`args`). A
// fill that returns 0 deletes the new node (and only it) and the creation returns 0, so whatever the fill was to
// hand the node stays the caller's. On success a node that `draws` is invalidated unless the render thread runs.
using NodeKindFill = int (*)(SceneNode* node, void* args);
int SceneCreateNode(const char* statement, int32_t layerId, const char* scope, const char* path, NodeKindFill fill,
                    void* args, bool draws);
int SceneCreateName(const char* statement, int32_t layerId, const char* scope, const char* path);
int SceneCreateProcess(const char* statement, int32_t layerId, const char* scope, const char* path, ScriptBlock* block,
                       int32_t z, const char* x, const char* y);
// The sprite passes to the node only when the creation succeeds; on failure it is still the caller's.
int SceneCreateImage(const char* statement, int32_t layerId, const char* scope, const char* path, Sprite* sprite,
                     int32_t z, const char* x, const char* y);
// The image passes to the node only when the creation succeeds.
int SceneLoadImage(const char* statement, int32_t layerId, const char* scope, const char* path, Surface* image);
int SceneCreateWindow(const char* statement, int32_t layerId, const char* scope, const char* path, int32_t z,
                      const char* x, const char* y, const char* width, const char* height, const char* inherit);
int SceneCreateMaskTexture(const char* statement, int32_t layerId, const char* scope, const char* path, Sprite* sprite,
                           int32_t z, const char* x, const char* y, const char* inherit);
// The effect named by `effect` starts on the new node with width and height (numbers, read with atoi) as its size;
// a name that starts nothing makes the creation fail.
int SceneCreateEffect(const char* statement, int32_t layerId, const char* scope, const char* path, int32_t z,
                      const char* x, const char* y, const char* effect, const char* width, const char* height);
int SceneCreateCamera(const char* statement, int32_t layerId, const char* scope, const char* path, const char* x,
                      const char* y, const char* z);
// The channel passes to the node only when the creation succeeds.
int SceneCreateSound(const char* statement, int32_t layerId, const char* scope, const char* path,
                     SoundChannel* channel);
// The movie and its sprite pass to the node when the creation succeeds; on failure both are destroyed here.
struct MovieObject;
int SceneCreateMovie(const char* statement, int32_t layerId, const char* scope, const char* path, MovieObject* movie,
                     Sprite* sprite, int32_t z, const char* x, const char* y);
// The request words of sound (and movie) nodes; other words go to the sprite words.
int MediaNodeRequest(SceneNode* node, const char* keyword);

// Attachment routines. A slot is the address of the node's pointer, which the routine clears.
int NodeCreateScreenBuffer(SceneNode* node, Sprite* sprite);
int ScreenBufferFree(ScreenBuffer** slot);
int ProcessNodeFree(int32_t layerId, ProcessAttachment** slot);
int AreaRecordFree(AreaRecord** slot);

// The projection's view of a camera record (its current position and rotation); the projection takes null for none.
void CameraViewOf(const CameraRecord* camera, CameraView* view);
const CameraView* NodeCameraView(const SceneNode* node, CameraView* storage);

// Places a node's sprite: position, clip rows of the node's area, camera depth and z order, projection.
void NodePlaceSprite(SceneNode* node, Sprite* sprite);

// Position words of a new node (defined with the position parser).
int NodeParsePosition(const char* x, const char* y, SceneNode* node);

// Scrollbars: frees the record and its thumb sprite (1; 0 without a record); the value of the first node at `path`
// that has one, current point index / last point index (0.0 when none).
int ScrollbarFree(ScrollbarRecord** slot);
double QueryScrollbarValue(const char* path);

}  // namespace hv
