#pragma once
// Draws SVG text into a pixel buffer (librsvg + cairo on Linux).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/os/result.h"

namespace wendle::svg {

// Straight (not premultiplied) RGBA bytes, rows from top to bottom.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Renders the drawing onto a transparent square canvas of size_px x size_px, scaled by
// size_px divided by the drawing's width (its viewBox width when it has no width of its own);
// the height is not consulted and nothing is translated. Fails when the text does not parse,
// the drawing has no width, or the canvas cannot be made.
Result<Picture> render_square(std::string_view svg_text, std::uint32_t size_px);

// Premultiplied RGBA bytes to straight ones: a pixel with alpha 255 is copied; otherwise every
// colour becomes value / (alpha / 255) + 0.5, truncated and capped at 255 (0 stays 0).
std::vector<std::uint8_t> unpremultiply(std::span<const std::uint8_t> premultiplied_rgba);

}  // namespace wendle::svg
