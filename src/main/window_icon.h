#pragma once
// The default window icon: the page's logo as raw pixels, so nothing is decoded at run time.
#include <cstddef>
#include <cstdint>
#include <span>

namespace wendle {

inline constexpr std::uint32_t kWindowIconPx = 32;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconPx} * kWindowIconPx * 4;

// 32 x 32 straight (not premultiplied) RGBA bytes, rows from the top.
std::span<const unsigned char, kWindowIconBytes> window_icon_rgba();

}  // namespace wendle
