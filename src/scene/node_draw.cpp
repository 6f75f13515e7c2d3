// The draw and enter routines of the node slots, and the sprite-draw slot routines over the renderer.
#include <cstring>

#include "render/rasteriser.h"
#include "render/sprite.h"
#include "scene/node_kinds.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

int NodeSpriteDraw(Sprite* sprite, const ScreenBuffer* mask, TransitionBlock*, void*) {
    return SpriteDraw(sprite, mask);
}

int NodeSpriteDrawRule(Sprite* sprite, const ScreenBuffer* mask, TransitionBlock* rule, void*) {
    if (!rule) return SpriteDraw(sprite, mask);
    // The rule map covers the node's area as visible on the screen: the sprite's clip.
    TransitionRule view;
    view.map = rule->ruleMap;
    view.ramp = rule->ramp;
    if (sprite && sprite->clip) {
        view.width = sprite->clip->width4 / 4;
        view.height = sprite->clip->height;
    }
    return SpriteDrawRule(sprite, mask, &view);
}

int NodeDrawSprite(SceneNode* node) {
    if (!node->active || !node->sprite) return 0;
    if (g_engine.textHidden) {
        if (node->textWindow || (node->firstChild && node->firstChild->textWindow)) return 0;
    }
    if (!node->spriteDrawSlot(node->sprite, node->screenBuffer, &node->transition, node->effectState)) node->shown = 0;
    const uint8_t* lag = node->trail.catchingUp;
    if (node->trail.on && (lag[0] | lag[1] | lag[2] | lag[3])) NodeDrawTrail(node);
    return 1;
}

int NodeDrawChild(SceneNode* node) {
    if (node->customDrawSlot) {
        node->customDrawSlot(node->screenBuffer, node->parent ? node->parent->screenBuffer : nullptr);
    }
    return 1;
}

int NodeEnterDefault(SceneNode* node) {
    node->drawSlot = node->customDrawSlot ? NodeStateIdle : NodeDrawSprite;
    if (node->textSlot == NodeStateErase && g_sceneLinks.nodeTextUpdate) node->textSlot = g_sceneLinks.nodeTextUpdate;
    return 1;
}

}  // namespace hv
