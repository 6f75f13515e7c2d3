// Movie nodes: a movie drawn into the node's sprite. The movie itself lives with the movie player, reached through the
// scene's link record; the node's movie slot pumps it on every frame.
#include "render/sprite.h"
#include "resources/surface.h"
#include "scene/node_kinds.h"
#include "scene/scene_links.h"
#include "scene/scene_node.h"

namespace hv {

namespace {

struct MovieNodeArgs {
    MovieObject* movie;
    Sprite* sprite;
    int32_t z;
    const char* x;
    const char* y;
};

int FillMovieNode(SceneNode* node, void* a) {
    const auto* in = static_cast<const MovieNodeArgs*>(a);
    if (!NodeParsePosition(in->x, in->y, node)) return 0;
    SetAttachmentOwner(in->movie, node);
    in->sprite->owner = node;
    if (in->sprite->image) in->sprite->image->owner = node;
    node->movie = in->movie;
    node->sprite = in->sprite;
    node->zOrder = in->z;
    NodePlaceSprite(node, in->sprite);
    if (g_sceneLinks.movieFrameUpdate) node->movieSlot = g_sceneLinks.movieFrameUpdate;
    node->enterSlot = NodeEnterDefault;
    node->requestSlot = MediaNodeRequest;
    NodeEnterDefault(node);
    return 1;
}

}  // namespace

int SceneCreateMovie(const char* statement, int32_t layerId, const char* scope, const char* path, MovieObject* movie,
                     Sprite* sprite, int32_t z, const char* x, const char* y) {
    MovieNodeArgs args{movie, sprite, z, x, y};
    if (movie && sprite && SceneCreateNode(statement, layerId, scope, path, FillMovieNode, &args, true)) return 1;
    if (sprite && sprite->destroy) sprite->destroy(&sprite);
    if (movie && g_sceneLinks.movieObjRelease) g_sceneLinks.movieObjRelease(&movie);
    return 0;
}

}  // namespace hv
