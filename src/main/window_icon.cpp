#include "main/window_icon.h"

namespace wendle {
namespace {

// Drawn from icons/icon.svg by icons/make-icons.sh.
constexpr unsigned char kPixels[] = {
#include "main/window_icon_rgba.inc"
};
static_assert(sizeof kPixels == WINDOW_ICON_BYTES);

}  // namespace

std::span<const unsigned char, WINDOW_ICON_BYTES> window_icon_rgba() {
  return std::span<const unsigned char, WINDOW_ICON_BYTES>(kPixels);
}

}  // namespace wendle
