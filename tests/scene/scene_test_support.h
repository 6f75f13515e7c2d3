// Shared pieces of the scene tests: the headless host on the virtual clock with the engine's tables, events and
// display, a fresh scene per test, and small scene builders.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "scene/display_list.h"
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/render_thread.h"
#include "scene/scene_node.h"

namespace hv::test {

// Every test starts from an empty scene with one layer (id 1), the game's run state and an empty dirty rectangle.
class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// A colour plane node (an opaque one-colour sprite) at (x, y) of w x h; the node or null.
hv::SceneNode* MakePlane(const char* path, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb, int z = 0,
                         int alpha = 255, int32_t layer = 1);
// Names of the nodes of the current display list in list order, joined by spaces.
std::string ListOrder();
// The pixel of the last presented frame at (x, y), as 0xAARRGGBB.
uint32_t PresentedPixel(int x, int y);

}  // namespace hv::test
