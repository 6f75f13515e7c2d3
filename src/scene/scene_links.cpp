#include "scene/scene_links.h"

namespace hv {

SceneLinks g_sceneLinks{};

}  // namespace hv
