/*
 * Turns script fragments into complete runs and reads back what they left behind. A body is
 * wrapped in a chapter named main, stored as main.txt beside any extra files, and passed to the
 * runner harness; tests then look at pixels of the presented frame or at the nodes of the game's
 * layer. Images for those runs are built in memory and go into the same file map. Linking this
 * code in also registers a global test environment that connects the runner to the command
 * dispatcher before the first test.
 */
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

namespace hv::test {

namespace {
// The runner reaches the commands through the slot the program's wiring fills.
class DispatchEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { hv::g_scriptLinks.commandDispatch = hv::ScriptCommandDispatch; }
};
// Registration happens during static initialisation, ahead of the test run. GoogleTest owns the
// environment and deletes it, so nothing here may; the variable exists just to make the call
// happen.
const auto* const g_dispatch = ::testing::AddGlobalTestEnvironment(new DispatchEnvironment);
}  // namespace

std::string Chapter(const std::string& body, const std::string& more) {
    return "\nchapter main {\n" + body + "\n}\n" + more;
}

ScriptResult RunChapter(const std::string& body, const std::string& more, std::map<std::string, std::string> files) {
    // Replaces any main.txt the caller supplied; the map is a copy, so the caller's own stays as
    // it was.
    files["main.txt"] = Chapter(body, more);
    return hv::test::RunMain(files);
}

std::string Bmp(int w, int h, uint32_t (*pixel)(int x, int y)) {
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12, a
    // width of 4 takes exactly 12. The padding stays zero from the string's fill.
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
        // Rows are stored from the bottom up. With h = 4 and 12 bytes a row, y = 0 goes to offset
        // 54 + 36 = 90 and y = 3 to 54.
        size_t row = 54 + static_cast<size_t>(h - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            uint32_t rgb = pixel(x, y);
            // The file wants blue, green, red, which is 0xRRGGBB taken from its low byte upwards.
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

}  // namespace hv::test
