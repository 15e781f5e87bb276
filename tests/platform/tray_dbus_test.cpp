// The tray icon as a tray host sees it over a private session bus, with the test as the
// StatusNotifierWatcher.
#include "platform/tray/tray.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/svg/svg.h"
#include "platform/tray/icon_theme_folder.h"
#include "support/loopback_client.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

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
  // Nothing of the machine's own desktop settings reaches the tray.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("GTK_THEME");
    unsetenv("XDG_RUNTIME_DIR");
  }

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

  std::string string_property(const TestWatcher& watcher, const char* name) {
    GVariant* v = watcher.item_property(name);
    if (v == nullptr) return "<none>";
    std::string out = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    return out;
  }

  test::TempDir config;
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

// A symbolic icon small enough to check by eye: one filled square.
constexpr std::string_view SQUARE_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
    "<path fill=\"#bebebe\" d=\"M4 4h8v8H4z\"/></svg>\n";

std::string read_text(const std::filesystem::path& file) { return test::read_file(file); }

TEST_F(TrayTest, SymbolicIconIsOfferedFromAnIconThemeFolderOfItsOwn) {
  test::TempDir runtime;
  ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  TestWatcher watcher;
  TraySettings s = settings("t", Menu{});
  s.icon = Icon{1, 1, {0, 0, 0, 255}};
  s.symbolic_icon_name = "org.example.tray-symbolic";
  s.symbolic_icon_svg = std::string(SQUARE_SVG);
  ASSERT_TRUE(build_tray(APP, std::move(s)).ok());
  ASSERT_TRUE(watcher.wait_for_registration());

  EXPECT_EQ(string_property(watcher, "IconName"), "org.example.tray-symbolic");
  const std::filesystem::path folder = string_property(watcher, "IconThemePath");
  // Hosts look up <base>/<theme>/<subfolder>/<name>.svg, with hicolor as every theme's last
  // resort; some take the program's name from the folder before a last "icons".
  EXPECT_EQ(folder, runtime.path() / "org.example.tray" / "icons");
  const std::string svg_text =
      read_text(folder / "hicolor" / "scalable" / "apps" / "org.example.tray-symbolic.svg");
  EXPECT_EQ(svg_text, SQUARE_SVG);
  Result<svg::Picture> drawn = svg::render_square(svg_text, 16);
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  EXPECT_EQ(drawn->rgba[(8 * 16 + 8) * 4 + 3], 255);
  EXPECT_EQ(drawn->rgba[(1 * 16 + 1) * 4 + 3], 0);

  // The index that makes the subfolder part of the theme, as the icon theme rules want it.
  GKeyFile* index = g_key_file_new();
  const std::string index_file = (folder / "hicolor" / "index.theme").string();
  ASSERT_TRUE(g_key_file_load_from_file(index, index_file.c_str(), G_KEY_FILE_NONE, nullptr));
  for (const char* key : {"Name", "Comment", "Directories"})
    EXPECT_TRUE(g_key_file_has_key(index, "Icon Theme", key, nullptr)) << key;
  gchar* dirs = g_key_file_get_string(index, "Icon Theme", "Directories", nullptr);
  EXPECT_STREQ(dirs, "scalable/apps");
  g_free(dirs);
  gchar* type = g_key_file_get_string(index, "scalable/apps", "Type", nullptr);
  EXPECT_STREQ(type, "Scalable");
  g_free(type);
  EXPECT_TRUE(g_key_file_has_key(index, "scalable/apps", "Size", nullptr));
  g_key_file_free(index);

  // The picture stays, for hosts that read pixels only.
  std::int32_t w = 0, h = 0;
  EXPECT_EQ(watcher.icon_argb(&w, &h), (std::vector<std::uint8_t>{255, 0, 0, 0}));
}

TEST_F(TrayTest, WithoutAPrivateRuntimeFolderOnlyThePictureIsOffered) {
  TestWatcher watcher;
  TraySettings s = settings("t", Menu{});
  s.icon = Icon{1, 1, {0, 0, 0, 255}};
  s.symbolic_icon_name = "org.example.tray-symbolic";
  s.symbolic_icon_svg = std::string(SQUARE_SVG);
  ASSERT_TRUE(build_tray(APP, std::move(s)).ok());
  ASSERT_TRUE(watcher.wait_for_registration());
  EXPECT_EQ(string_property(watcher, "IconName"), "");
  EXPECT_EQ(string_property(watcher, "IconThemePath"), "");
  std::int32_t w = 0, h = 0;
  EXPECT_EQ(watcher.icon_argb(&w, &h).size(), 4u);
}

TEST(IconThemeFolder, OnlyAFolderOfThisUserThatNobodyElseMayWriteTakesTheIcon) {
  test::TempDir runtime;
  const std::filesystem::path open_to_all = runtime / "shared";
  std::filesystem::create_directory(open_to_all);
  ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
  const std::filesystem::path link = runtime / "link";
  std::filesystem::create_directory_symlink(runtime.path(), link);
  ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::optional<std::string> dir;
    bool takes;
  };
  const Case cases[] = {
      {"unset", std::nullopt, false},
      {"relative", std::string("run/user"), false},
      {"missing", (runtime / "missing").string(), false},
      {"writable by others", open_to_all.string(), false},
      {"a symlink", link.string(), false},
      {"private", runtime.path().string(), true},
  };
  for (const Case& c : cases) {
    if (c.dir) {
      setenv("XDG_RUNTIME_DIR", c.dir->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(write_icon_theme("org.example.tray-symbolic", SQUARE_SVG).ok(), c.takes) << c.what;
  }
  // A name that would lead out of the folder is refused.
  for (const char* name : {"../x-symbolic", "a/b-symbolic", ".hidden"})
    EXPECT_FALSE(write_icon_theme(name, SQUARE_SVG).ok()) << name;
}

// A template picture of three pixels: opaque black, black at half alpha, transparent.
constexpr std::uint8_t kBlack[] = {0, 0, 0, 255, 0, 0, 0, 128, 0, 0, 0, 0};
// The same as the host reads it (A, R, G, B), as given and turned white.
const std::vector<std::uint8_t> AS_GIVEN{255, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> WHITE{255, 255, 255, 255, 128, 255, 255, 255, 0, 0, 0, 0};

TEST_F(TrayTest, ADarkPortalTurnsTheTemplatePictureWhiteAndBackWhenItChanges) {
  test::TestPortal portal(1);
  TestWatcher watcher;
  TraySettings s = settings("t", Menu{});
  s.icon = Icon{3, 1, std::vector<std::uint8_t>(std::begin(kBlack), std::end(kBlack))};
  s.icon_is_template = true;
  ASSERT_TRUE(build_tray(APP, std::move(s)).ok());
  ASSERT_TRUE(watcher.wait_for_registration());
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(eventually([&] { return watcher.icon_argb(&w, &h) == WHITE; }));
  EXPECT_TRUE(eventually([&] { return watcher.new_icon_signals() >= 1; }));
  const int signals = watcher.new_icon_signals();

  portal.change(2);
  EXPECT_TRUE(eventually([&] { return watcher.icon_argb(&w, &h) == AS_GIVEN; }));
  EXPECT_TRUE(eventually([&] { return watcher.new_icon_signals() == signals + 1; }));
}

// Where the dark preference comes from, and which source wins.
struct DarkCase {
  const char* name;
  std::optional<std::uint32_t> portal;  // none: no portal on the bus
  bool portal_has_read_one;
  const char* gtk_theme_env;       // GTK_THEME, or null
  const char* settings_ini_theme;  // gtk-theme-name in gtk-3.0/settings.ini, or null
  bool is_template;
  bool white;
};

void PrintTo(const DarkCase& c, std::ostream* os) { *os << c.name; }

class TrayDarkTest : public TrayTest, public ::testing::WithParamInterface<DarkCase> {};

TEST_P(TrayDarkTest, PictureFollowsTheDesktopsPreference) {
  const DarkCase& c = GetParam();
  if (c.gtk_theme_env != nullptr) setenv("GTK_THEME", c.gtk_theme_env, 1);
  if (c.settings_ini_theme != nullptr) {
    std::filesystem::create_directories(config / "gtk-3.0");
    test::write_file(config / "gtk-3.0" / "settings.ini",
                     std::string("[Settings]\ngtk-theme-name=") + c.settings_ini_theme + "\n");
  }
  std::optional<test::TestPortal> portal;
  if (c.portal) portal.emplace(*c.portal, c.portal_has_read_one);
  TestWatcher watcher;
  TraySettings s = settings("t", Menu{});
  s.icon = Icon{3, 1, std::vector<std::uint8_t>(std::begin(kBlack), std::end(kBlack))};
  s.icon_is_template = c.is_template;
  ASSERT_TRUE(build_tray(APP, std::move(s)).ok());
  ASSERT_TRUE(watcher.wait_for_registration());
  // Once the portal has answered (an older one twice: ReadOne refused, then Read), its
  // answer has been taken before the host's next read.
  if (portal) {
    ASSERT_TRUE(eventually([&] { return portal->calls() >= (c.portal_has_read_one ? 1 : 2); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::int32_t w = 0, h = 0;
  EXPECT_EQ(watcher.icon_argb(&w, &h), c.white ? WHITE : AS_GIVEN);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TrayDarkTest,
    ::testing::Values(
        DarkCase{"NothingSays", std::nullopt, true, nullptr, nullptr, true, false},
        DarkCase{"LightGtkTheme", std::nullopt, true, nullptr, "Adwaita", true, false},
        DarkCase{"DarkGtkTheme", std::nullopt, true, nullptr, "Adwaita-dark", true, true},
        DarkCase{"DarkGtkThemeVariant", std::nullopt, true, "Adwaita:dark", nullptr, true, true},
        DarkCase{"PortalDark", 1u, true, nullptr, "Adwaita", true, true},
        DarkCase{"OlderPortalDark", 1u, false, nullptr, nullptr, true, true},
        DarkCase{"PortalLightBeatsADarkTheme", 2u, true, nullptr, "Adwaita-dark", true, false},
        DarkCase{"PortalWithoutPreferenceLeavesItToTheTheme", 0u, true, nullptr, "Adwaita-dark",
                 true, true},
        DarkCase{"AColouredPictureKeepsItsColours", 1u, true, nullptr, nullptr, false, false}),
    [](const ::testing::TestParamInfo<DarkCase>& info) { return std::string(info.param.name); });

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
