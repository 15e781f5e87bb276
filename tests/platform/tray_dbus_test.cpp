// The tray icon as a tray host sees it over a private session bus, with the test as the
// StatusNotifierWatcher.
#include "platform/tray/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_client.h"
#include "support/private_bus.h"

namespace wendle::tray {
namespace {

using test::eventually;
using test::LayoutItem;
using test::TestWatcher;

AppHandle* const APP = reinterpret_cast<AppHandle*>(0x1000);

struct Clicks {
  std::mutex mutex;
  std::vector<std::string> ids;
  std::vector<IconEvent::Kind> icon_events;
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> g(mutex);
    return ids;
  }
};

class TrayTest : public ::testing::Test {
 protected:
  TraySettings settings(std::string tooltip, Menu menu) {
    TraySettings s;
    s.id = "main";
    s.tooltip = std::move(tooltip);
    s.menu = std::move(menu);
    s.on_menu_event = [this](AppHandle* app, const std::string& id) {
      EXPECT_EQ(app, APP);
      std::lock_guard<std::mutex> g(clicks.mutex);
      clicks.ids.push_back(id);
    };
    s.on_icon_event = [this](AppHandle*, const IconEvent& e) {
      std::lock_guard<std::mutex> g(clicks.mutex);
      clicks.icon_events.push_back(e.kind);
    };
    return s;
  }

  test::PrivateBus bus;
  test::MainLoopThread loop;
  Clicks clicks;
};

Menu sample_menu() {
  return Menu{{item("status", "All good", false), separator(), item("sync", "Sync", true),
               check_item("pause", "Pause", true, true), check_item("auto", "Auto", false, false),
               item("quit", "Quit", true)}};
}

TEST_F(TrayTest, HostReadsTooltipIconAndMenu) {
  TestWatcher watcher;
  TraySettings s = settings("Hello · world", sample_menu());
  // Two pixels: opaque red, half-transparent blue.
  s.icon = Icon{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  s.icon_is_template = true;
  ASSERT_TRUE(build_tray(APP, std::move(s)).ok());

  std::optional<std::string> service = watcher.wait_for_registration();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u);
  EXPECT_EQ(watcher.tooltip_title(), "Hello · world");

  std::int32_t w = 0, h = 0;
  EXPECT_EQ(watcher.icon_argb(&w, &h), (std::vector<std::uint8_t>{255, 255, 0, 0, 128, 0, 0, 255}));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);

  GVariant* is_menu = watcher.item_property("ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_TRUE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);
  GVariant* id = watcher.item_property("Id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "main");
  g_variant_unref(id);

  std::vector<LayoutItem> layout;
  ASSERT_TRUE(eventually([&] { return (layout = watcher.menu_layout()).size() == 6; }));
  auto strip = [](std::vector<LayoutItem> items) {
    for (auto& i : items) i.id = 0;
    return items;
  };
  EXPECT_EQ(strip(layout), (std::vector<LayoutItem>{
                               {0, "", "All good", false, "", -1},
                               {0, "separator", "", true, "", -1},
                               {0, "", "Sync", true, "", -1},
                               {0, "", "Pause", true, "checkmark", 1},
                               {0, "", "Auto", false, "checkmark", 0},
                               {0, "", "Quit", true, "", -1},
                           }));
}

TEST_F(TrayTest, ChangesFromAnyThreadReachTheHost) {
  TestWatcher watcher;
  ASSERT_TRUE(build_tray(APP, settings("first", sample_menu())).ok());
  ASSERT_TRUE(watcher.wait_for_registration());
  std::optional<TrayIcon> icon = find_tray(APP, "main");
  ASSERT_TRUE(icon);
  EXPECT_FALSE(find_tray(APP, "other"));
  EXPECT_FALSE(find_tray(reinterpret_cast<AppHandle*>(0x2000), "main"));

  ASSERT_TRUE(icon->set_tooltip("second").ok());
  EXPECT_TRUE(eventually([&] { return watcher.tooltip_title() == "second"; }));
  EXPECT_TRUE(eventually([&] { return watcher.new_tooltip_signals() == 1; }));

  ASSERT_TRUE(icon->set_menu(Menu{{item("only", "Only one", true)}}).ok());
  EXPECT_TRUE(eventually([&] {
    auto layout = watcher.menu_layout();
    return layout.size() == 1 && layout[0].label == "Only one";
  }));

  // Many quick updates from several threads: the host ends with the last of each.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&icon, t] {
      for (int i = 0; i < 50; ++i) {
        (void)icon->set_tooltip("t" + std::to_string(t) + "-" + std::to_string(i));
        (void)icon->set_menu(Menu{{item("x", "menu " + std::to_string(i), true)}});
      }
    });
  for (auto& th : threads) th.join();
  (void)icon->set_tooltip("final");
  (void)icon->set_menu(Menu{{item("a", "A", true), item("b", "B", true)}});
  EXPECT_TRUE(eventually([&] { return watcher.tooltip_title() == "final"; }));
  EXPECT_TRUE(eventually([&] { return watcher.menu_layout().size() == 2; }));
}

TEST_F(TrayTest, ClicksReachTheCallbackWithOurIdsOnlyForEnabledItems) {
  TestWatcher watcher;
  ASSERT_TRUE(build_tray(APP, settings("t", sample_menu())).ok());
  ASSERT_TRUE(watcher.wait_for_registration());
  std::vector<LayoutItem> layout;
  ASSERT_TRUE(eventually([&] { return (layout = watcher.menu_layout()).size() == 6; }));

  watcher.click(layout[0].id);  // disabled "status"
  watcher.click(layout[1].id);  // separator
  watcher.click(layout[4].id);  // disabled check item
  EXPECT_TRUE(watcher.click(layout[3].id));
  EXPECT_TRUE(watcher.click(layout[5].id));
  ASSERT_TRUE(eventually([&] { return clicks.seen().size() >= 2; }));
  EXPECT_EQ(clicks.seen(), (std::vector<std::string>{"pause", "quit"}));

  // After a new menu the ids of the old one lead nowhere.
  ASSERT_TRUE(find_tray(APP, "main")->set_menu(Menu{{item("sync", "Sync", true)}}).ok());
  std::vector<LayoutItem> fresh;
  ASSERT_TRUE(eventually([&] { return (fresh = watcher.menu_layout()).size() == 1; }));
  watcher.click(layout[5].id);
  EXPECT_TRUE(watcher.click(fresh[0].id));
  ASSERT_TRUE(eventually([&] { return clicks.seen().size() >= 3; }));
  EXPECT_EQ(clicks.seen(), (std::vector<std::string>{"pause", "quit", "sync"}));
}

TEST_F(TrayTest, IconMethodsReachTheIconCallback) {
  TestWatcher watcher;
  ASSERT_TRUE(build_tray(APP, settings("t", Menu{})).ok());
  ASSERT_TRUE(watcher.wait_for_registration());
  EXPECT_TRUE(watcher.call_item("Activate", g_variant_new("(ii)", 1, 2)));
  EXPECT_TRUE(watcher.call_item("SecondaryActivate", g_variant_new("(ii)", 1, 2)));
  EXPECT_TRUE(watcher.call_item("ContextMenu", g_variant_new("(ii)", 1, 2)));
  EXPECT_TRUE(watcher.call_item("Scroll", g_variant_new("(is)", 3, "vertical")));
  std::lock_guard<std::mutex> g(clicks.mutex);
  EXPECT_EQ(clicks.icon_events, (std::vector<IconEvent::Kind>{
                                    IconEvent::Kind::activate, IconEvent::Kind::secondary_activate,
                                    IconEvent::Kind::context_menu, IconEvent::Kind::scroll}));
}

TEST_F(TrayTest, RegistersWhenTheWatcherObjectArrivesLateAndAgainWhenItReturns) {
  // Like a watcher that takes its name before its object exists: the first calls fail.
  TestWatcher late(false);
  ASSERT_TRUE(build_tray(APP, settings("t", Menu{})).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(late.registrations().empty());
  late.export_now();
  ASSERT_TRUE(late.wait_for_registration());
  late.vanish();

  TestWatcher again;
  std::optional<std::string> service = again.wait_for_registration();
  ASSERT_TRUE(service);
  EXPECT_EQ(again.tooltip_title(), "t");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(again.registrations().size(), 1u);
}

TEST_F(TrayTest, RegistersWithAWatcherThatStartsAfterTheIcon) {
  ASSERT_TRUE(build_tray(APP, settings("t", Menu{})).ok());
  TestWatcher watcher;
  EXPECT_TRUE(watcher.wait_for_registration());
}

TEST_F(TrayTest, RefusesASecondIcon) {
  ASSERT_TRUE(build_tray(APP, settings("t", Menu{})).ok());
  EXPECT_FALSE(build_tray(APP, settings("t", Menu{})).ok());
  TraySettings other = settings("t", Menu{});
  other.id = "second";
  EXPECT_FALSE(build_tray(APP, std::move(other)).ok());
}

TEST(TrayNoBus, BuildFailsWithoutASessionBus) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendle-bus", 1);
  TraySettings s;
  s.id = "main";
  Result<TrayIcon> built = build_tray(APP, std::move(s));
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().find("session bus"), std::string::npos);
  EXPECT_FALSE(find_tray(APP, "main"));
}

}  // namespace
}  // namespace wendle::tray
