// Shared pieces of the command tests: the dispatcher wired into the runner, script fixtures run headless on the
// virtual clock, small images written by the tests, and the pixels of the last presented frame.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner_harness.h"

namespace hv::test {

// A chapter "main" with `body`, followed by `more` (further blocks).
std::string Chapter(const std::string& body, const std::string& more = "");
// Runs the chapter to its end with the extra files beside it.
ScriptResult RunChapter(const std::string& body, const std::string& more = "",
                        std::map<std::string, std::string> files = {});
// A 24-bit bottom-up BMP of w x h whose pixel (x, y) is pixel(x, y) as 0xRRGGBB.
std::string Bmp(int w, int h, uint32_t (*pixel)(int x, int y));
// The pixel of the last presented frame at (x, y) as 0xAARRGGBB, 0xDEADBEEF when there is none.
uint32_t PresentedPixel(int x, int y);
// The nodes of the game's layer, as hv::test::GameLayerNodes gives them.
std::vector<std::string> Nodes();

}  // namespace hv::test
