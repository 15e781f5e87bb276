#pragma once
// What the desktop shell's window tests share: a configuration serving the probe page of
// fixtures/shell_page, and the environment for WebKit under a private Xvfb.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace wendle::test {

// Packed from fixtures/shell_page by tests/CMakeLists.txt.
shell::AssetTable shell_page_assets();

inline const std::string TEST_CSP =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'";

// A 32 x 32 icon: opaque navy with a transparent corner pixel.
inline std::vector<unsigned char> test_icon_pixels() {
  std::vector<unsigned char> px(32 * 32 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 0x13;
    px[i + 1] = 0x31;
    px[i + 2] = 0x5c;
    px[i + 3] = i == 0 ? 0 : 255;
  }
  return px;
}

inline shell::AppConfig test_app_config(std::string title, const std::vector<unsigned char>& icon) {
  shell::AppConfig config;
  config.product_name = std::move(title);
  config.version = "0.1.0";
  config.identifier = "test.wendle.shell";
  config.csp = TEST_CSP;
  config.icon_width = 32;
  config.icon_height = 32;
  config.icon_rgba = icon;
  config.capabilities = {
      {"main", {"event.listen", "event.unlisten", "window.show", "window.focus", "app.name"}}};
  config.assets = shell_page_assets();
  return config;
}

inline shell::WindowSettings main_window_settings(std::string title) {
  shell::WindowSettings settings;
  settings.label = "main";
  settings.page = "index.html";
  settings.title = std::move(title);
  settings.width = 980;
  settings.height = 700;
  settings.min_width = 380;
  settings.min_height = 560;
  settings.visible = false;
  settings.centered = true;
  return settings;
}

// No accessibility bus and no compositing under Xvfb: faster, and no D-Bus session needed.
inline void quiet_webkit_environment() {
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
}

}  // namespace wendle::test
