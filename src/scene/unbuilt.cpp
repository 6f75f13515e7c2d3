// Routines of the scene graph that are not built yet, each with a body that does nothing: a request routine handles
// no node (0), a step or reset changes nothing (0), a query finds nothing. The code that builds one of them removes
// its body here, so a routine that is missing or defined twice fails the link.
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"

namespace hv {

<<<<<<< HEAD
// animators, the rule-image transition and the afterimage trail
int NodeDrawTrail(SceneNode*) { return 0; }
int ApplyTrail(SceneNode*, MatchRequest*) { return 0; }
=======
// setters
int ApplyChip(SceneNode*, MatchRequest*) { return 0; }
int ApplyVertex(SceneNode*, MatchRequest*) { return 0; }
int ApplyShade(SceneNode*, MatchRequest*) { return 0; }
int ApplyTone(SceneNode*, MatchRequest*) { return 0; }
int ApplyComposite(SceneNode*, MatchRequest*) { return 0; }
int ApplyImage(SceneNode*, MatchRequest*) { return 0; }
>>>>>>> main

// waits and scene queries

}  // namespace hv
