// The movie part of a node's save record: the movie's state, its position (media time) and the routine code of the
// node's movie slot. A movie saved running comes back running at its position; one saved paused comes back paused
// there; one saved stopped comes back stopped.
#include "core/record_bytes.h"
#include "media/movie.h"
#include "media/movie_player.h"
#include "scene/scene_node.h"

namespace hv {

int MovieRecordWrite(const SceneNode* node, RecordWriter* w) {
    MovieObject* m = node ? node->movie : nullptr;
    if (!m) return 0;
    MovieObjPosition(m);
    w->I32(m->state);
    w->U64(static_cast<uint64_t>(m->position));
    w->U32(NodeCallbackToCode(node->movieSlot));
    return w->ok ? 1 : 0;
}

int MovieRecordRead(SceneNode* node, RecordReader* r) {
    MovieObject* m = node ? node->movie : nullptr;
    const int32_t state = r->I32();
    const auto position = static_cast<int64_t>(r->U64());
    const uint32_t code = r->U32();
    if (!r->ok || (node && !m)) return 0;
    if (state != kMovieStopped && state != kMovieRunning && state != kMoviePaused && state != kMovieSuspended) return 0;
    if (position < 0) return 0;
    if (code != kCodeNodeStateIdle && code != kCodeMovieFrameUpdate) return 0;
    if (!node) return 1;  // only checked
    if (state == kMovieStopped) {
        MovieObjStop(m);
    } else {
        MovieObjPause(m);
        m->state = state;
        MovieObjSeek(m, position);
        // Running it was, running it is again (a pause alone would leave it frozen while marked running).
        if (state == kMovieRunning) MoviePlayerRun(m->player);
    }
    node->movieSlot = NodeCodeToCallback(code);
    return node->movieSlot ? 1 : 0;
}

}  // namespace hv
