// Node setters: the request routines behind SetChip, SetVertex, SetShade, SetTone, SetImage and SetComposite. Each
// runs under the scene lock held by the scene operation that applies it, and returns 1 when it handled the node.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/screen.h"
#include "render/rasteriser.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "resources/surface_filters.h"
#include "scene/display_list.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scrollbars.h"

namespace hv {

namespace {

constexpr int16_t kCompositeKind = 0x114;

void Project(SceneNode* node, Sprite* sprite) {
    if (!sprite->geometry) return;
    CameraView view;
    SpriteTransformProject(NodeCameraView(node, &view), sprite->geometry, kScreenWidth, kScreenHeight, sprite->x,
                           sprite->y);
}

// A copy of an image with the same layout, owned by `owner`: an alpha image stays one (kind 259), an opaque one is
// kind 5 so that it is sampled, never filled as a one-colour plane. Null when memory runs out.
Surface* PrivateCopy(const Surface* image, SceneNode* owner) {
    Surface* copy = SurfaceNew();
    if (!copy) return nullptr;
    if (!SurfaceAllocPixels(copy, image->bufferWidth, image->bufferHeight) || !SurfaceBuildRows(copy)) {
        SurfaceFree(&copy);
        return nullptr;
    }
    SurfaceBlit(copy, image, 0, 0);
    copy->imageWidth = image->imageWidth;
    copy->imageHeight = image->imageHeight;
    copy->kind = (image->kind & kSurfaceKindAlphaBit) ? kSurfaceKindFilledAlpha : kSurfaceKindOpaqueSampled;
    copy->owner = owner;
    return copy;
}

// The image a shade or tone filters. A sprite that draws another node's image first gets a copy of its own, which
// this node owns from then on (so later filters reuse it and the other node's end leaves it alone).
Surface* FilterTarget(SceneNode* node, bool* failed) {
    *failed = false;
    Sprite* sprite = node->sprite;
    if (sprite && sprite->image) {
        Surface* image = sprite->image;
        if (!sprite->ownsImage && image->owner != node) {
            Surface* copy = PrivateCopy(image, node);
            if (!copy) {
                *failed = true;
                return nullptr;
            }
            sprite->image = copy;
            sprite->ownsImage = 1;
        }
        return sprite->image;
    }
    return node->image;
}

// The node and every other node whose sprite draws `image` (a held image is drawn by the sprites made over it).
void InvalidateDrawers(SceneNode* node, const Surface* image) {
    InvalidateNode(node);
    DisplayList* list = CurrentDisplayList();
    for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
        SceneNode* other = e->node;
        if (other && other != node && other->sprite && other->sprite->image == image) InvalidateNode(other);
    }
}

int Filter(SceneNode* node, int32_t code, bool shade) {
    bool failed = false;
    Surface* image = FilterTarget(node, &failed);
    if (!image) return 0;
    const int changed = shade ? SurfaceBlur(image, code) : SurfaceTone(code, image);
    if (changed) InvalidateDrawers(node, image);
    return 1;
}

// A number as the chip words take it: digits, "+" and "-" only, not empty.
bool ChipNumber(const char* text, int64_t* value) {
    if (!text || !IsNumber(text)) return false;
    *value = std::strtoll(text, nullptr, 10);  // saturates; any such value fails the bounds below
    return true;
}

// The held image that a node lets go: the first other node whose sprite draws it takes it over (its sprite now owns
// it), so no sprite is left drawing freed pixels; with no such node it is destroyed.
void LetGoHeldImage(SceneNode* node, Surface* image) {
    DisplayList* lists[2] = {GameDisplayList(), SystemDisplayList()};
    for (DisplayList* list : lists) {
        for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
            SceneNode* other = e->node;
            if (!other || other == node || !other->sprite || other->sprite->image != image) continue;
            image->owner = other;
            other->sprite->ownsImage = 1;
            return;
        }
    }
    SurfaceFree(&image);
}

}  // namespace

int ApplyChip(SceneNode* node, MatchRequest* request) {
    Sprite* sprite = node->sprite;
    if (!sprite || !sprite->geometry || !sprite->image) return 0;
    int64_t a = 0, b = 0, c = 0, d = 0;
    if (!ChipNumber(request->chipLeft, &a) || !ChipNumber(request->chipTop, &b) ||
        !ChipNumber(request->chipWidth, &c) || !ChipNumber(request->chipHeight, &d))
        return 1;
    // The rectangle lies inside the image, so the rasteriser never samples outside it.
    if (a < 0 || b < 0 || c < 1 || d < 1 || a + c > sprite->image->imageWidth || b + d > sprite->image->imageHeight)
        return 1;
    InvalidateNode(node);
    SpriteGeometry* g = sprite->geometry;
    const double hc = static_cast<double>(c >> 1), hd = static_cast<double>(d >> 1);
    g->vertexCount = 4;
    g->width = static_cast<int32_t>(c);
    g->height = static_cast<int32_t>(d);
    g->vertices[0] = {-hc, hd, 0};
    g->vertices[1] = {hc, hd, 0};
    g->vertices[2] = {hc, -hd, 0};
    g->vertices[3] = {-hc, -hd, 0};
    const auto u0 = static_cast<int16_t>(a), u1 = static_cast<int16_t>(a + c - 1);
    const auto v0 = static_cast<int16_t>(b), v1 = static_cast<int16_t>(b + d - 1);
    g->texU[0] = u0, g->texV[0] = v0;
    g->texU[1] = u1, g->texV[1] = v0;
    g->texU[2] = u1, g->texV[2] = v1;
    g->texU[3] = u0, g->texV[3] = v1;
    g->pivotX = hc;
    g->pivotY = hd;
    Project(node, sprite);
    InvalidateNode(node);
    return 1;
}

int ApplyVertex(SceneNode* node, MatchRequest* request) {
    const bool ownArea = node->area && node->area->owner == node && node->area->geometry;
    if (!ownArea && !(node->sprite && node->sprite->geometry && node->sprite->image)) return 0;
    InvalidateNode(node);
    if (ownArea) {
        AreaRecord* area = node->area;
        if (!QuadSetAnchor(request->vertexX, request->vertexY, area->geometry, area->box.width, area->box.height))
            return 0;
        UpdateAreaRect(node);
    } else {
        Sprite* sprite = node->sprite;
        if (!QuadSetAnchor(request->vertexX, request->vertexY, sprite->geometry, sprite->image->imageWidth,
                           sprite->image->imageHeight))
            return 0;
        Project(node, sprite);
        if (node->trail.on) {
            // The trail's copies follow the new pivot: started again with what it had.
            MatchRequest trail{};
            trail.flag = 1;
            trail.trailCount = node->trail.count;
            trail.trailFactor = node->trail.factor;
            trail.timeMs = node->trail.lagMs;
            ApplyTrail(node, &trail);
        }
    }
    InvalidateNode(node);
    return 1;
}

int ApplyShade(SceneNode* node, MatchRequest* request) { return Filter(node, request->code, true); }

int ApplyTone(SceneNode* node, MatchRequest* request) { return Filter(node, request->code, false); }

int ApplyImage(SceneNode* node, MatchRequest* request) {
    Surface* given = request->image;
    // A text window or a movie draws into its sprite, and an offscreen buffer is drawn through it: their sprites are
    // not this routine's to replace.
    if (!given || node->textWindow || node->movie) return 0;
    if (node->screenBuffer && node->screenBuffer->owner == node) return 0;
    if (!node->sprite && !node->image) return 0;
    // An image another node holds stays that node's: this one gets a copy.
    Surface* image = given->owner ? PrivateCopy(given, node) : given;
    if (!image) return 0;

    if (!node->sprite) {
        Surface* old = node->image;
        image->owner = node;
        image->kind |= kSurfaceKindGeneratedBit;
        node->image = image;
        if (old && old != image && old->owner == node) LetGoHeldImage(node, old);
        return 1;
    }

    Sprite* fresh = SpriteFromSurface(image);
    if (!fresh || !fresh->geometry) {
        if (fresh) SpriteDestroy(&fresh);
        if (image != given) SurfaceFree(&image);
        return 0;
    }
    Sprite* old = node->sprite;
    InvalidateNode(node);
    // What the node showed keeps its place, turn, zoom, pivot, opacity and draw mode.
    fresh->x = old->x;
    fresh->y = old->y;
    fresh->opacity = old->opacity;
    fresh->drawMode = old->drawMode;
    if (old->geometry) {
        const SpriteGeometry* g = old->geometry;
        SpriteGeometry* f = fresh->geometry;
        f->spare[0] = g->spare[0];
        f->spare[1] = g->spare[1];
        f->depth = g->depth;
        f->rotationX = g->rotationX, f->rotationY = g->rotationY, f->rotationZ = g->rotationZ;
        f->scaleX = g->scaleX, f->scaleY = g->scaleY, f->scaleZ = g->scaleZ;
        f->pivotX = g->pivotX, f->pivotY = g->pivotY;
    }
    if (old->drawMode != fresh->drawMode) SpriteSetDrawMode(fresh, old->drawMode);
    image->kind |= kSurfaceKindGeneratedBit;
    image->owner = node;
    fresh->owner = node;
    fresh->ownsImage = 1;
    AreaRecord* area = node->area ? node->area : &Scene().screenArea;
    fresh->clip = &area->rows32;
    fresh->bounds = &area->box;
    if (old->destroy) old->destroy(&old);
    node->sprite = fresh;
    if (node->scrollbar) node->scrollbar->thumb = fresh;
    Project(node, fresh);
    InvalidateNode(node);
    return 1;
}

int ApplyComposite(SceneNode* node, MatchRequest* request) {
    Surface* target = node->sprite ? node->sprite->image : node->image;
    const Surface* source = request->image;
    if (!target || !source || !target->rows || !source->rows) return 0;
    const int32_t x = request->x, y = request->y;
    if (x < 0 || y < 0 || x > target->imageWidth || y > target->imageHeight) return 0;
    const int32_t width = std::min(source->imageWidth, target->imageWidth - x);
    const int32_t height = std::min(source->imageHeight, target->imageHeight - y);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(target->rows[y + row] + x, source->rows[row], static_cast<size_t>(width) * 4);
    target->kind = kCompositeKind;
    InvalidateDrawers(node, target);
    return 1;
}

}  // namespace hv
