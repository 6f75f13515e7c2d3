// Seams towards subsystems whose records are not in the tree yet.
#include "scene/foreign.h"

namespace hv {

// The text window's clock and the paused streams are restarted by their own subsystems once their records exist;
// until then a node has nothing of them to restart.
void NodeResumeMediaClocks(SceneNode*, uint32_t) {}

}  // namespace hv

namespace hv {

// Sound channels and sprite movies pause themselves for a system script through their own records, which are not in
// the tree yet; nodes without them have nothing to pause.
void PauseStreams() {}

}  // namespace hv
