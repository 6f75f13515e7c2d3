#include "commands_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "commands/dispatcher.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "scene/match_request.h"
#include "scene/scene_node.h"
#include "script/runner.h"
#include "script/script_links.h"

// ---------------------------------------------------------------------------------------------------------------------
// TEST STAND-IN: the position words are built apart from the scene core. This one takes plain numbers only, as
// offsets from where the node already is, and notes the parent's position as the real parser does.
namespace hv {
int NodeParsePosition(const char* x, const char* y, SceneNode* node) {
    if (!x || !y) return 0;
    if (std::string(x) == "fail") return 0;
    node->posX += std::atoi(x);
    node->posY += std::atoi(y);
    const SceneNode* parent = node->parent;
    bool inherit = parent && parent->inherit;
    node->parentOffsetX = inherit ? parent->posX : 0;
    node->parentOffsetY = inherit ? parent->posY : 0;
    return 1;
}

// The held image of a Load node below the creator path, as the scene queries find it within one layer.
Surface* FindNodeImage(const char* name, const char* creatorPath, int32_t layerId) {
    if (!name || !name[0]) return nullptr;
    std::string path = creatorPath && creatorPath[0] ? std::string(creatorPath) + "/" + name : std::string(name);
    ScopedLock lock(SceneLock);
    SceneNode* node = FindNodeByPath(LayerFirstNode(layerId), path.c_str());
    return node ? node->image : nullptr;
}

// The animation starters and the sprite request words record what reached them, one line per node, so that the
// tests see the arguments the commands handed to the scene operations.
namespace {
std::mutex g_requestsMutex;
std::vector<std::string> g_requests;
std::string Text(const char* t) { return t ? t : "-"; }
int Record(SceneNode* node, const std::string& what) {
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    g_requests.push_back(std::string(node->name) + " " + what);
    return 1;
}
}  // namespace
int StartMove(SceneNode* n, MatchRequest* r) {
    return Record(n, "move " + std::to_string(r->timeMs) + " " + Text(r->xText) + " " + Text(r->yText) + " " +
                         Text(r->zText) + " " + Text(r->tempo));
}
int StartBezierMove(SceneNode* n, MatchRequest* r) {
    return Record(n, "bezier " + std::to_string(r->timeMs) + " [" + Text(r->pointList) + "] " + Text(r->tempo));
}
int StartFade(SceneNode* n, MatchRequest* r) {
    return Record(n, "fade " + std::to_string(r->timeMs) + " " + Text(r->value) + " " + Text(r->tempo));
}
int StartZoom(SceneNode* n, MatchRequest* r) {
    return Record(n, "zoom " + std::to_string(r->timeMs) + " " + Text(r->xText) + " " + Text(r->yText));
}
int StartRotate(SceneNode* n, MatchRequest* r) {
    return Record(
        n, "rotate " + std::to_string(r->timeMs) + " " + Text(r->xText) + " " + Text(r->yText) + " " + Text(r->zText));
}
int StartShake(SceneNode* n, MatchRequest* r) {
    char words[64];
    std::snprintf(words, sizeof words, "%08x %08x", static_cast<uint32_t>(r->word1), static_cast<uint32_t>(r->word2));
    return Record(n, "shake " + std::to_string(r->timeMs) + " " + words);
}
int SpriteNodeRequest(SceneNode* n, const char* keyword) { return Record(n, "request " + Text(keyword)); }
}  // namespace hv
// END OF TEST STAND-IN
// ---------------------------------------------------------------------------------------------------------------------

namespace hv::test {

namespace {
// The runner reaches the commands through the slot the program's wiring fills.
class DispatchEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { hv::g_scriptLinks.commandDispatch = hv::ScriptCommandDispatch; }
};
const auto* const g_dispatch = ::testing::AddGlobalTestEnvironment(new DispatchEnvironment);
}  // namespace

std::string Chapter(const std::string& body, const std::string& more) {
    return "\nchapter main {\n" + body + "\n}\n" + more;
}

ScriptResult RunChapter(const std::string& body, const std::string& more, std::map<std::string, std::string> files) {
    files["main.txt"] = Chapter(body, more);
    return hv::test::RunMain(files);
}

std::string Bmp(int w, int h, uint32_t (*pixel)(int x, int y)) {
    const int rowBytes = (w * 3 + 3) & ~3;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * h);
    std::string out(54 + dataSize, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<char>(v);
        out[at + 1] = static_cast<char>(v >> 8);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    for (int y = 0; y < h; ++y) {
        size_t row = 54 + static_cast<size_t>(h - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            uint32_t rgb = pixel(x, y);
            out[row + x * 3] = static_cast<char>(rgb);
            out[row + x * 3 + 1] = static_cast<char>(rgb >> 8);
            out[row + x * 3 + 2] = static_cast<char>(rgb >> 16);
        }
    }
    return out;
}

uint32_t PresentedPixel(int x, int y) {
    host::PresentPendingFrame();
    std::basic_string<uint32_t> pixels;
    int w = 0, h = 0;
    if (!host::LastPresentedFrame(&pixels, &w, &h) || x >= w || y >= h) return 0xDEADBEEF;
    return pixels[static_cast<size_t>(y) * w + x];
}

std::vector<std::string> Nodes() { return hv::test::GameLayerNodes(); }

std::vector<std::string> TakeRequests() {
    std::lock_guard<std::mutex> lock(hv::g_requestsMutex);
    std::vector<std::string> out;
    out.swap(hv::g_requests);
    return out;
}

}  // namespace hv::test
