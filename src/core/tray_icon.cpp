#include "core/tray_icon.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_identity.h"
#include "core/tray.h"
#include "platform/os/detached_thread.h"
#include "platform/tray/tray.h"

namespace wendle {

const std::string_view TRAY_ICON_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"><path d=\"M7 3h10a1 1 0 0 1 1 1v14l-6-3.6L6 18V4a1 1 0 0 1 "
    "1-1z\"/><path d=\"M12 14.5V19\"/><path d=\"M10.5 22l1.5-3 1.5 3\"/></svg>\n";

// Each stroke of width 2 with round caps and joins is the union of one capsule per line (a
// rectangle with half discs at its ends) and, for each rounded corner of the ribbon, a
// quarter disc of radius 2.
const std::string_view TRAY_ICON_SYMBOLIC_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
    "viewBox=\"0 0 24 24\"><style id=\"current-color-scheme\">.ColorScheme-Text{color:#bebebe}"
    "</style><path class=\"ColorScheme-Text\" fill=\"currentColor\" d=\""
    "M7 4L17 4A1 1 0 0 0 17 2L7 2A1 1 0 0 0 7 4Z"
    "M17 4L17 18A1 1 0 0 0 19 18L19 4A1 1 0 0 0 17 4Z"
    "M18.514 17.143L12.514 13.543A1 1 0 0 0 11.486 15.257L17.486 18.857A1 1 0 0 0 18.514 17.143Z"
    "M11.486 13.543L5.486 17.143A1 1 0 0 0 6.514 18.857L12.514 15.257A1 1 0 0 0 11.486 13.543Z"
    "M7 18L7 4A1 1 0 0 0 5 4L5 18A1 1 0 0 0 7 18Z"
    "M11 14.5L11 19A1 1 0 0 0 13 19L13 14.5A1 1 0 0 0 11 14.5Z"
    "M11.394 22.447L12.894 19.447A1 1 0 0 0 11.106 18.553L9.606 21.553A1 1 0 0 0 11.394 22.447Z"
    "M11.106 19.447L12.606 22.447A1 1 0 0 0 14.394 21.553L12.894 18.553A1 1 0 0 0 11.106 19.447Z"
    "M17 4L19 4A2 2 0 0 0 17 2ZM7 4L7 2A2 2 0 0 0 5 4Z"
    "\"/></svg>\n";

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
  // Named after the program, so that no icon theme of the desktop has one of that name.
  settings.symbolic_icon_name = std::string(kAppIdentifier) + "-tray-symbolic";
  settings.symbolic_icon_svg = std::string(TRAY_ICON_SYMBOLIC_SVG);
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
