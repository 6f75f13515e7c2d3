// Pieces the effect files share: image copies, the canvas of the particle effects, and the plain projection.
// Internal to the scene folder; every routine expects the scene lock held.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct MatchRequest;
struct Sprite;
struct Surface;
struct RecordWriter;
struct RecordReader;

// Destroys an image through its own routine and clears the pointer.
void DestroyImage(Surface** image);
// A private copy of an image of the same size: an alpha image stays one; an opaque one is sampled, not filled.
Surface* CopyImage(const Surface* image);
// Adds the node's area box (the screen's when it has none) to the dirty rectangle.
void AddAreaBox(const SceneNode* node);
// Projects a sprite without a camera onto the 800 x 600 screen at its own position.
void ProjectPlain(Sprite* sprite);
// A transparent canvas of the request's size for the node, placed at the node with its area's rectangles and
// projected (null: nothing changed). It does not become the node's sprite here.
Sprite* NewCanvas(SceneNode* node, const MatchRequest* request);
// Gives the node a new picture: the old sprite is destroyed (with its image when it owns it).
void ReplaceNodeSprite(SceneNode* node, Sprite* sprite);

// The effects' saved progress (scene/effect_records.h): the frame clock of the timed effects, the streaks' count and
// speeds, the drops' count, swing, speeds, clocks, turns and picture name.
int MosaicSave(const SceneNode* node, RecordWriter* writer);
int MosaicLoad(SceneNode* node, RecordReader* reader);
int WaveSave(const SceneNode* node, RecordWriter* writer);
int WaveLoad(SceneNode* node, RecordReader* reader);
int SplitSave(const SceneNode* node, RecordWriter* writer);
int SplitLoad(SceneNode* node, RecordReader* reader);
int RippleSave(const SceneNode* node, RecordWriter* writer);
int RippleLoad(SceneNode* node, RecordReader* reader);
int RainSave(const SceneNode* node, RecordWriter* writer);
int RainLoad(SceneNode* node, RecordReader* reader);
int DropSave(const SceneNode* node, RecordWriter* writer);
int DropLoad(SceneNode* node, RecordReader* reader);

}  // namespace hv
