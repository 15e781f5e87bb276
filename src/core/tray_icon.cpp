#include "core/tray_icon.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/tray.h"
#include "platform/os/detached_thread.h"
#include "platform/tray/tray.h"

namespace wendle {

const std::string_view TRAY_ICON_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"><path d=\"M7 3h10a1 1 0 0 1 1 1v14l-6-3.6L6 18V4a1 1 0 0 1 "
    "1-1z\"/><path d=\"M12 14.5V19\"/><path d=\"M10.5 22l1.5-3 1.5 3\"/></svg>\n";

std::optional<svg::Picture> render_tray_icon() {
  std::string text(TRAY_ICON_SVG);
  const std::string_view current = "currentColor";
  for (std::size_t at = text.find(current); at != std::string::npos;
       at = text.find(current, at + 7))
    text.replace(at, current.size(), "#000000");
  Result<svg::Picture> picture = svg::render_square(text, TRAY_ICON_PX);
  if (!picture.ok()) return std::nullopt;
  return std::move(picture).value();
}

Status create_tray(AppHandle* app) {
  tray::TraySettings settings;
  settings.id = std::string(kTrayId);
  settings.tooltip = "Wendle";
  settings.menu_on_left_click = true;
  if (std::optional<svg::Picture> picture = render_tray_icon()) {
    settings.icon = tray::Icon{picture->width, picture->height, std::move(picture->rgba)};
    settings.icon_is_template = true;
  }
  settings.on_icon_event = on_tray_icon_event;
  settings.on_menu_event = on_menu_event;
  Result<tray::TrayIcon> built = tray::build_tray(app, std::move(settings));
  if (!built.ok()) return Error{built.error()};
  return {};
}

void start_tray_refresh_thread() {
  if (Status started = start_detached_thread([] { tray_refresh_loop(); }); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    std::abort();
  }
}

}  // namespace wendle
