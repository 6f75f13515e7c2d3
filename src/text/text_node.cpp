// Text nodes: the node kind that shows a text window, and its request words.
#include "text/text_node.h"

#include <cstring>

#include "core/threads.h"
#include "host/host.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/display_list.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/request_words.h"
#include "scene/scene_node.h"
#include "text/text_layout.h"
#include "text/typewriter.h"

namespace hv {

namespace {

// Carries the arguments of SceneCreateText through the untyped context pointer to
// AttachTextWindow.
struct TextAttachment {
    TextLayout* window;
    Sprite* sprite;
    int32_t z;
    const char* x;
    const char* y;
};

int AttachTextWindow(SceneNode* node, void* context) {
    auto* a = static_cast<TextAttachment*>(context);
    // The position words measure the node by its picture.
    node->sprite = a->sprite;
    const int placed = NodeParsePosition(a->x, a->y, node);
    // Taken off again so that a failed position leaves the node without a sprite that still
    // belongs to the caller.
    node->sprite = nullptr;
    if (!placed) return 0;
    // With z -1 and a parent at 30 the node gets 30; without a parent the negative value stays.
    node->zOrder = a->z < 0 && node->parent ? node->parent->zOrder : a->z;
    a->window->owner = node;
    a->sprite->owner = node;
    // An image the sprite does not own may be shared, so its owner is left unchanged.
    if (a->sprite->ownsImage && a->sprite->image) a->sprite->image->owner = node;
    node->sprite = a->sprite;
    node->textWindow = a->window;
    NodePlaceSprite(node, a->sprite);
    // MarkFinishedTexts also compares this slot to tell live text windows from other nodes.
    node->textSlot = NodeTextUpdate;
    node->requestSlot = TextNodeRequest;
    node->enterSlot = NodeEnterDefault;
    NodeEnterDefault(node);
    return 1;
}

// A request word matches when it is followed by NUL, a tab or a blank.
bool IsWord(const char* request, const char* word) {
    size_t n = std::strlen(word);
    if (std::strncmp(request, word, n) != 0) return false;
    char next = request[n];
    return next == 0 || next == '\t' || next == ' ';
}

// Enter restarts the window's clock, then does what it does for every node.
int TextEnter(SceneNode* node) {
    if (node->textWindow) node->textWindow->stepTime = host::NowMs();
    return NodeEnter(node);
}

}  // namespace

int SceneCreateText(const char* statement, int32_t layerId, const char* scope, const char* path, TextLayout* window,
                    Sprite* sprite, int32_t z, const char* x, const char* y) {
    if (!window || !sprite) return 0;
    // This lives on the stack, so AttachTextWindow has to run before SceneCreateNode returns.
    TextAttachment a{window, sprite, z, x, y};
    return SceneCreateNode(statement, layerId, scope, path, AttachTextWindow, &a, true);
}

int MarkFinishedTexts() {
    if (!IsRenderThreadRunning()) return 0;
    ScopedLock lock(SceneLock);
    int switched = 0;
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next) {
        SceneNode* node = e->node;
        TextLayout* l = node->textWindow;
        // Passes over nodes without a window, nodes whose update slot has been replaced, and
        // positions outside the glyph arrays, which clickWait could not be indexed with.
        if (!l || node->textSlot != NodeTextUpdate || l->current < 0 || l->current >= kLayoutGlyphs) continue;
        // A window already at a click wait, already revealing or running a linked script is left
        // alone, so a click that finds only such windows returns 0.
        if (l->clickWait[l->current] || l->revealAll || l->linkedThread) continue;
        l->revealAll = 1;
        switched = 1;
    }
    return switched;
}

int StopVoiceNodes() {
    for (DisplayListEntry* e = DisplayListFirst(CurrentDisplayList()); e; e = e->next) {
        SceneNode* node = e->node;
        TextLayout* l = node->textWindow;
        if (!l) continue;
        // Each routine is tested before use, since both stay null without a sound subsystem.
        if (l->currentVoice && g_textLinks.voicePlaying && g_textLinks.voicePlaying(l->currentVoice) &&
            g_textLinks.voiceStop) {
            g_textLinks.voiceStop(l->currentVoice);
        }
        // Cleared for every text window, playing or not. The layout keeps its currentVoice, and
        // nothing is destroyed here.
        node->sound = nullptr;
    }
    return 1;
}

int TextNodeRequest(SceneNode* node, const char* keyword) {
    if (!node || !keyword) return 0;
    char word[64] = {};
    // Copies at most 63 characters into a zeroed buffer, so the word is always terminated; a
    // longer request is cut, also for NodeRequestCommon.
    std::strncpy(word, keyword, sizeof word - 1);
    TextLayout* l = node->textWindow;
    if (IsWord(word, "Erase")) return NodeErase(node);
    if (IsWord(word, "Enter")) return TextEnter(node);
    // One assignment serves all three words, told apart by letters: 'P' first means PushText, 'L'
    // in third place NoLog, otherwise NoIcon. PushText sets atOnce to 1, the others clear their
    // flag. Without a window they return 0.
    if (IsWord(word, "NoLog") || IsWord(word, "NoIcon") || IsWord(word, "PushText")) {
        if (!l) return 0;
        (word[0] == 'P' ? l->atOnce : word[2] == 'L' ? l->logFlag : l->iconFlag) = word[0] == 'P' ? 1 : 0;
        return 1;
    }
    if (IsWord(word, "Smoothing")) return SpriteSmoothing(node);
    if (IsWord(word, "UnSmoothing")) return SpriteUnSmoothing(node);
    return NodeRequestCommon(node, word);
}

}  // namespace hv
