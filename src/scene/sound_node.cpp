// Sound nodes: the node that owns a sound channel, its request words and the setters that reach its channel. The
// channel itself lives with the sound device, reached through the scene's link record.
#include <cstring>

#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"

namespace hv {

namespace {

struct SoundWord {
    const char* word;
    int (*SceneLinks::*routine)(SoundChannel*);
};

}  // namespace

int MediaNodeRequest(SceneNode* node, const char* keyword) {
    if (!node || !keyword) return 0;
    const SoundWord words[] = {{"Play", &SceneLinks::soundPlay},
                               {"Pause", &SceneLinks::soundPause},
                               {"Resume", &SceneLinks::soundResume},
                               {"Stop", &SceneLinks::soundStop}};
    for (const SoundWord& w : words) {
        if (std::strcmp(keyword, w.word) != 0) continue;
        // A movie node's words belong to the movie player, which is not in the tree yet: nothing to act on.
        if (!node->sound || !(g_sceneLinks.*w.routine)) return 0;
        return (g_sceneLinks.*w.routine)(node->sound);
    }
    const bool compulsory = std::strcmp(keyword, "CompulsorySuspend") == 0;
    if (compulsory || std::strcmp(keyword, "EntrustSuspend") == 0) {
        if (!node->sound || !g_sceneLinks.soundSetCompulsorySuspend) return 0;
        return g_sceneLinks.soundSetCompulsorySuspend(node->sound, compulsory ? 1 : 0);
    }
    return SpriteNodeRequest(node, keyword);
}

int ApplySoundVolume(SceneNode* node, MatchRequest* r) {
    if (!node->sound || !g_sceneLinks.soundSetVolume) return 0;
    g_sceneLinks.soundSetVolume(r->value, node->sound, r->timeMs, r->tempo);
    return 1;
}

int ApplySoundPan(SceneNode* node, MatchRequest* r) {
    if (!node->sound || !g_sceneLinks.soundSetPan) return 0;
    g_sceneLinks.soundSetPan(r->value, node->sound, r->timeMs, r->tempo);
    return 1;
}

int ApplySoundFrequency(SceneNode* node, MatchRequest* r) {
    if (!node->sound || !g_sceneLinks.soundSetFrequency) return 0;
    g_sceneLinks.soundSetFrequency(r->value, node->sound, r->timeMs, r->tempo);
    return 1;
}

int ApplySoundLoop(SceneNode* node, MatchRequest* r) {
    if (!node->sound || !g_sceneLinks.soundParseLoopCount) return 0;
    g_sceneLinks.soundParseLoopCount(r->loopWord, node->sound);
    return 1;
}

// A sound moves to the time when it lies within the sound; beyond it the sound stays where it was. The movie half
// belongs to the movie player.
int ApplyStream(SceneNode* node, MatchRequest* r) {
    if (!node->sound && !node->movie) return 0;
    if (node->sound && g_sceneLinks.soundSeekMs && g_sceneLinks.soundSeekMs(node->sound, r->timeMs)) return 1;
    return 1;
}

}  // namespace hv
