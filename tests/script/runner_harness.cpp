#include "runner_harness.h"

#include <unistd.h>
#include <cstdio>

#include <filesystem>
#include <fstream>

#include "app/wiring.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/input.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"
#include "script/script_thread.h"
#include "script/variables.h"
#include "support/headless_engine.h"

namespace hv::test {

namespace {
int g_fixtureCount = 0;
bool g_renderThreadStarted = false;

// The render thread ends before the program does: the host's records go with the program's statics.
class RenderThreadStop : public ::testing::Environment {
  public:
    void TearDown() override {
        if (!g_renderThreadStarted) return;
        DrawSync(0);
        StopRenderThread();
        InputEventsTerm();  // and the cursor watcher that lives with the input events
    }
};
const auto* const g_renderThreadStop = ::testing::AddGlobalTestEnvironment(new RenderThreadStop);
}  // namespace

void EnsureScriptEngine() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    ASSERT_TRUE(hv::test::StartHeadlessEngine());
    g_engine.savingEnabled = 0;  // no read-marks or variables files of the user's
    SetRunState(kRunStateRunning);
    // Wired as in the program: the render thread runs while scripts do; it parks on its gate until a wait opens it.
    // A restart stops and starts it through the scene's steps.
    WireSubsystems();
    ASSERT_EQ(StartRenderThread(), 1);
    g_renderThreadStarted = true;
}

void WriteFixture(const std::map<std::string, std::string>& files) {
    EnsureScriptEngine();
    std::string dir = std::string(HALVORN_BINARY_DIR) + "/script-fixtures/" + std::to_string(::getpid()) + "-" +
                      std::to_string(++g_fixtureCount);
    std::filesystem::create_directories(dir);
    for (const auto& [name, text] : files) {
        std::filesystem::path path = std::filesystem::path(dir) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // The fixture folder is the game folder, as the program's working folder is: script paths resolve below it.
    ASSERT_TRUE(host::ChangeDirectory(dir.c_str()));
    host::ClearPathCache();
    g_engine.savingEnabled = 0;  // other tests of the program may have reset the engine record
    ASSERT_EQ(SetDataPathPrefix(""), 1);
    VarsClearLocals();
    VarsClearGlobals();
}

namespace {
uint32_t g_startMs = 0;
int g_started = 0;
}  // namespace

int StartMain(const std::map<std::string, std::string>& files) {
    WriteFixture(files);
    std::snprintf(g_settings.startScript, sizeof g_settings.startScript, "%s", "main.txt");
    testing::internal::CaptureStderr();
    g_startMs = host::NowMs();
    g_started = StartMainScript();
    return g_started;
}

ScriptResult FinishMain(bool stop) {
    ScriptResult result;
    result.started = g_started;
    if (g_started) {
        if (stop) StopScriptThreads();
        host::Thread* thread = GetScriptSystem().game.thread;
        if (thread) {
            EXPECT_TRUE(host::ThreadJoin(thread, 600000));
        }
        result.elapsedMs = host::NowMs() - g_startMs;
    }
    StopScriptThreads();
    std::string err = testing::internal::GetCapturedStderr();
    // Keep only the debug boxes: other lines (reports of other modules) do not belong to the script's output.
    size_t pos = 0;
    while (pos < err.size()) {
        size_t end = err.find('\n', pos);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(pos, end - pos);
        if (line.rfind("Debug Information: ", 0) == 0) result.messages += line.substr(19) + "\n";
        pos = end + 1;
    }
    return result;
}

ScriptResult RunMain(const std::map<std::string, std::string>& files) {
    StartMain(files);
    return FinishMain();
}

double Number(const char* name) {
    VariableSlot* slot = VarFind(name);
    return slot ? slot->number : -12345;
}

std::string Text(const char* name) {
    VariableSlot* slot = VarFind(name);
    return slot ? std::string(slot->text) : std::string("<missing>");
}

namespace {
void ListNodes(const SceneNode* node, const std::string& parentPath, std::vector<std::string>* out) {
    for (; node; node = node->next) {
        std::string path = parentPath.empty() ? std::string(node->name) : parentPath + "/" + node->name;
        out->push_back(path + " by " + node->scope + " " + node->statement);
        ListNodes(node->firstChild, path, out);
    }
}
}  // namespace

size_t LayerCount() {
    ScopedLock lock(SceneLock);
    size_t n = 0;
    for (const SceneLayer* layer = &Scene().firstLayer; layer; layer = layer->next) n += layer->layerId != -1;
    return n;
}

std::vector<std::string> GameLayerNodes() {
    std::vector<std::string> nodes;
    ScopedLock lock(SceneLock);
    const ScriptContext& game = GetScriptSystem().game;
    if (game.inUse && game.layerId != -1) ListNodes(LayerFirstNode(game.layerId), "", &nodes);
    return nodes;
}

}  // namespace hv::test
