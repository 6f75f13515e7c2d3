// The render thread and the scene-wide state it owns. The thread runs only between DrawSync(1) and DrawSync(0): each
// frame it takes the scene lock, advances every node of the current display list, draws the dirty region from the
// occlusion start into the frame target and presents; it waits out the frame time after releasing the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "scene/display_list.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"

namespace host {
struct Event;
struct Thread;
}  // namespace host

namespace hv {

struct ClickWaitIcon {
    int32_t x, y;
    int32_t alpha;      // 0..255
    uint32_t position;  // 16.16; high half: current frame
    uint32_t speed;     // 16.16 per drawn frame; 8192 by default
    int32_t lastFrame;  // -1 after a new icon list
    int32_t frameCount;
    Sprite** sprites;  // null-terminated, owned by the caller
};

struct SceneState {
    DisplayList gameList;
    DisplayList systemList;
    host::Thread* renderThread;  // null when none
    int32_t started;
    std::atomic<int32_t> renderingActive;  // read by the render thread outside the scene lock
    SceneLayer firstLayer;
    SceneNode* focusedButton;
    int32_t clickHeld;
    host::Event* frameEvent;  // manual reset; set while no frame is in progress
    ClickWaitIcon gameIcon;
    ClickWaitIcon systemIcon;
    AreaRecord screenArea;
    uint8_t textWindowGlobal[128];
    uint32_t listGeneration;  // counts display-list insertions and removals, so walks can tell what changed
    // Counts the times the scene lock was given up (a process node's deletion) and the lists changed meanwhile, or
    // the lock could not be taken back: a walk that sees it move stops, as its saved links may be gone.
    uint32_t unlockedChanges;
    std::atomic<int32_t> renderGate;  // 1 between DrawSync(1) and DrawSync(0): the thread may draw frames
    host::Event* gateEvent;           // set while the gate is open or the thread must end
    host::Event* endedEvent;          // manual reset; set once the render thread has ended (lives as long as the scene)
};

SceneState& Scene();
// The click-wait icon of the current scene (the system script's in run state 400).
ClickWaitIcon* CurrentClickWaitIcon();

int StartRenderThread();
int StopRenderThread();
// Set once the render thread has ended; null while there is none. Waits name it instead of the thread's record,
// which a stop may release while a script still waits.
host::Event* RenderThreadEndedEvent();
int SetRenderThreadPriority(int lowFlag);
int IsRenderThreadRunning();
int DrawSync(int startFlag);
void DrawWholeScene();
int DrawAllOnce();
// Sets the run flags of every node of the current list; the caller holds the scene lock.
void SetActionsRunning(int flag);
void ResetActionClocks();
void PauseStreams();
int AnyNodeVisible();
void InvalidateNode(SceneNode* node);
void UpdateAreaRect(SceneNode* node);
int SetClickWaitIcon(Sprite** sprites);
int ClickWaitIconAdvance(ClickWaitIcon* icon);
int ClickWaitIconDraw(ClickWaitIcon* icon);

// One frame's work under the scene lock (the render thread's loop body; also used by tests and benchmarks).
void UpdateAllNodes();
// Draws and presents the dirty region; 0 when nothing was drawn (the caller then waits a frame period).
int DrawFrame();

// The held-button word of the scene state, for the input code.
int32_t* SceneClickHeldWord();

// Fills the screen's area record and empties the layers and lists (the scene reset of StartRenderThread).
void SceneReset();

}  // namespace hv
