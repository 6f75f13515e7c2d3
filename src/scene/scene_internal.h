// Helpers shared by the scene graph's own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/threads.h"
#include "platform/display.h"
#include "scene/scene_node.h"

namespace hv {

// The scene lock as a scope; skipped (and its release with it) once the quit flag is set.
using SceneLockScope = ScopedLock;
inline void SceneLockTake() { LockAcquire(SceneLock); }
inline void SceneLockGive() { LockRelease(SceneLock); }

inline bool InSystemScript() { return g_engine.runState == kRunStateSystemScript; }

// Copies at most size - 1 bytes and terminates; 0 when the text did not fit (the field then holds nothing).
inline int CopyBounded(char* field, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n >= size) {
        field[0] = 0;
        return 0;
    }
    std::memcpy(field, text, n + 1);
    return 1;
}

// TRUE in any case, exactly four letters.
inline bool IsTrueWord(const char* word) { return word && MatchWordNoCase(word, "TRUE"); }

inline bool StartsWith(const char* text, const char* prefix, size_t n) { return std::strncmp(text, prefix, n) == 0; }

// The display's dirty area, which the frame and the invalidation grow.
inline DirtyRect* DisplayDirtyRect() { return &g_display.dirty; }

// Nodes are zeroed heap blocks.
SceneNode* NodeAlloc();
void NodeFree(SceneNode* node);

}  // namespace hv
