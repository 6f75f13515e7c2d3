// Applying one request routine to every node whose path matches a pattern, and the request routines of the scene
// graph itself.
#include "scene/match_request.h"

#include <cstring>

#include "render/sprite.h"
#include "scene/display_list.h"
#include "scene/render_thread.h"
#include "scene/scene_internal.h"
#include "scene/scene_links.h"

namespace hv {

int RequestSetPattern(MatchRequest* request, const char* pattern) {
    if (!request || !pattern) return 0;
    return CopyBounded(request->pattern, sizeof request->pattern, pattern);
}

namespace {

// Saves the request's pattern and puts another in its place for the life of the scope.
class PatternSwap {
  public:
    PatternSwap(MatchRequest* request, const char* replacement) : request_(request) {
        std::memcpy(saved_, request->pattern, sizeof saved_);
        // The replacement is a tail of the saved pattern or "*", so it always fits.
        std::memmove(request->pattern, replacement, std::strlen(replacement) + 1);
    }
    ~PatternSwap() { std::memcpy(request_->pattern, saved_, sizeof saved_); }
    PatternSwap(const PatternSwap&) = delete;
    PatternSwap& operator=(const PatternSwap&) = delete;

  private:
    MatchRequest* request_;
    char saved_[kPatternSize];
};

// A node's alias against an alias pattern part of n bytes: a prefix with a "*", else the whole alias. A node without
// an alias is never named by one.
bool AliasMatches(const SceneNode* node, const char* part, size_t n, bool star) {
    if (!node->alias[0] || !StartsWith(node->alias, part, n)) return false;
    return star || node->alias[n] == 0;
}

// Children of a match get the routine with the pattern "*".
int ApplyToChildren(SceneNode* node, MatchRequest* request) {
    PatternSwap swap(request, "*");
    return ApplyToMatchingLevel(node->firstChild, request);
}

}  // namespace

int ApplyToMatching(SceneNode* first, MatchRequest* request) {
    if (!request) return 0;
    if (!first && request->pattern[0] != '@') return 0;
    const char* slash = std::strchr(request->pattern, '/');
    if (!slash) return ApplyToMatchingLevel(first, request);

    char head[kPatternSize];
    std::memcpy(head, request->pattern, sizeof head);
    size_t slashAt = static_cast<size_t>(slash - request->pattern);
    size_t n = std::strcspn(head, "*/");
    bool starInHead = n < slashAt;
    int result = 1;
    PatternSwap swap(request, slash + 1);

    if (head[0] == '@') {
        size_t aliasLength = n > 0 ? n - 1 : 0;
        DisplayList* list = CurrentDisplayList();
        DisplayListEntry* e = DisplayListFirst(list);
        while (e) {
            SceneNode* node = e->node;
            if (!AliasMatches(node, head + 1, aliasLength, starInHead)) {
                e = e->next;
                continue;
            }
            uint32_t generation = Scene().listGeneration;
            uint32_t unlocked = Scene().unlockedChanges;
            if (!ApplyToMatching(node->firstChild, request)) result = 0;
            // A deletion may have freed entries of the list: start again from the first (every restart follows a removal,
            // so the walk ends).
            if (request->routine == ApplyDelete && generation != Scene().listGeneration) {
                e = DisplayListFirst(list);
                continue;
            }
            if (unlocked != Scene().unlockedChanges) return result;
            e = e->next;
        }
        return result;
    }

    for (SceneNode* node = first; node; node = node->next) {
        if (EngineQuitting()) break;
        if (StartsWith(node->name, head, n)) {
            uint32_t unlocked = Scene().unlockedChanges;
            if (!ApplyToMatching(node->firstChild, request)) result = 0;
            // The node itself may be gone: the caller starts again if it must.
            if (unlocked != Scene().unlockedChanges) return result;
        }
    }
    return result;
}

int ApplyToMatchingLevel(SceneNode* first, MatchRequest* request) {
    if (!request) return 0;
    int result = 0;
    const char* pattern = request->pattern;
    if (pattern[0] == '@') {
        const char* part = pattern + 1;
        const char* star = std::strchr(part, '*');
        size_t n = star ? static_cast<size_t>(star - part) : std::strlen(part);
        DisplayList* list = CurrentDisplayList();
        DisplayListEntry* e = DisplayListFirst(list);
        while (e) {
            SceneNode* node = e->node;
            if (!AliasMatches(node, part, n, star != nullptr)) {
                e = e->next;
                continue;
            }
            if (request->routine == ApplyDelete) {
                uint32_t generation = Scene().listGeneration;
                if (request->routine(node, request)) result = 1;
                if (generation != Scene().listGeneration) {
                    e = DisplayListFirst(list);
                    continue;
                }
                e = e->next;
                continue;
            }
            uint32_t unlocked = Scene().unlockedChanges;
            if (request->routine(node, request)) result = 1;
            // An alias names one node, never its children: setting or clearing one leaves theirs alone.
            if (node->firstChild && node->inherit && request->routine != ButtonUpdate &&
                request->routine != ApplyAlias) {
                if (ApplyToChildren(node, request)) result = 1;
            }
            if (unlocked != Scene().unlockedChanges) return result;
            e = e->next;
        }
        return result;
    }

    const char* star = std::strchr(pattern, '*');
    size_t n = star ? static_cast<size_t>(star - pattern) : std::strlen(pattern);
    uint32_t code = star ? 0 : NodeNameCode(pattern);
    SceneNode* node = first;
    while (node) {
        if (request->routine == ReturnZero) break;
        bool match = StartsWith(node->name, pattern, n) && (!code || node->nameCode == code);
        if (!match) {
            node = node->next;
            continue;
        }
        // Whatever gave the scene lock up may have freed the saved link or the node itself: the walk stops there and
        // a deletion starts again from the layer.
        uint32_t unlocked = Scene().unlockedChanges;
        if (request->routine == ApplyDelete) {
            SceneNode* next = node->next;
            result = request->routine(node, request);
            if (unlocked != Scene().unlockedChanges) return result;
            node = next;
            continue;
        }
        if (request->routine == ButtonUpdate) {
            if (request->routine(node, request)) result = 1;
            if (unlocked != Scene().unlockedChanges) return result;
            node = node->next;
            continue;
        }
        RequestRoutine routine = request->routine;
        if (routine(node, request)) result = 1;
        if (node->firstChild && (node->inherit || request->recurse) && routine != ApplyAlias) {
            if (ApplyToChildren(node, request)) result = 1;
        }
        if (unlocked != Scene().unlockedChanges) return result;
        node = node->next;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------------------
// Request routines

int ReturnZero(SceneNode*, MatchRequest*) { return 0; }

int ApplyDelete(SceneNode* node, MatchRequest* request) { return DeleteNode(request->layerId, node); }

int ApplyAlias(SceneNode* node, MatchRequest* request) {
    std::memset(node->alias, 0, sizeof node->alias);
    CopyBounded(node->alias, sizeof node->alias, request->alias);
    return 1;
}

// Each of the three below marks the node's area dirty while it is still drawn as before, so the next frame redraws
// what it covered.
int ApplyHide(SceneNode* node, MatchRequest*) {
    InvalidateNode(node);
    node->hidden = 1;
    node->drawSlot = NodeStateHidden;
    return 1;
}

int NodeErase(SceneNode* node) {
    InvalidateNode(node);
    node->drawSlot = NodeStateErase;
    if (node->textWindow) {
        if (node->textSlot != NodeStateIdle && node->textSlot != NodeStateTextDone) node->textSlot = NodeStateErase;
    } else {
        node->textSlot = NodeStateIdle;
    }
    return 1;
}

int ApplyDisable(SceneNode* node, MatchRequest*) {
    InvalidateNode(node);
    if (node->textWindow && g_sceneLinks.nodeTextUpdate && node->textSlot == g_sceneLinks.nodeTextUpdate) {
        NodeErase(node);
    } else if (!node->customDrawSlot && node->sprite) {
        node->sprite->opacity = 0;
    }
    InvalidateNode(node);
    return 1;
}

int ApplyInheritFlag(SceneNode* node, MatchRequest* request) {
    node->inherit = request->flag;
    return 1;
}

int ApplyChoiceFlag(SceneNode* node, MatchRequest* request) {
    node->choice = request->flag;
    return 1;
}

int ApplyRequestKeyword(SceneNode* node, MatchRequest* request) {
    if (node->requestSlot) node->requestSlot(node, request->keyword);
    return 1;
}

int32_t ShadeWordCode(const char* word) {
    if (!word) return 0;
    int32_t code = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p; ++p) {
        code += *p < 0x5A ? *p : *p - 32;
    }
    return code;
}

}  // namespace hv
