#include "main/app_context.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/app_identity.h"
#include "core/app_version.h"
#include "main/capability.h"
#include "main/window_icon.h"

namespace wendle {

std::string content_security_policy() {
  std::string csp = "default-src 'self'";
  // Only the sources the shell's command channel needs, and none when it needs none.
  if (std::string_view ipc = shell::ipc_csp_sources(); !ipc.empty()) {
    csp += ' ';
    csp += ipc;
  }
  csp += "; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";
  return csp;
}

shell::AppConfig build_app_context(shell::AssetTable assets) {
  shell::AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kAppVersion);
  config.identifier = std::string(kAppIdentifier);
  config.csp = content_security_policy();
  config.global_bridge = true;
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.minimum_macos = "10.13";
  config.package.name = std::string(kProductName);
  config.package.major = kAppVersionMajor;
  config.package.minor = kAppVersionMinor;
  config.package.patch = kAppVersionPatch;
  config.package.authors = "Quorvik";
  config.package.description = "Keeps bookmarks in sync between your browsers on this computer";
  config.package.short_name = "wendle";
  config.icon_width = kWindowIconPx;
  config.icon_height = kWindowIconPx;
  config.icon_rgba = window_icon_rgba();
  config.capabilities = {main_window_capability()};
  config.assets = std::move(assets);
  return config;
}

}  // namespace wendle
