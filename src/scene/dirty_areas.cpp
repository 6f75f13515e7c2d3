// What a node contributes to the dirty rectangle, the area records of windows, and the click-wait icon.
#include <algorithm>
#include <cstring>

#include "core/screen.h"
#include "platform/display.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/display_list.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

void CameraViewOf(const CameraRecord* camera, CameraView* view) {
    view->x = camera->currentX;
    view->y = camera->currentY;
    view->z = camera->currentZ;
    view->rotationX = camera->rotateX;
    view->rotationY = camera->rotateY;
    view->rotationZ = camera->rotateZ;
}

// The returned pointer is the caller's own storage, so that storage must outlive every use of the
// view. Null means the node has no camera and is passed on to the projection as it is.
const CameraView* NodeCameraView(const SceneNode* node, CameraView* storage) {
    if (!node->camera) return nullptr;
    CameraViewOf(node->camera, storage);
    return storage;
}

// The last two cases exclude each other: a node with a sprite of nonzero opacity returns from the
// sprite branch, so only a node without one gets as far as its area.
void InvalidateNode(SceneNode* node) {
    if (!node) return;
    // A change in a buffered child makes its own buffer and its parent's stale, so both are
    // flagged. The walk goes one level up and no further.
    if (node->screenBuffer && node->drawSlot == NodeDrawChild) {
        node->screenBuffer->dirty = 1;
        if (node->screenBuffer->sprite) DirtyRectAddSprite(node->screenBuffer->sprite);
        if (node->parent && node->parent->screenBuffer) {
            node->parent->screenBuffer->dirty = 1;
            if (node->parent->screenBuffer->sprite) DirtyRectAddSprite(node->parent->screenBuffer->sprite);
        }
    }
    if (node->sprite && node->sprite->opacity) {
        // Below the occlusion start nothing is drawn, so nothing there needs redrawing. Bounds that lie inside the
        // rectangle change nothing wherever the start is, so only a rectangle that grows asks (a walk of the list)
        // where the start lies for the rectangle as it was.
        if (node->drawSlot != NodeDrawSprite) return;
        DirtyRect* dirty = DisplayDirtyRect();
        const DirtyRect before = *dirty;
        DirtyRectAddSprite(node->sprite);
        const DirtyRect after = *dirty;
        if (after.left == before.left && after.top == before.top && after.right == before.right &&
            after.bottom == before.bottom) {
            return;
        }
        *dirty = before;
        // The growth is kept only for a node at or above the start; otherwise the rectangle stays
        // as restored.
        if (DrawListAtOrAboveStart(node)) *dirty = after;
        return;
    }
    // A node that merely refers to another node's record adds nothing. The place added is the one
    // last computed by UpdateOneArea.
    if (node->area && node->area->owner == node) {
        const AreaRect& v = node->area->visible;
        DirtyRectAdd(v.x, v.y, v.width, v.height);
    }
}

// Derives box, then clip (box within the parent's clip), then visible (clip within the screen),
// then the row records. The node must have an area, and the parent's clip must already be current.
static void UpdateOneArea(SceneNode* node) {
    AreaRecord* area = node->area;
    const SpriteGeometry* g = area->geometry;
    int32_t x = node->posX, y = node->posY;
    AreaRect box;
    // A scale of 1000 is full size; such an unrotated area takes its box straight from position
    // and size, without projection or camera.
    if (!g || (g->scaleX == 1000 && g->scaleY == 1000 && !g->rotationX && !g->rotationY && !g->rotationZ)) {
        box = AreaRect{x, y, area->width, area->height};
    } else {
        CameraView view;
        SpriteTransformProject(NodeCameraView(node, &view), area->geometry, area->width, area->height, x, y);
        int32_t minX = g->screenX[0], maxX = g->screenX[0], minY = g->screenY[0], maxY = g->screenY[0];
        for (int i = 1; i < g->vertexCount && i < 4; ++i) {
            minX = std::min<int32_t>(minX, g->screenX[i]);
            maxX = std::max<int32_t>(maxX, g->screenX[i]);
            minY = std::min<int32_t>(minY, g->screenY[i]);
            maxY = std::max<int32_t>(maxY, g->screenY[i]);
        }
        // Only a turn about Y gets here. A height of 50 halves to 25, which is odd, so the box
        // gains a row; 48 halves to 24 and gains none.
        if (g->scaleX == 1000 && g->scaleY == 1000 && !g->rotationX && !g->rotationZ && ((area->height >> 1) & 1))
            maxY++;
        // A window one pixel wide after projection, seen nearly edge-on, collapses to width 0.
        if (maxX - minX == 1) maxX = minX;
        box = AreaRect{minX, minY, maxX - minX, maxY - minY};
    }
    area->box = box;
    const AreaRecord* parentArea = node->parent && node->parent->area ? node->parent->area : &Scene().screenArea;
    const AreaRect& pc = parentArea->clip;
    AreaRect clip;
    clip.x = std::max(box.x, pc.x);
    clip.y = std::max(box.y, pc.y);
    clip.width = box.x + box.width - clip.x;
    clip.height = box.y + box.height - clip.y;
    // With box x -20, width 200 and a parent spanning 0 to 100, the width is first 180, then 100.
    // Without overlap it turns negative and stays so in clip, which keeps the children's clips
    // empty too.
    if (clip.x + clip.width > pc.x + pc.width) clip.width -= clip.x + clip.width - (pc.x + pc.width);
    if (clip.y + clip.height > pc.y + pc.height) clip.height -= clip.y + clip.height - (pc.y + pc.height);
    area->clip = clip;
    AreaRect visible = clip;
    if (visible.x < 0) {
        visible.width += visible.x;
        visible.x = 0;
    }
    if (visible.y < 0) {
        visible.height += visible.y;
        visible.y = 0;
    }
    if (visible.x + visible.width > kScreenWidth) visible.width = kScreenWidth - visible.x;
    if (visible.y + visible.height > kScreenHeight) visible.height = kScreenHeight - visible.y;
    visible.width = std::max(visible.width, 0);
    visible.height = std::max(visible.height, 0);
    area->visible = visible;
    // Horizontal values are scaled by the bytes per pixel, vertical ones stay in rows: x 10, width
    // 20 becomes 30 and 60 here, 40 and 80 below.
    area->rows24 = RowRecord{visible.x * 3, visible.y, visible.width * 3, visible.height};
    area->rows32 = SpriteClip{visible.x * 4, visible.y, visible.width * 4, visible.height};
}

void UpdateAreaRect(SceneNode* node) {
    // Goes from parent to first child, since each clip is cut by the one above it; siblings are
    // not visited, and the first node that doesn't own its area ends the walk.
    for (SceneNode* n = node; n && n->area && n->area->owner == n; n = n->firstChild) UpdateOneArea(n);
}

// ---------------------------------------------------------------------------------------------------------------------
// Click-wait icon

static Sprite* IconFrame(const ClickWaitIcon* icon) {
    // The position is 16.16 fixed point: 0x00028000 is frame 2.
    int32_t frame = static_cast<int32_t>(icon->position >> 16);
    if (!icon->sprites || frame < 0 || frame >= icon->frameCount) return nullptr;
    return icon->sprites[frame];
}

// The array must end with a null entry and is kept by pointer, so it must stay alive until the
// icon is replaced or removed with null.
int SetClickWaitIcon(Sprite** sprites) {
    ClickWaitIcon* icon = CurrentClickWaitIcon();
    if (!sprites) {
        // Marked before the pointer is cleared, because IconFrame needs it to find the frame on
        // screen.
        if (Sprite* frame = IconFrame(icon)) DirtyRectAddSprite(frame);
        icon->sprites = nullptr;
        icon->frameCount = 0;
        return 1;
    }
    icon->alpha = 0;
    icon->position = 0;
    // No frame has this number, so the first advance counts as a change and starts the fade-in.
    icon->lastFrame = -1;
    icon->sprites = sprites;
    int32_t count = 0;
    for (Sprite** p = sprites; *p; ++p, ++count) {
        Sprite* s = *p;
        s->x = icon->x;
        s->y = icon->y;
        int32_t w = s->image ? s->image->imageWidth : 0, h = s->image ? s->image->imageHeight : 0;
        if (s->clip) *s->clip = SpriteClip{icon->x * 4, icon->y, w * 4, h};
        if (s->geometry) SpriteTransformProject(nullptr, s->geometry, kScreenWidth, kScreenHeight, icon->x, icon->y);
    }
    icon->frameCount = count;
    return 1;
}

int ClickWaitIconAdvance(ClickWaitIcon* icon) {
    if (g_engine.textHidden || !icon || !icon->sprites || icon->frameCount <= 0) return 0;
    int result = 0;
    int32_t frame = static_cast<int32_t>(icon->position >> 16);
    if (frame != icon->lastFrame) {
        // Opacity rises per frame change, not per call: 16 changes take it from 0 to 255, the last
        // one capped.
        icon->alpha = std::min(icon->alpha + 16, 255);
        if (Sprite* s = IconFrame(icon)) DirtyRectAddSprite(s);
        result = 1;
    }
    icon->lastFrame = frame;
    icon->position += icon->speed;
    // Wrapping drops the fraction: with 8 frames, 0x0007F000 plus a speed of 0x2000 gives frame 8
    // and restarts at exactly 0.
    if (static_cast<int32_t>(icon->position >> 16) >= icon->frameCount) icon->position = 0;
    return result;
}

int ClickWaitIconDraw(ClickWaitIcon* icon) {
    if (g_engine.textHidden || !icon || !icon->sprites) return 0;
    Sprite* s = IconFrame(icon);
    if (!s) return 1;
    s->opacity = static_cast<uint8_t>(icon->alpha);
    // Full opacity uses the plain draw and 1 to 254 the blended one; at 0, as before the first
    // advance, nothing is drawn.
    if (icon->alpha == 255) {
        if (s->drawFull) s->drawFull(s, nullptr);
    } else if (icon->alpha > 0) {
        if (s->drawPartial) s->drawPartial(s, nullptr);
    }
    return 1;
}

}  // namespace hv
