// Routines of the scene graph that are not built yet, each with a body that does nothing: a request routine handles
// no node (0), a step or reset changes nothing (0), a query finds nothing. The code that builds one of them removes
// its body here, so a routine that is missing or defined twice fails the link.
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"

namespace hv {

// waits and scene queries

}  // namespace hv
