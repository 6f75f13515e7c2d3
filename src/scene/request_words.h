// Request words: the words of the Request command that each node kind understands. A handler looks at a word (case
// as written, followed by NUL, a tab or a blank) and passes the words it does not know to a more general handler;
// the result is that of the word's routine (1 done, 0 refused), 0 for a word no handler knows.
//
// The handlers (NodeRequestCommon, SpriteNodeRequest, ProcessNodeRequest) are declared with the node record,
// MediaNodeRequest with the node kinds.
#pragma once

#include <cstddef>

namespace hv {

struct SceneNode;

// The longest request text a handler looks at, with its NUL; the rest is cut.
inline constexpr size_t kRequestWordSize = 64;

// Word routines, each (node) -> 1 / 0.
int NodeEnter(SceneNode* node);
int SpriteSmoothing(SceneNode* node);
int SpriteUnSmoothing(SceneNode* node);
int SpriteNormalRender(SceneNode* node);
int SpriteAddRender(SceneNode* node);
int SpriteSubRender(SceneNode* node);
// Process words. Open and Start give the scene lock up while they wait for the process's own thread and find their
// node again by its path afterwards: a caller must not keep node pointers across them.
int ProcessOpen(SceneNode* node);
int ProcessStart(SceneNode* node);
// Stop, Pause and Resume act on a process node's block, else on a sound node's channel.
int MediaStop(SceneNode* node);
int MediaPause(SceneNode* node);
int MediaResume(SceneNode* node);
int MediaPlay(SceneNode* node);
int SoundCompulsorySuspend(SceneNode* node);
int SoundEntrustSuspend(SceneNode* node);

}  // namespace hv
