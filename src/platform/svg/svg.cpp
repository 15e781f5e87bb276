#include "platform/svg/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace wendle::svg {
namespace {

struct HandleUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

struct Size {
  double width = 0, height = 0;
};

// The drawing's size in pixels: its own width and height when it has them in absolute units,
// else its viewBox.
std::optional<Size> drawing_size(RsvgHandle* handle) {
  Size size;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &size.width, &size.height)) return size;
  gboolean has_viewbox = FALSE;
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox,
                                       &viewbox);
  if (!has_viewbox) return std::nullopt;
  return Size{viewbox.width, viewbox.height};
}

}  // namespace

Result<Picture> render_square(std::string_view svg_text, std::uint32_t size_px) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, HandleUnref> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg_text.data()), svg_text.size(), &error));
  if (!handle) {
    std::string message = error ? error->message : "cannot parse the drawing";
    if (error) g_error_free(error);
    return fail("svg: " + message);
  }
  std::optional<Size> size = drawing_size(handle.get());
  if (!size || !(size->width > 0)) return fail("svg: the drawing has no width");

  const int px = static_cast<int>(size_px);
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return fail("svg: cannot make the canvas");
  {
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    const float scale = static_cast<float>(size_px) / static_cast<float>(size->width);
    cairo_scale(cr.get(), scale, scale);
    const RsvgRectangle viewport{0, 0, size->width, size->height};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
      std::string message = error ? error->message : "cannot render the drawing";
      if (error) g_error_free(error);
      return fail("svg: " + message);
    }
  }
  cairo_surface_flush(surface.get());

  // Cairo's ARGB32 is a native-endian 32-bit word per pixel, premultiplied.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint8_t> premultiplied(static_cast<std::size_t>(px) * px * 4);
  std::size_t out = 0;
  for (int y = 0; y < px; ++y) {
    for (int x = 0; x < px; ++x) {
      std::uint32_t p;
      std::memcpy(&p, data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4,
                  sizeof p);
      premultiplied[out++] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
      premultiplied[out++] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
      premultiplied[out++] = static_cast<std::uint8_t>(p & 0xFF);
      premultiplied[out++] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  return Picture{size_px, size_px, unpremultiply(premultiplied)};
}

std::vector<std::uint8_t> unpremultiply(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out(in.begin(), in.end());
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const std::uint8_t alpha = out[i + 3];
    if (alpha == 255) continue;
    const double factor = alpha / 255.0;
    for (std::size_t c = i; c < i + 3; ++c) {
      if (out[c] == 0) continue;  // also covers alpha 0, where the division has no meaning
      const double v = out[c] / factor + 0.5;
      out[c] = v >= 255.0 ? 255 : static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

}  // namespace wendle::svg
