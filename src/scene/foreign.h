// Routines of subsystems whose headers are not in the tree yet, declared by their names; each moves to its own
// header's include once that header lands. Records whose owner word is their first word are read through
// AttachmentOwner.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct SoundChannel;
struct MovieObject;
struct TextLayout;
struct ScrollbarRecord;

inline SceneNode* AttachmentOwner(const void* record) { return *static_cast<SceneNode* const*>(record); }
inline SceneNode* TextWindowOwner(const TextLayout* window) { return AttachmentOwner(window); }
inline SceneNode* MovieOwner(const MovieObject* movie) { return AttachmentOwner(movie); }
inline SceneNode* SoundChannelOwner(const SoundChannel* channel) { return AttachmentOwner(channel); }

int TextLayoutDestroy(TextLayout** window);
inline int TextWindowDestroy(TextLayout** window) { return TextLayoutDestroy(window); }
int SoundChannelDestroy(SoundChannel** channel);
int MovieObjRelease(MovieObject** movie);
inline int MovieDestroy(MovieObject** movie) { return MovieObjRelease(movie); }
int GlyphCacheRemove(int32_t id);
int ScrollbarFree(ScrollbarRecord** slot);
int BacklogNodeDraw(SceneNode* node);
inline int (*BacklogNodeDrawRoutine())(SceneNode*) { return BacklogNodeDraw; }
int BacklogDetachView();

int FadeReset(SceneNode* node);
int MoveReset(SceneNode* node);
int ZoomReset(SceneNode* node);
int RotateReset(SceneNode* node);
int ShakeReset(SceneNode* node);
int MaskTransitionReset(SceneNode* node);

// Frees the trail's copies and resets every animator block (node teardown).
void NodeResetAnimators(SceneNode* node);

}  // namespace hv

// The display's live dirty rectangle.
#include "platform/display.h"
namespace hv {
inline DirtyRect* DisplayDirtyRect() { return &g_display.dirty; }
}  // namespace hv

namespace hv {
struct CameraRecord;
int NodeDrawTrail(SceneNode* node);
// Restarts the clocks of a node's text window, and resumes the sound or movie that a system script paused.
void NodeResumeMediaClocks(SceneNode* node, uint32_t now);
}  // namespace hv
