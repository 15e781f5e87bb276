// The window under a private Xvfb as a user and the X tools see it: hidden until shown, its
// size, place, minimum and icon, show and focus from another thread, and its close ending the
// loop with 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "platform/shell/app_state.h"
#include "support/shell_fixture.h"
#include "support/x11_window.h"
#include "support/xvfb.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;

std::string matched(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

TEST(ShellWindow, HiddenUntilShownThenCentredAtItsSizeAndFocusedFromAnotherThread) {
  test::Xvfb::shared();
  test::quiet_webkit_environment();
  auto icon = test::test_icon_pixels();
  const std::string title = "Wendle window test";
  std::atomic<bool> set_up{false};
  shell::AppBuilder builder;
  builder.setup([&](AppHandle* app) -> Status {
    auto window = shell::build_window(app, test::main_window_settings(title));
    if (!window) return fail(window.error());
    set_up = true;
    return {};
  });
  auto app = builder.build(test::test_app_config(title, icon), {"shell_window_test"});
  ASSERT_TRUE(app.ok()) << app.error();
  AppHandle* handle = *app;

  std::thread driver([&] {
    while (!set_up) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(800ms);  // time for the page to load and, wrongly, to appear
    EXPECT_FALSE(test::visible_window(title, 0ms)) << "shown before anyone asked";
    EXPECT_TRUE(shell::find_window(handle, "main"));
    EXPECT_FALSE(shell::find_window(handle, "other"));
    auto again = shell::build_window(handle, test::main_window_settings(title));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "a window labelled `main` exists already");
    shell::Window window(handle, "main");
    EXPECT_FALSE(window.focus().ok()) << "a hidden window took the focus";

    ASSERT_TRUE(window.show().ok());
    auto id = test::visible_window(title, 5s);
    ASSERT_TRUE(id);
    std::string xid = std::to_string(*id);
    std::string geometry = test::x_tool("xdotool", {"getwindowgeometry", xid});
    EXPECT_EQ(matched(geometry, R"(Geometry: (\d+x\d+))"), "980x700") << geometry;
    EXPECT_EQ(matched(geometry, R"(Position: (\d+,\d+))"), "150,162") << geometry;
    std::string hints = test::x_tool("xprop", {"-id", xid, "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.find("minimum size: 380 by 560"), std::string::npos) << hints;
    std::string icon_prop =
        test::x_tool("xprop", {"-id", xid, "-notype", "-f", "_NET_WM_ICON", "32x", "_NET_WM_ICON"});
    // Width, height, then ARGB cardinals: the first pixel transparent, the next opaque navy.
    EXPECT_TRUE(icon_prop.starts_with("_NET_WM_ICON = 0x20, 0x20, 0x13315c, 0xff13315c, "))
        << icon_prop.substr(0, 80);

    ASSERT_TRUE(window.focus().ok());
    std::string focused;
    for (int i = 0; i < 100 && focused != xid; ++i) {
      focused = matched(test::x_tool("xdotool", {"getwindowfocus"}), R"((\d+))");
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(focused, xid);
    if (const char* shot = std::getenv("WENDLE_SHELL_SCREENSHOT")) {
      std::this_thread::sleep_for(1s);
      test::x_tool("import", {"-window", "root", shot});
    }
    EXPECT_TRUE(test::request_close(*id));
  });
  int code = shell::run_event_loop(handle, {});
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(shell::find_window(handle, "main"));
  EXPECT_EQ(shell::Window(handle, "main").show().error(), "no window labelled `main`");
}

}  // namespace
}  // namespace wendle
