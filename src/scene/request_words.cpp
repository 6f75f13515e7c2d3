// Request words of the node kinds: the common words, the image words and the process words.
#include "scene/request_words.h"

#include <cstring>

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

namespace {

// The request text as a handler sees it: at most 63 bytes, zero-filled behind.
struct RequestWord {
    char text[kRequestWordSize] = {};
    explicit RequestWord(const char* keyword) {
        if (keyword) std::strncpy(text, keyword, sizeof text - 1);
    }
    // The word itself, then NUL, a tab or a blank.
    bool Is(const char* word) const {
        const size_t n = std::strlen(word);
        if (std::strncmp(text, word, n) != 0) return false;
        const char next = text[n];
        return next == 0 || next == '\t' || next == ' ';
    }
};

int SetDrawMode(SceneNode* node, uint32_t mode) {
    if (!node->sprite) return 0;
    SpriteSetDrawMode(node->sprite, mode);
    InvalidateNode(node);
    return 1;
}

ScriptBlock* ProcessBlock(const SceneNode* node) { return node->process ? node->process->block : nullptr; }

// The scene lock given up entirely for the time of a process word's wait, and taken again to the same depth.
class SceneLockGap {
  public:
    SceneLockGap() : lock_(g_lockTable.slots[SceneLock].mutex), generation_(Scene().listGeneration) {
        depth_ = lock_ ? host::LockReleaseAll(lock_) : 0;
    }
    ~SceneLockGap() { Close(); }
    SceneLockGap(const SceneLockGap&) = delete;
    SceneLockGap& operator=(const SceneLockGap&) = delete;
    // The lock is not taken again once the program quits (as every lock acquisition then).
    // A walk that called the word learns from unlockedChanges that nodes went meanwhile.
    void Close() {
        if (!depth_) return;
        const bool retaken = lock_ && !EngineQuitting();
        if (retaken) host::LockReacquire(lock_, depth_);
        if (!retaken || generation_ != Scene().listGeneration) Scene().unlockedChanges++;
        depth_ = 0;
    }

  private:
    host::Lock* lock_;
    uint32_t generation_;
    int depth_ = 0;
};

// The node of a path in a layer, looked up under the scene lock; only its block is kept.
ScriptBlock* FindProcessBlock(int32_t layerId, const char* path) {
    SceneLockScope lock(SceneLock);
    SceneNode* node = FindNodeByPath(LayerFirstNode(layerId), path);
    return node ? ProcessBlock(node) : nullptr;
}

void WaitFrameEnd() {
    if (!Scene().frameEvent) return;
    host::Waitable frame = host::Waitable::Of(Scene().frameEvent);
    host::WaitAny(&frame, 1, 100);
}

bool StateIn(int32_t state, std::initializer_list<int32_t> states) {
    for (int32_t s : states) {
        if (state == s) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Word routines

int NodeEnter(SceneNode* node) {
    if (node->textWindow && g_sceneLinks.nodeTextUpdate) node->textSlot = g_sceneLinks.nodeTextUpdate;
    if (node->enterSlot) node->enterSlot(node);
    // Drawn again from the next frame on: its area has to be redrawn.
    InvalidateNode(node);
    return 1;
}

int SpriteSmoothing(SceneNode* node) {
    Sprite* sprite = node->sprite;
    if (!sprite || (sprite->image && sprite->image->kind == kSurfaceKindFilledOpaque)) return 0;
    if (sprite->drawMode & kDrawModeSmoothBit) return 1;
    // The draw routines are chosen by the mode word the sprite holds.
    sprite->drawMode |= kDrawModeSmoothBit;
    SpriteSetDrawMode(sprite, sprite->drawMode);
    InvalidateNode(node);
    return 1;
}

int SpriteUnSmoothing(SceneNode* node) {
    if (!node->sprite) return 0;
    node->sprite->drawMode &= 0xFFF;
    return SetDrawMode(node, node->sprite->drawMode);
}

int SpriteNormalRender(SceneNode* node) { return SetDrawMode(node, kDrawModeAlpha); }
int SpriteAddRender(SceneNode* node) { return SetDrawMode(node, kDrawModeAdd); }
int SpriteSubRender(SceneNode* node) { return SetDrawMode(node, kDrawModeSub); }

// A process node's block, else a sound node's channel, else a movie node's movie (through the link routines of the
// sound device and the movie player).
int MediaStop(SceneNode* node) {
    if (ScriptBlock* block = ProcessBlock(node)) {
        SceneBlockSetState(block, kSceneBlockStopped);
        return 1;
    }
    if (node->sound) return g_sceneLinks.soundStop ? g_sceneLinks.soundStop(node->sound) : 0;
    if (node->movie && g_sceneLinks.movieStop) return g_sceneLinks.movieStop(node->movie);
    return 0;
}

int MediaPause(SceneNode* node) {
    if (ScriptBlock* block = ProcessBlock(node)) {
        if (SceneBlockStateOf(block) == kSceneBlockRunning) SceneBlockSetState(block, kSceneBlockPaused);
        return 1;
    }
    if (node->sound) return g_sceneLinks.soundPause ? g_sceneLinks.soundPause(node->sound) : 0;
    if (node->movie && g_sceneLinks.moviePause) return g_sceneLinks.moviePause(node->movie);
    return 0;
}

// A sound resumes only from either pause (19, or 20 of a system script).
int MediaResume(SceneNode* node) {
    if (ScriptBlock* block = ProcessBlock(node)) {
        if (SceneBlockStateOf(block) == kSceneBlockPaused) SceneBlockSetState(block, kSceneBlockResume);
        return 1;
    }
    if (node->sound) return g_sceneLinks.soundResume ? g_sceneLinks.soundResume(node->sound) : 0;
    if (node->movie && g_sceneLinks.movieResume) return g_sceneLinks.movieResume(node->movie);
    return 0;
}

int MediaPlay(SceneNode* node) {
    if (node->sound) return g_sceneLinks.soundPlay ? g_sceneLinks.soundPlay(node->sound) : 0;
    if (node->movie && g_sceneLinks.moviePlay) {
        if (!g_sceneLinks.moviePlay(node->movie)) return 0;
        if (g_sceneLinks.movieFrameUpdate) node->movieSlot = g_sceneLinks.movieFrameUpdate;
        return 1;
    }
    return 0;
}

int SoundCompulsorySuspend(SceneNode* node) {
    if (!node->sound || !g_sceneLinks.soundSetCompulsorySuspend) return 0;
    return g_sceneLinks.soundSetCompulsorySuspend(node->sound, 1);
}

int SoundEntrustSuspend(SceneNode* node) {
    if (!node->sound || !g_sceneLinks.soundSetCompulsorySuspend) return 0;
    return g_sceneLinks.soundSetCompulsorySuspend(node->sound, 0);
}

// Rewinds the process's block to its begin: label and waits until it is parked there (or ended, calling, stopped).
int ProcessOpen(SceneNode* node) {
    ScriptBlock* block = ProcessBlock(node);
    if (!block) return 0;
    if (SceneBlockStateOf(block) == kSceneBlockParked) return 1;
    char path[kNodeNameSize];
    if (!NodeFullPath(node, path, sizeof path)) return 0;
    const int32_t layerId = node->layerId;
    const bool inWhile = g_sceneLinks.blockInWhileLoop && g_sceneLinks.blockInWhileLoop(block);
    node = nullptr;
    SceneLockGap gap;
    WaitFrameEnd();
    host::Event* event = SceneBlockEvent(block);
    if (SceneBlockStateOf(block) == kSceneBlockRunning && !inWhile && event) {
        host::EventReset(event);
        host::Waitable w = host::Waitable::Of(event);
        host::WaitAny(&w, 1, 100);
    }
    block = FindProcessBlock(layerId, path);
    if (!block) return 0;
    SceneBlockSetState(block, kSceneBlockRewind);
    while (!EngineQuitting() && EngineRunning()) {
        if (host::Event* e = SceneBlockEvent(block)) host::EventSet(e);
        host::SleepMs(1);
        block = FindProcessBlock(layerId, path);
        if (!block) return 0;
        if (StateIn(SceneBlockStateOf(block),
                    {kSceneBlockEnded, kSceneBlockCalling, kSceneBlockParked, kSceneBlockStopped}))
            break;
    }
    gap.Close();
    if (host::Event* e = SceneBlockEvent(block)) host::EventReset(e);
    return 1;
}

// Runs the process's block from its begin: label and waits until it has taken up the request.
int ProcessStart(SceneNode* node) {
    ScriptBlock* block = ProcessBlock(node);
    if (!block) return 0;
    char path[kNodeNameSize];
    if (!NodeFullPath(node, path, sizeof path)) return 0;
    const int32_t layerId = node->layerId;
    node = nullptr;
    SceneBlockSetState(block, kSceneBlockRunFromEntry);
    SceneLockGap gap;
    WaitFrameEnd();
    while (!EngineQuitting() && EngineRunning()) {
        if (host::Event* e = SceneBlockEvent(block)) host::EventSet(e);
        host::SleepMs(1);
        block = FindProcessBlock(layerId, path);
        if (!block) return 0;
        if (StateIn(SceneBlockStateOf(block), {kSceneBlockEnded, kSceneBlockRunning, kSceneBlockCalling,
                                               kSceneBlockParked, kSceneBlockPaused, kSceneBlockStopped})) {
            break;
        }
    }
    gap.Close();
    if (host::Event* e = SceneBlockEvent(block)) host::EventReset(e);
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------------
// Handlers

int NodeRequestCommon(SceneNode* node, const char* keyword) {
    const RequestWord word(keyword);
    if (word.Is("Lock")) {
        node->locked = 1;
        return 1;
    }
    if (word.Is("UnLock")) {
        node->locked = 0;
        return 1;
    }
    if (word.Is("Disused")) {
        node->disused = 1;
        return 1;
    }
    return 0;
}

int SpriteNodeRequest(SceneNode* node, const char* keyword) {
    const RequestWord word(keyword);
    if (word.Is("AddRender")) return SpriteAddRender(node);
    if (word.Is("Erase")) return NodeErase(node);
    if (word.Is("Enter")) return NodeEnter(node);
    if (word.Is("NormalRender")) return SpriteNormalRender(node);
    if (word.Is("Smoothing")) return SpriteSmoothing(node);
    if (word.Is("SubRender")) return SpriteSubRender(node);
    if (word.Is("UnSmoothing")) return SpriteUnSmoothing(node);
    return NodeRequestCommon(node, keyword);
}

int MediaNodeRequest(SceneNode* node, const char* keyword) {
    const RequestWord word(keyword);
    if (word.Is("CompulsorySuspend")) return SoundCompulsorySuspend(node);
    if (word.Is("EntrustSuspend")) return SoundEntrustSuspend(node);
    if (word.Is("Play")) return MediaPlay(node);
    if (word.Is("Pause")) return MediaPause(node);
    if (word.Is("Resume")) return MediaResume(node);
    if (word.Is("Stop")) return MediaStop(node);
    return SpriteNodeRequest(node, keyword);
}

int ProcessNodeRequest(SceneNode* node, const char* keyword) {
    const RequestWord word(keyword);
    if (word.Is("Open")) return ProcessOpen(node);
    if (word.Is("Start")) return ProcessStart(node);
    if (word.Is("Stop")) return MediaStop(node);
    if (word.Is("Pause")) return MediaPause(node);
    if (word.Is("Resume")) return MediaResume(node);
    return NodeRequestCommon(node, keyword);
}

}  // namespace hv
