// TEST STAND-INS for the scene graph and the window code, which do not link on their own yet: layers as a set of
// ids, and a log of the nodes that scripts create and delete, so that tests can assert the call statements' nodes.
// Remove this file (and the LIBS list of CMakeLists.txt) once the whole engine links.

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"
#include "test_runner_harness.h"

namespace hv {

namespace {
std::mutex g_mutex;
std::set<int32_t> g_layers;
SceneState* g_scene = nullptr;
}  // namespace

namespace test {
std::vector<std::string> g_sceneLog;
std::set<std::string> g_decidedButtons;
void SetDecidedButtons(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_decidedButtons = std::set<std::string>(names.begin(), names.end());
}
std::vector<std::string> SceneLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_sceneLog;
}
void ClearSceneLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sceneLog.clear();
}
size_t LayerCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_layers.size();
}
}  // namespace test

int AddLayer(int32_t layerId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (layerId == -1) return 0;
    g_layers.insert(layerId);
    return 1;
}
int RemoveLayer(int32_t layerId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_layers.erase(layerId) ? 1 : 0;
}
SceneLayer* FindLayer(int32_t layerId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    static SceneLayer layer;
    return g_layers.count(layerId) ? &layer : nullptr;
}
int SceneCreateName(const char* statement, int32_t, const char* scope, const char* path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    test::g_sceneLog.push_back(std::string("create ") + path + " by " + scope + " " + statement);
    return 1;
}
int SceneDelete(const char* pattern, int32_t) {
    std::lock_guard<std::mutex> lock(g_mutex);
    test::g_sceneLog.push_back(std::string("delete ") + pattern);
    return 1;
}
int SceneClearButtonStates() { return 1; }
int SceneButtonInput(int32_t, const char* path, ScriptBlock*, int32_t) {
    std::lock_guard<std::mutex> lock(g_mutex);
    test::g_sceneLog.push_back(std::string("button ") + path);
    return test::g_decidedButtons.count(path) ? 1 : 0;
}
SceneState& Scene() {
    if (!g_scene) {
        g_scene = static_cast<SceneState*>(operator new(sizeof(SceneState)));
        std::memset(static_cast<void*>(g_scene), 0, sizeof(SceneState));
    }
    return *g_scene;
}
int IsRenderThreadRunning() { return 0; }
int DrawSync(int) { return 1; }
void SetActionsRunning(int) {}
void ResetActionClocks() {}

host::Event* GetInputEvent(int32_t) { return nullptr; }
void MouseScreenPosition(int* x, int* y) { *x = *y = 0; }
int SetWindowMode(int) { return 1; }
void DirtyRectAdd(int32_t, int32_t, int32_t, int32_t) {}

}  // namespace hv
