#pragma once
// The game screen: every picture, position, clip and dirty area of the engine stands in this fixed space of
// 800 x 600 pixels, whatever the window's size.

#include <cstdint>

namespace hv {

inline constexpr int32_t kScreenWidth = 800;
inline constexpr int32_t kScreenHeight = 600;

}  // namespace hv
