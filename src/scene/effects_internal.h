// Pieces the effect files share: image copies, the canvas of the particle effects, and the plain projection.
// Internal to the scene folder; every routine expects the scene lock held.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct MatchRequest;
struct Sprite;
struct Surface;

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

}  // namespace hv
