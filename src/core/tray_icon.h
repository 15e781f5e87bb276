#pragma once
// Building the tray icon "main" and starting its periodic refresh, as the setup step does.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/os/result.h"
#include "platform/shell/app_handle.h"
#include "platform/svg/svg.h"

namespace wendle {

inline constexpr std::uint32_t TRAY_ICON_PX = 36;

// The tray icon's drawing: a bookmark ribbon with a cord, stroked in currentColor.
extern const std::string_view TRAY_ICON_SVG;

// The same drawing as a symbolic icon for desktops that draw icons by name and recolour
// them: every stroke of TRAY_ICON_SVG outlined into filled shapes (one path, its pieces
// wound alike so that they add up), since hosts recolour the fill of every path and ignore
// strokes. Mid-grey where nothing recolours it.
extern const std::string_view TRAY_ICON_SYMBOLIC_SVG;

// TRAY_ICON_SVG in opaque black on a transparent TRAY_ICON_PX square, straight RGBA; none
// when the drawing cannot be rendered.
std::optional<svg::Picture> render_tray_icon();

// Builds the tray icon "main" (tooltip "Wendle", an empty menu, the menu on a left click, the
// rendered picture as a template icon, the symbolic icon, the tray callbacks). Fails when the icon
// cannot be built. The first refresh_tray fills in tooltip and menu.
Status create_tray(AppHandle* app);

// Starts tray_refresh_loop on a detached thread; stops the process when it cannot start.
void start_tray_refresh_thread();

}  // namespace wendle
