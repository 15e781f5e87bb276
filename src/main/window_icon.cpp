#include "main/window_icon.h"

namespace wendle {
namespace {

// Drawn from icons/icon.svg by icons/make-icons.sh.
constexpr unsigned char kPixels[] = {
#include "main/window_icon_rgba.inc"
};
static_assert(sizeof kPixels == kWindowIconBytes);

}  // namespace

std::span<const unsigned char, kWindowIconBytes> window_icon_rgba() {
  return std::span<const unsigned char, kWindowIconBytes>(kPixels);
}

}  // namespace wendle
