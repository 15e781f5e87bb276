// The event loop as the program runs it: the setup hook first, the fatal stop of a failing
// hook, exit from another thread, and the end of the process when the last window closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/app_state.h"
#include "support/shell_fixture.h"
#include "support/x11_window.h"
#include "support/xvfb.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;

class ShellRun : public testing::Test {
 protected:
  void SetUp() override {
    test::Xvfb::shared();
    test::quiet_webkit_environment();
    // Each death test forks this process; the parent has opened no display yet.
    GTEST_FLAG_SET(death_test_style, "fast");
  }
  AppHandle* build(shell::AppBuilder& builder) {
    auto app = builder.build(test::test_app_config(title, icon), {"shell_run_test"});
    if (!app) {
      std::fprintf(stderr, "build failed: %s\n", app.error().c_str());
      std::_Exit(90);
    }
    return *app;
  }

  std::vector<unsigned char> icon = test::test_icon_pixels();
  std::string title = "Wendle run test";
};

TEST_F(ShellRun, LastWindowClosedEndsTheProcessWithZero) {
  EXPECT_EXIT(
      {
        shell::AppBuilder builder;
        builder.setup([this](AppHandle* app) -> Status {
          auto settings = test::main_window_settings(title);
          settings.visible = true;
          auto window = shell::build_window(app, settings);
          if (!window) return fail(window.error());
          std::thread([this] {
            if (auto id = test::visible_window(title, 10s)) test::request_close(*id);
          }).detach();
          return {};
        });
        shell::run(build(builder), {});
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ShellRun, ExitFromAnotherThreadEndsTheProcessWithItsCode) {
  EXPECT_EXIT(
      {
        shell::AppBuilder builder;
        builder.setup([](AppHandle* app) -> Status {
          std::thread([app] { shell::exit(app, 3); }).detach();
          return {};
        });
        shell::run(build(builder), {});
      },
      testing::ExitedWithCode(3), "");
}

TEST_F(ShellRun, FailingSetupStopsTheProcessWithItsText) {
  EXPECT_DEATH(
      {
        shell::AppBuilder builder;
        builder.setup([](AppHandle*) -> Status { return fail("no data folder"); });
        shell::run(build(builder), {});
      },
      "^Failed to setup app: no data folder\n");
}

TEST_F(ShellRun, SetupRunsOnceOnTheMainThreadBeforeAnyOtherEvent) {
  std::mutex mu;
  std::vector<std::string> seen;
  auto note = [&](std::string what) {
    std::lock_guard lock(mu);
    seen.push_back(std::move(what));
  };
  std::thread::id main_thread = std::this_thread::get_id();
  shell::AppBuilder builder;
  builder.setup([&](AppHandle* app) -> Status {
    note(std::this_thread::get_id() == main_thread ? "setup on main" : "setup elsewhere");
    shell::exit(app, 0);
    return {};
  });
  AppHandle* app = build(builder);
  // Queued before the loop runs; it must wait for the setup hook.
  std::thread([&, app] {
    (void)shell::find_window(app, "main");
    note("window query");
  }).detach();
  std::this_thread::sleep_for(100ms);
  int code = shell::run_event_loop(app, [&](AppHandle*, shell::RunEvent e) {
    if (e == shell::RunEvent::ready) note("ready");
    if (e == shell::RunEvent::exit) note("exit");
  });
  EXPECT_EQ(code, 0);
  std::lock_guard lock(mu);
  ASSERT_GE(seen.size(), 3U);
  EXPECT_EQ(seen[0], "ready");
  EXPECT_EQ(seen[1], "setup on main");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "setup on main"), 1);
  EXPECT_EQ(seen.back(), "exit");
}

}  // namespace
}  // namespace wendle
