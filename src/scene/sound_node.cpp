// Sound nodes: the setters that reach a sound node's channel (its request words stand with the other kinds' words).
// The channel itself lives with the sound device, reached through the scene's link record.
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"

namespace hv {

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

// A sound moves to the time when it lies within the sound; beyond it the sound stays where it was. Otherwise a movie
// moves to the time when it lies within the movie.
int ApplyStream(SceneNode* node, MatchRequest* r) {
    if (!node->sound && !node->movie) return 0;
    if (node->sound && g_sceneLinks.soundSeekMs && g_sceneLinks.soundSeekMs(node->sound, r->timeMs)) return 1;
    if (node->movie && g_sceneLinks.movieSeekMs) g_sceneLinks.movieSeekMs(node->movie, r->timeMs);
    return 1;
}

}  // namespace hv
