// Buttons and keyboard focus: the hit test of a button's images, its states and their looks, the cursor shape over
// it, and the key and wheel input that moves the mouse onto a focus neighbour or steps a scrollbar.
#include "scene/buttons.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "host/video.h"
#include "platform/cursor.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/display_list.h"
#include "scene/match_request.h"
#include "scene/render_thread.h"
#include "scene/request_words.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

namespace {

// What a look change does to the elements of one state child, in this order.
enum LookStep : uint32_t {
    kLookShow = 0x1,
    kLookHide = 0x2,
    kLookHideUnlessFading = 0x4,
    kLookInvalidate = 0x8,
    kLookFade = 0x10,       // to fadeValue in fadeMs
    kLookFadeAgain = 0x20,  // then to fadeAgainValue in fadeAgainMs
    kLookRestartSound = 0x40,
    kLookStopFlaggedSound = 0x80,
    kLookOpen = 0x100,  // process words: after every state's other steps
    kLookStart = 0x200,
};

struct StateLook {
    const char* state;
    uint32_t steps;
    const char* fadeValue;
    int32_t fadeMs;
    const char* fadeAgainValue;
    int32_t fadeAgainMs;
};

constexpr int32_t kLookFadeMs = 150;

// The point lies on an opaque pixel of the sprite's image at its stored position.
bool SpriteHit(const Sprite* sprite, int32_t x, int32_t y) {
    const Surface* image = sprite->image;
    if (!image || !image->rows) return false;
    const int32_t dx = x - sprite->x, dy = y - sprite->y;
    if (dx < 0 || dy < 0 || dx >= image->imageWidth || dy >= image->imageHeight) return false;
    if (dx >= image->bufferWidth || dy >= image->bufferHeight) return false;
    return (image->rows[dy][dx] >> 24) != 0;
}

// The button's hit shape: the images directly below its first child. False without that structure or while the
// game's window is not in front (the look then leaves and resets).
bool ButtonHit(const SceneNode* node, int32_t x, int32_t y) {
    const SceneNode* c1 = node->firstChild;
    const SceneNode* c2 = c1 ? c1->firstChild : nullptr;
    if (!c2 || !c2->sprite || !host::WindowHasFocus()) return false;
    for (const SceneNode* e = c2; e; e = e->next) {
        if (e->sprite && SpriteHit(e->sprite, x, y)) return true;
    }
    return false;
}

void SetCursorShape(int32_t id) {
    if (g_cursor.initialised) CursorRequestShape(id);
}

int RestartSound(SceneNode* node, MatchRequest*) {
    if (!node->sound) return 0;
    if (g_sceneLinks.soundStop) g_sceneLinks.soundStop(node->sound);
    return g_sceneLinks.soundPlay ? g_sceneLinks.soundPlay(node->sound) : 0;
}

int StopFlaggedSound(SceneNode* node, MatchRequest*) {
    if (!node->sound || !g_sceneLinks.soundCompulsorySuspendFlag || !g_sceneLinks.soundStop) return 0;
    if (!g_sceneLinks.soundCompulsorySuspendFlag(node->sound)) return 0;
    return g_sceneLinks.soundStop(node->sound);
}

int InvalidateRoutine(SceneNode* node, MatchRequest*) {
    InvalidateNode(node);
    return 1;
}

int OpenRoutine(SceneNode* node, MatchRequest*) { return ProcessOpen(node); }
int StartRoutine(SceneNode* node, MatchRequest*) { return ProcessStart(node); }

// One step on an element: it is addressed by its own name from itself on, so the request also reaches its children
// when it passes requests on to them.
void ApplyToElement(SceneNode* element, MatchRequest* request, RequestRoutine routine) {
    if (!RequestSetPattern(request, element->name)) return;
    request->routine = routine;
    ApplyToMatchingLevel(element, request);
}

void Fade(SceneNode* element, const char* value, int32_t ms) {
    MatchRequest r{};
    r.value = value;
    r.timeMs = ms;
    ApplyToElement(element, &r, StartFade);
}

void ShowToggle(SceneNode* element, int32_t show, void* waited) {
    MatchRequest r{};
    r.flag = show;
    r.waited = waited;
    ApplyToElement(element, &r, ApplyShowToggle);
}

void Simple(SceneNode* element, RequestRoutine routine) {
    MatchRequest r{};
    ApplyToElement(element, &r, routine);
}

void ElementSteps(SceneNode* element, const StateLook& look) {
    const uint32_t s = look.steps;
    if (s & kLookShow) ShowToggle(element, 1, nullptr);
    if (s & kLookHide) ShowToggle(element, 0, nullptr);
    if (s & kLookHideUnlessFading) ShowToggle(element, 0, reinterpret_cast<void*>(NodeStateIdle));
    if (s & kLookInvalidate) Simple(element, InvalidateRoutine);
    if (s & kLookFade) Fade(element, look.fadeValue, look.fadeMs);
    if (s & kLookFadeAgain) Fade(element, look.fadeAgainValue, look.fadeAgainMs);
    if (s & kLookRestartSound) Simple(element, RestartSound);
    if (s & kLookStopFlaggedSound) Simple(element, StopFlaggedSound);
}

// The process words of one state child's elements. They give the scene lock up, so after one did, the state child
// and the element are found again (by the button's path and the element's place) before the walk goes on.
void ElementProcesses(int32_t layerId, const char* buttonPath, const StateLook& look) {
    if (!(look.steps & (kLookOpen | kLookStart))) return;
    char statePath[kNodeNameSize];
    const int n = std::snprintf(statePath, sizeof statePath, "%s/%s", buttonPath, look.state);
    if (n <= 0 || n >= static_cast<int>(sizeof statePath)) return;
    SceneNode* state = FindNodeByPath(LayerFirstNode(layerId), statePath);
    SceneNode* element = state ? state->firstChild : nullptr;
    for (int index = 0; element; ++index) {
        const uint32_t unlocked = Scene().unlockedChanges;
        if (look.steps & kLookOpen) Simple(element, OpenRoutine);
        if (look.steps & kLookStart) Simple(element, StartRoutine);
        if (unlocked == Scene().unlockedChanges) {
            element = element->next;
            continue;
        }
        state = FindNodeByPath(LayerFirstNode(layerId), statePath);
        element = state ? state->firstChild : nullptr;
        for (int i = 0; element && i <= index; ++i) element = element->next;
    }
}

// Runs a look change on the button: the steps of each state child in the table's order, then their process words
// in the order usual, over, leave, click.
int RunLook(SceneNode* node, const StateLook (&looks)[4]) {
    for (const StateLook& look : looks) {
        if (SceneNode* state = ButtonFindStateChild(look.state, node)) {
            for (SceneNode* e = state->firstChild; e; e = e->next) ElementSteps(e, look);
        }
    }
    bool processes = false;
    for (const StateLook& look : looks) processes |= (look.steps & (kLookOpen | kLookStart)) != 0;
    if (!processes) return 1;
    char path[kNodeNameSize];
    if (!NodeFullPath(node, path, sizeof path)) return 1;
    const int32_t layerId = node->layerId;
    node = nullptr;  // the process words may free it
    for (const char* state : {kStateMouseUsual, kStateMouseOver, kStateMouseLeave, kStateMouseClick}) {
        for (const StateLook& look : looks) {
            if (std::strcmp(look.state, state) == 0) ElementProcesses(layerId, path, look);
        }
    }
    return 1;
}

// The nodes a choice loop asks for, by path, while nothing was created or deleted in the scene since they were
// looked up: every pass over a select asks each of its cases' buttons again, and a walk along a long row of siblings
// per case would cost more than the rest of the pass.
struct ButtonPathCache {
    int32_t layerId = -1;
    const SceneNode* layerFirst = nullptr;
    uint32_t generation = 0;
    std::unordered_map<std::string, SceneNode*> nodes;
};

ButtonPathCache& PathCache() {
    static ButtonPathCache cache;
    return cache;
}

bool NodeIsFirstOfDisplayedLayer(const SceneNode* first, DisplayList* list) {
    for (DisplayListEntry* e = DisplayListFirst(list); e; e = e->next) {
        if (e->node == first) return true;
    }
    return false;
}

}  // namespace

SceneNode* ButtonNodeByPath(int32_t layerId, const char* path) {
    SceneNode* first = LayerFirstNode(layerId);
    // Aliases and prefixes may name another node without a node being made or deleted.
    if (!path || std::strpbrk(path, "@*")) return FindNodeByPath(first, path);
    ButtonPathCache& cache = PathCache();
    if (cache.layerId != layerId || cache.layerFirst != first || cache.generation != Scene().listGeneration) {
        cache.nodes.clear();
        cache.layerId = layerId;
        cache.layerFirst = first;
        cache.generation = Scene().listGeneration;
    }
    auto [it, added] = cache.nodes.try_emplace(path, nullptr);
    if (added) it->second = FindNodeByPath(first, path);
    return it->second;
}

SceneNode* ButtonFindStateChild(const char* state, SceneNode* node) {
    if (!state || !node) return nullptr;
    for (SceneNode* c = node->firstChild; c; c = c->next) {
        if (std::strcmp(c->name, state) == 0) return c;
    }
    return nullptr;
}

int ButtonShowOver(SceneNode* node) {
    if (!ButtonFindStateChild(kStateMouseOver, node)) return 1;
    static const StateLook looks[4] = {
        {kStateMouseUsual, kLookFade | kLookStopFlaggedSound | kLookOpen, "0", kLookFadeMs, nullptr, 0},
        {kStateMouseOver, kLookShow | kLookFade | kLookFadeAgain | kLookRestartSound | kLookStart, "0", 0, "1000", 0},
        {kStateMouseLeave, kLookFade | kLookStopFlaggedSound | kLookOpen, "0", 0, nullptr, 0},
        {kStateMouseClick, kLookFade | kLookStopFlaggedSound | kLookOpen, "0", 0, nullptr, 0},
    };
    return RunLook(node, looks);
}

int ButtonShowLeave(SceneNode* node) {
    const int32_t usualMs = node->buttonState == kButtonPressed ? 0 : kLookFadeMs;
    const StateLook looks[4] = {
        {kStateMouseUsual, kLookFade, "1000", usualMs, nullptr, 0},
        {kStateMouseOver, kLookInvalidate | kLookFade | kLookStopFlaggedSound | kLookOpen, "0", kLookFadeMs, nullptr,
         0},
        {kStateMouseLeave, kLookShow | kLookFade | kLookFadeAgain | kLookRestartSound | kLookStart, "0", 0, "1000",
         kLookFadeMs},
        {kStateMouseClick, kLookFade | kLookStopFlaggedSound | kLookOpen, "0", kLookFadeMs, nullptr, 0},
    };
    return RunLook(node, looks);
}

int ButtonShowPressed(SceneNode* node) {
    if (!ButtonFindStateChild(kStateMouseClick, node)) return 1;
    static const StateLook looks[4] = {
        {kStateMouseUsual, kLookFade, "0", 0, nullptr, 0},
        {kStateMouseOver, kLookHide | kLookFade | kLookOpen, "0", 0, nullptr, 0},
        {kStateMouseLeave, kLookHide | kLookFade | kLookStopFlaggedSound | kLookOpen, "0", 0, nullptr, 0},
        {kStateMouseClick, kLookShow | kLookFade | kLookRestartSound | kLookStart, "1000", 0, nullptr, 0},
    };
    return RunLook(node, looks);
}

int ButtonShowClicked(SceneNode* node) {
    static const StateLook looks[4] = {
        {kStateMouseUsual, kLookFade, "1000", 0, nullptr, 0},
        {kStateMouseOver, kLookShow | kLookFade | kLookOpen, "0", 0, nullptr, 0},
        {kStateMouseLeave, kLookShow | kLookFade | kLookOpen, "0", 0, nullptr, 0},
        {kStateMouseClick, kLookOpen, nullptr, 0, nullptr, 0},
    };
    return RunLook(node, looks);
}

int ButtonResetLook(SceneNode* node) {
    static const StateLook looks[4] = {
        {kStateMouseOver, kLookHideUnlessFading | kLookOpen, nullptr, 0, nullptr, 0},
        {kStateMouseLeave, kLookHideUnlessFading | kLookOpen, nullptr, 0, nullptr, 0},
        {kStateMouseClick, kLookHideUnlessFading | kLookOpen, nullptr, 0, nullptr, 0},
        {kStateMouseUsual, 0, nullptr, 0, nullptr, 0},
    };
    return RunLook(node, looks);
}

int ApplyShowToggle(SceneNode* node, MatchRequest* request) {
    if (!node || !node->sprite) return 0;
    if (request->flag) {
        if (node->drawSlot == NodeStateHidden) {
            node->drawSlot = NodeDrawSprite;
            InvalidateNode(node);
        }
        return 1;
    }
    if (node->drawSlot == NodeStateErase) return 1;
    if (!request->waited || request->waited == reinterpret_cast<void*>(node->fadeSlot)) {
        // Marked while still drawn, so the next frame redraws what it covered.
        InvalidateNode(node);
        node->drawSlot = NodeStateHidden;
    }
    return 1;
}

int NodeHitTest(SceneNode* node) {
    if (!node || !node->sprite || !node->sprite->image) return 0;
    int32_t x = 0, y = 0;
    GetCursorPos800x600(&x, &y, kMainWindow);
    const Sprite* s = node->sprite;
    return x >= s->x && x < s->x + s->image->imageWidth && y >= s->y && y < s->y + s->image->imageHeight;
}

int ClearButtonActive(SceneNode* node, MatchRequest*) {
    if (!node) return 0;
    node->buttonActive = 0;
    return 1;
}

int ButtonUpdate(SceneNode* node, MatchRequest* request) {
    if (!node || !request) return 0;
    if (!node->buttonActive) {
        node->buttonActive = 1;
        if (SceneNode* c1 = node->firstChild) {
            c1->buttonActive = 1;
            if (c1->firstChild) c1->firstChild->buttonActive = 1;
        }
    }
    if (node->scrollbar) return ScrollbarDragInput(node, request->flag);

    SceneState& scene = Scene();
    if (!scene.focusedButton) scene.focusedButton = node;
    const bool hit = ButtonHit(node, request->x, request->y);
    const bool pressed = request->flag != 0;
    const int32_t state = node->buttonState;

    int (*look)(SceneNode*) = nullptr;
    int32_t next = state;
    int32_t cursor = 0;
    bool focus = false, unfocus = false;
    int result = 0;
    if (hit && pressed) {
        if (state == kButtonMouseOver) look = ButtonShowPressed, next = kButtonPressed;
    } else if (hit) {
        if (state == kButtonPressed) {
            look = ButtonShowClicked, next = kButtonClicked, cursor = kCursorArrow, focus = true, result = 1;
        } else if (state != kButtonMouseOver) {
            look = ButtonShowOver, next = kButtonMouseOver, cursor = kCursorHand, focus = true;
        }
    } else if (state == kButtonMouseLeft) {
        look = ButtonResetLook, next = 0;
        if (scene.focusedButton == node) cursor = kCursorArrow, unfocus = !pressed;
    } else if (state != 0) {
        look = ButtonShowLeave, next = kButtonMouseLeft;
        if (scene.focusedButton == node) cursor = kCursorArrow;
    }
    request->routine = ReturnZero;
    if (!look) return result;

    char path[kNodeNameSize];
    const bool havePath = NodeFullPath(node, path, sizeof path) != 0;
    const int32_t layerId = node->layerId;
    const uint32_t unlocked = scene.unlockedChanges;
    look(node);
    if (unlocked != scene.unlockedChanges) node = havePath ? FindNodeByPath(LayerFirstNode(layerId), path) : nullptr;
    if (cursor) SetCursorShape(cursor);
    if (!node) return result;
    node->buttonState = next;
    if (focus) scene.focusedButton = node;
    if (unfocus && scene.focusedButton == node) scene.focusedButton = nullptr;
    return result;
}

int ApplyFocusInput(SceneNode* node, MatchRequest* request) {
    if (!node || !node->buttonActive) return 0;
    int step = -1;  // the scrollbar step of the code, -1 none
    SceneNode* neighbour = nullptr;
    bool moves = false;
    switch (request->input) {
        case kInputUp:
        case kInputWheelForward: step = 0, neighbour = node->focusUp, moves = true; break;
        case kInputDown:
        case kInputWheelBackward: step = 1, neighbour = node->focusDown, moves = true; break;
        case kInputLeft: neighbour = node->focusLeft, moves = true; break;
        case kInputRight:
        case kInputTab: neighbour = node->focusRight, moves = true; break;
        case kInputPageUp: step = 2; break;
        case kInputPageDown: step = 3; break;
        case kInputHome: step = 4; break;  // the end of the track, as the keys have always done
        case kInputEnd: step = 5; break;
        default: return 1;
    }
    if (node->scrollbar && ScrollbarStepInput(node, -1) != -1) {
        // The scene lock is held: the render thread is between frames, as a step needs.
        if (step >= 0 && ScrollbarStepInput(node, step) > 0) request->routine = ReturnZero;
        return 1;
    }
    if (!moves) return 1;
    const SceneNode* grand = node->parent ? node->parent->parent : nullptr;
    if (!(grand && grand == Scene().focusedButton) && !NodeHitTest(node)) return 1;
    if (!neighbour || !neighbour->sprite || !neighbour->sprite->image) return 1;
    const Sprite* s = neighbour->sprite;
    SetCursorPos800x600(kMainWindow, s->x + s->image->imageWidth / 2, s->y + s->image->imageHeight / 2);
    request->routine = ReturnZero;
    return 1;
}

int SendFocusInput(int32_t code) {
    if (!IsRenderThreadRunning()) return 0;
    SceneLockScope lock(SceneLock);
    DisplayList* list = CurrentDisplayList();
    for (SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) {
        SceneNode* first = layer->root.firstChild;
        if (layer->layerId == -1 || !first || !NodeIsFirstOfDisplayedLayer(first, list)) continue;
        MatchRequest r{};
        RequestSetPattern(&r, "*");
        r.recurse = 1;
        r.input = code;
        r.routine = ApplyFocusInput;
        ApplyToMatching(first, &r);
        if (r.routine == ReturnZero) break;  // one node took the input
    }
    return 1;
}

}  // namespace hv
