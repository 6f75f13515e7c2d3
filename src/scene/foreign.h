// Routines that other parts of the engine define: the subsystems of text, sound, movies and the backlog, and the
// scene graph's own animators, request words, buttons, position words, setters and waits, which are built apart from
// this core. They are referenced weakly, so every program that links the scene graph links whether or not they are
// in it yet; each call site treats a missing routine as "nothing of that kind exists" (a null routine).
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "render/frame_target.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"

#define HV_WEAK __attribute__((weak))

namespace hv {

struct SoundChannel;
struct MovieObject;
struct TextLayout;
struct ScrollbarRecord;

// Attachment records of those subsystems name their owner node in their first word.
inline SceneNode* AttachmentOwner(const void* record) { return *static_cast<SceneNode* const*>(record); }

// Text, sound, movies, glyphs, backlog.
HV_WEAK int TextLayoutDestroy(TextLayout** window);
HV_WEAK int SoundChannelDestroy(SoundChannel** channel);
HV_WEAK int MovieObjRelease(MovieObject** movie);
HV_WEAK int GlyphCacheRemove(int32_t id);
HV_WEAK int BacklogNodeDraw(SceneNode* node);
HV_WEAK int BacklogDetachView();
HV_WEAK int NodeTextUpdate(SceneNode* node);
HV_WEAK int MovieFrameUpdate(SceneNode* node);

// Animators, transition and trail.
HV_WEAK int MaskTransitionStep(SceneNode* node);
HV_WEAK int MaskTransitionReset(SceneNode* node);
HV_WEAK int NodeDrawTrail(SceneNode* node);

// Request words, scrollbars, position words.
HV_WEAK int ScrollbarFree(ScrollbarRecord** slot);

// Request routines of the scene operations, buttons and waits.
HV_WEAK int StartTransition(SceneNode*, MatchRequest*);
HV_WEAK int ApplyChip(SceneNode*, MatchRequest*);
HV_WEAK int ApplyEffect(SceneNode*, MatchRequest*);
HV_WEAK int ApplySoundVolume(SceneNode*, MatchRequest*);
HV_WEAK int ApplySoundPan(SceneNode*, MatchRequest*);
HV_WEAK int ApplySoundFrequency(SceneNode*, MatchRequest*);
HV_WEAK int ApplySoundLoop(SceneNode*, MatchRequest*);
HV_WEAK int ApplyVertex(SceneNode*, MatchRequest*);
HV_WEAK int ApplyShade(SceneNode*, MatchRequest*);
HV_WEAK int ApplyTone(SceneNode*, MatchRequest*);
HV_WEAK int ApplyComposite(SceneNode*, MatchRequest*);
HV_WEAK int ApplyScrollbarBinding(SceneNode*, MatchRequest*);
HV_WEAK int ApplyTrail(SceneNode*, MatchRequest*);
HV_WEAK int ApplyImage(SceneNode*, MatchRequest*);
HV_WEAK int ApplyStream(SceneNode*, MatchRequest*);
HV_WEAK int ButtonUpdate(SceneNode*, MatchRequest*);
HV_WEAK int ClearButtonActive(SceneNode*, MatchRequest*);

inline DirtyRect* DisplayDirtyRect() { return &g_display.dirty; }

// Frees the trail's copies and resets every animator block (node teardown).
void NodeResetAnimators(SceneNode* node);
// Restarts the clocks of a node's text window, and resumes the sound or movie that a system script paused.
void NodeResumeMediaClocks(SceneNode* node, uint32_t now);

}  // namespace hv
