// What the scene graph calls in the subsystems above it (the script engine's blocks; text, glyphs, the backlog, sound
// and movies): one record of routines, filled by src/app/wiring.cpp. For the subsystems not built yet a null slot
// means "nothing of that kind exists": the node has no such attachment to free or advance, and a slot routine
// compares equal to no node slot.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace hv {

struct ScriptBlock;
struct ScriptContext;
struct SceneNode;
struct SoundChannel;
struct MovieObject;
struct TextLayout;
struct ScrollbarRecord;

struct SceneLinks {
    // Text windows, the glyph cache and the backlog view.
    int (*textLayoutDestroy)(TextLayout** window);  // frees the window and clears *window
    int (*glyphCacheRemove)(int32_t id);
    int (*nodeTextUpdate)(SceneNode* node);  // a text window's typing: the text slot of such nodes
    void (*textWindowRestartClock)(TextLayout* window, uint32_t now);  // after a pause: waits count from now
    int (*backlogNodeDraw)(SceneNode* node);                           // the draw slot of a backlog view
    int (*backlogDetachView)();
    // Hands a scrollbar to the backlog view: the backlog puts its scrolling routines into the record's step and
    // drag slots and keeps the record to move the thumb (1), or leaves it alone (0).
    int (*backlogBindScrollbar)(ScrollbarRecord* record);
    // Sound channels and movies.
    int (*soundChannelDestroy)(SoundChannel** channel);
    // A sound node's words and setters; each returns the channel routine's 1 or 0.
    int (*soundPlay)(SoundChannel* channel);
    int (*soundPause)(SoundChannel* channel);
    int (*soundResume)(SoundChannel* channel);  // only a paused channel (either pause) resumes
    int (*soundStop)(SoundChannel* channel);
    int (*soundSetCompulsorySuspend)(SoundChannel* channel, int32_t flag);
    int32_t (*soundCompulsorySuspendFlag)(const SoundChannel* channel);  // the flag that word sets
    int (*soundSetVolume)(const char* value, SoundChannel* channel, int32_t ms, const char* tempo);
    int (*soundSetPan)(const char* value, SoundChannel* channel, int32_t ms, const char* tempo);
    int (*soundSetFrequency)(const char* value, SoundChannel* channel, int32_t ms, const char* tempo);
    int (*soundParseLoopCount)(const char* text, SoundChannel* channel);
    int (*soundSeekMs)(SoundChannel* channel, int32_t ms);  // 0 when ms is not within the sound
    // While a system script runs: pauses an effect, a voice or a channel marked for it (state 20), and resumes it.
    int (*soundSuspendForSystemScript)(SoundChannel* channel);
    int (*soundResumeAfterSystemScript)(SoundChannel* channel);
    int (*movieObjRelease)(MovieObject** movie);
    int (*movieFrameUpdate)(SceneNode* node);  // the movie slot of a sprite movie
    // A movie node's words (1 done, 0 refused), its stream position (1; moves only within the movie), its system-script
    // pause and resume, and its remaining and whole length in ms.
    int (*moviePlay)(MovieObject* movie);
    int (*moviePause)(MovieObject* movie);
    int (*movieResume)(MovieObject* movie);
    int (*movieStop)(MovieObject* movie);
    int (*movieSeekMs)(MovieObject* movie, int32_t ms);
    int (*movieSuspendForSystemScript)(MovieObject* movie);
    int (*movieResumeAfterSystemScript)(MovieObject* movie);
    int32_t (*movieRemainingMs)(MovieObject* movie);
    int32_t (*movieDurationMs)(const MovieObject* movie);

    // The script blocks that the scene operations and process nodes are handed (the script engine's own records).
    // Null: a context is not found, a block runs with the frame sync, its mouse is at (0, 0), a process block has
    // no event and its thread is neither resumed nor stopped.
    ScriptContext* (*findContextById)(int32_t layerId);
    int (*blockRunsWithoutDrawSync)(const ScriptBlock* block);  // process and anonymous blocks
    void (*blockMousePosition)(const ScriptBlock* block, int32_t* x, int32_t* y);
    host::Event* (*blockEvent)(const ScriptBlock* block);
    void (*processBlockResume)(ScriptBlock* block);         // resumes the block's suspended thread
    host::Thread* (*processBlockStop)(ScriptBlock* block);  // asks the block to end; its thread (null: none)
    void (*processBlockThreadEnded)(ScriptBlock* block);    // the thread ended: forgotten and cleared
    // A block's state word (SceneBlockState), read and written as the block's own thread sees it; whether a chapter,
    // scene or cut block has run past its read mark (skip mode stops there); whether it is inside a while loop.
    int32_t (*blockState)(const ScriptBlock* block);
    void (*setBlockState)(ScriptBlock* block, int32_t state);
    int (*blockPastReadMark)(const ScriptBlock* block);
    int (*blockInWhileLoop)(const ScriptBlock* block);
};

// The state words of a script block that the scene's waits and process words read and write.
enum SceneBlockState : int32_t {
    kSceneBlockEnded = 0,
    kSceneBlockRunning = 1,
    kSceneBlockCalling = 2,
    kSceneBlockParked = 17,        // at its begin: label
    kSceneBlockRewind = 18,        // asked to rewind and park
    kSceneBlockRunFromEntry = 19,  // asked to run from begin:
    kSceneBlockPaused = 20,
    kSceneBlockResume = 21,
    kSceneBlockStopped = 22,
};
extern SceneLinks g_sceneLinks;

// A block as the script engine reports it: its state word (a block runs nothing without the engine), its state set,
// its event (null for none).
inline int32_t SceneBlockStateOf(const ScriptBlock* block) {
    return g_sceneLinks.blockState ? g_sceneLinks.blockState(block) : kSceneBlockEnded;
}
inline void SceneBlockSetState(ScriptBlock* block, int32_t state) {
    if (g_sceneLinks.setBlockState) g_sceneLinks.setBlockState(block, state);
}
inline host::Event* SceneBlockEvent(const ScriptBlock* block) {
    return g_sceneLinks.blockEvent ? g_sceneLinks.blockEvent(block) : nullptr;
}

// Attachment records of those subsystems name their owner node in their first word.
inline SceneNode* AttachmentOwner(const void* record) { return *static_cast<SceneNode* const*>(record); }
inline void SetAttachmentOwner(void* record, SceneNode* owner) { *static_cast<SceneNode**>(record) = owner; }

}  // namespace hv
