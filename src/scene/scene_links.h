// What the scene graph calls in the subsystems above it (text, glyphs, the backlog, sound and movies): one record of
// routines, filled by src/app/wiring.cpp. A null slot means "nothing of that kind exists": the node has no such
// attachment to free or advance, and a slot routine compares equal to no node slot.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct SoundChannel;
struct MovieObject;
struct TextLayout;

struct SceneLinks {
    // Text windows, the glyph cache and the backlog view.
    int (*textLayoutDestroy)(TextLayout** window);  // frees the window and clears *window
    int (*glyphCacheRemove)(int32_t id);
    int (*nodeTextUpdate)(SceneNode* node);   // a text window's typing: the text slot of such nodes
    int (*backlogNodeDraw)(SceneNode* node);  // the draw slot of a backlog view
    int (*backlogDetachView)();
    // Sound channels and movies.
    int (*soundChannelDestroy)(SoundChannel** channel);
    int (*movieObjRelease)(MovieObject** movie);
    int (*movieFrameUpdate)(SceneNode* node);  // the movie slot of a sprite movie
};
extern SceneLinks g_sceneLinks;

// Attachment records of those subsystems name their owner node in their first word.
inline SceneNode* AttachmentOwner(const void* record) { return *static_cast<SceneNode* const*>(record); }

}  // namespace hv
