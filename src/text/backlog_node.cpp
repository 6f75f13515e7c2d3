// The backlog view node: made by CreateBacklog, it draws the page in its draw slot and marks it for redrawing in its
// text slot.
#include "platform/display.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"
#include "text/backlog.h"

namespace hv {

namespace {

int AttachBacklogView(SceneNode* node, void* args) {
    // Attached first: a refused view leaves a node whose deletion must not detach the view that is open.
    if (!BacklogAttachView()) return 0;
    node->zOrder = *static_cast<int32_t*>(args);
    node->shown = 1;
    node->textSlot = BacklogDirtyRect;
    node->drawSlot = BacklogNodeDraw;
    return 1;
}

}  // namespace

int SceneCreateBacklog(const char* statement, int32_t layerId, const char* scope, const char* path, int32_t z) {
    return SceneCreateNode(statement, layerId, scope, path, AttachBacklogView, &z, false);
}

int BacklogDirtyRect(SceneNode*) {
    BacklogBlock* b = Backlog();
    if (!b) return 1;
    // The icons follow the cursor every frame: without a bound scrollbar (or once its node is gone) no drag routine
    // would; with one, the second update of a frame finds nothing changed.
    if (b->open) BacklogUpdateIcons();
    if (b->dirty) DirtyRectAdd(kBacklogPageX, kBacklogPageY, kBacklogPageW, kBacklogPageH);
    return 1;
}

int BacklogNodeDraw(SceneNode*) {
    BacklogRenderPage();
    return 0;
}

}  // namespace hv
