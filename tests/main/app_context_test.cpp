#include "main/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>

namespace wendle {
namespace {

TEST(AppContext, IdentityPackageAndPolicy) {
  shell::AppConfig c = build_app_context({});
  EXPECT_EQ(c.product_name, "Wendle");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.quorvikworks.wendle");
  EXPECT_TRUE(c.global_bridge);
  EXPECT_EQ(c.minimum_macos, "10.13");
  EXPECT_EQ(c.package.name, "Wendle");
  EXPECT_EQ(std::to_string(c.package.major) + "." + std::to_string(c.package.minor) + "." +
                std::to_string(c.package.patch),
            "0.1.0");
  EXPECT_EQ(c.package.authors, "Quorvik");
  EXPECT_EQ(c.package.short_name, "wendle");
  std::string ipc(shell::ipc_csp_sources());
  EXPECT_EQ(c.csp,
            "default-src 'self'" + (ipc.empty() ? "" : " " + ipc) +
                "; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
}

// Every icon file the record names is in the tree.
TEST(AppContext, BundleIconsExist) {
  for (const std::string& icon : build_app_context({}).bundle_icons)
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(WENDLE_SOURCE_DIR) / icon))
        << icon;
}

TEST(AppContext, WindowIconIsTheLogoInRawPixels) {
  shell::AppConfig c = build_app_context({});
  ASSERT_EQ(c.icon_width, 32u);
  ASSERT_EQ(c.icon_height, 32u);
  ASSERT_EQ(c.icon_rgba.size(), 4096u);
  auto px = [&](int x, int y) {
    const unsigned char* p = &c.icon_rgba[(static_cast<std::size_t>(y) * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  using Px = std::array<int, 4>;
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(px(x, y)[3], 0);
  EXPECT_EQ(px(16, 1), (Px{0x13, 0x31, 0x5c, 255}));   // navy above the ribbon
  EXPECT_EQ(px(16, 8), (Px{0xf4, 0xf1, 0xea, 255}));   // the paper ribbon
  EXPECT_EQ(px(15, 23), (Px{0xe2, 0xa9, 0x3b, 255}));  // the gold knot below it
}

TEST(AppContext, MainWindowMayCallTheListedBuiltInsOnly) {
  shell::AppConfig c = build_app_context({});
  ASSERT_EQ(c.capabilities.size(), 1u);
  const shell::Capability& cap = c.capabilities[0];
  EXPECT_EQ(cap.window_label, "main");
  EXPECT_EQ(cap.allowed.size(), 94u);
  EXPECT_EQ(std::set<std::string>(cap.allowed.begin(), cap.allowed.end()).size(), 94u);
  auto allowed = [&](const char* name) {
    return std::find(cap.allowed.begin(), cap.allowed.end(), name) != cap.allowed.end();
  };
  for (const char* used : {"event.listen", "window.show", "window.focus"})
    EXPECT_TRUE(allowed(used)) << used;
  for (const char* refused : {"window.hide", "window.close", "window.set_title"})
    EXPECT_FALSE(allowed(refused)) << refused;
}

}  // namespace
}  // namespace wendle
