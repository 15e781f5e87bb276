// The tray icon "main" as the desktop's watcher sees it over a private session bus: its
// tooltip, picture and menu for the State, and the clicks that change the State, the login
// item and the program.
#include "core/tray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/activity_log.h"
#include "core/core.h"
#include "core/login_item.h"
#include "core/tray_icon.h"
#include "platform/svg/svg.h"
#include "support/loopback_client.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using test::eventually;
using test::LayoutItem;

AppHandle* const APP = reinterpret_cast<AppHandle*>(0x5000);

// What the tray asked of the shell.
struct ShellCalls {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard<std::mutex> g(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> g(mutex);
    return calls;
  }
  std::size_t count(const std::string& call) {
    std::lock_guard<std::mutex> g(mutex);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }
};

class TrayCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home.path().c_str(), 1);
    // The icon theme folder goes there; a light desktop (nothing says dark).
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("GTK_THEME");
    std::filesystem::create_directories(data());
    set_tray_shell(TrayShell{
        [this](AppHandle* app, std::string_view event, std::string payload) {
          EXPECT_EQ(app, APP);
          shell.add("emit " + std::string(event) + " " + payload);
        },
        [this](AppHandle* app, int code) {
          EXPECT_EQ(app, APP);
          shell.add("exit " + std::to_string(code));
        },
        [this](AppHandle* app) {
          EXPECT_EQ(app, APP);
          shell.add("open");
        },
    });
  }

  // Click threads may outlive a test; they must not reach this fixture's recorder then.
  void TearDown() override { set_tray_shell({}); }

  // Core, the handle and the icon as the setup step leaves them, with one refresh.
  void start(State state, bool pt = false) {
    init_core(data(), std::move(state), pt);
    set_app_handle(APP);
    ASSERT_TRUE(create_tray(APP).ok());
    ASSERT_TRUE(watcher.wait_for_registration());
    refresh_tray();
  }

  std::filesystem::path data() const { return home.path() / "data"; }
  std::filesystem::path runtime() const { return home.path() / "run"; }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const LayoutItem& i : watcher.menu_layout()) out.push_back(i.label);
    return out;
  }

  // Waits until the menu shows `status` as its first item, then gives the whole layout.
  std::vector<LayoutItem> menu_once(const std::string& status) const {
    std::vector<LayoutItem> layout;
    eventually([&] {
      layout = watcher.menu_layout();
      return !layout.empty() && layout[0].label == status;
    });
    return layout;
  }

  bool click(const std::string& label) const {
    std::optional<LayoutItem> item = test::find_item(watcher.menu_layout(), label);
    return item && watcher.click(item->id);
  }

  std::string log_text() const { return test::read_file(data() / "wendle.log"); }

  test::TempDir home;
  test::PrivateBus bus;
  test::MainLoopThread loop;
  test::TestWatcher watcher;
  ShellCalls shell;
};

Client client(std::string label) {
  Client c;
  c.id = label;
  c.label = std::move(label);
  c.count = 4;
  return c;
}

TEST_F(TrayCoreTest, RefreshDoesNothingWithoutAHandleAndOnlyEmitsWithoutAnIcon) {
  init_core(data(), State{}, false);
  refresh_tray();
  EXPECT_TRUE(shell.seen().empty());
  set_app_handle(APP);
  refresh_tray();
  EXPECT_EQ(shell.seen(), (std::vector<std::string>{"emit state null"}));
  EXPECT_TRUE(watcher.registrations().empty());
}

TEST_F(TrayCoreTest, IconAndTooltipAsTheHostSeesThem) {
  start(State{});
  EXPECT_TRUE(eventually(
      [&] { return watcher.tooltip_title() == "Wendle · Waiting for the browser extension"; }));
  EXPECT_GE(shell.count("emit state null"), 1u);

  std::int32_t w = 0, h = 0;
  const std::vector<std::uint8_t> argb = watcher.icon_argb(&w, &h);
  ASSERT_EQ(argb.size(), 5184u);
  EXPECT_EQ(w, 36);
  EXPECT_EQ(h, 36);
  auto pixel = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 36 + x) * 4;
    return std::vector<std::uint8_t>(argb.begin() + at, argb.begin() + at + 4);
  };
  const std::vector<std::uint8_t> clear{0, 0, 0, 0}, black{255, 0, 0, 0};
  EXPECT_EQ(pixel(0, 0), clear);
  EXPECT_EQ(pixel(18, 12), clear);  // inside the ribbon, away from its outline
  EXPECT_EQ(pixel(18, 4), black);   // on the ribbon's upper edge (y 3, stroke 2, scale 1.5)
  EXPECT_EQ(pixel(8, 15), black);   // on its left edge (x 6)
  int partial = 0;
  for (std::size_t i = 0; i < argb.size(); i += 4) {
    EXPECT_EQ(argb[i + 1] | argb[i + 2] | argb[i + 3], 0) << "a pixel that is not black";
    partial += argb[i] > 0 && argb[i] < 255;
  }
  EXPECT_GT(partial, 0);  // anti-aliased edges

  // The same drawing by name, for hosts that draw symbolic icons in their own colour.
  GVariant* name = watcher.item_property("IconName");
  GVariant* folder = watcher.item_property("IconThemePath");
  ASSERT_TRUE(name && folder);
  const std::string icon_name = g_variant_get_string(name, nullptr);
  const std::filesystem::path svg_file =
      std::filesystem::path(g_variant_get_string(folder, nullptr)) / "hicolor" / "scalable" /
      "apps" / (icon_name + ".svg");
  g_variant_unref(name);
  g_variant_unref(folder);
  EXPECT_EQ(icon_name, "com.quorvikworks.wendle-tray-symbolic");
  EXPECT_EQ(svg_file.string().rfind(runtime().string(), 0), 0u);
  EXPECT_EQ(test::read_file(svg_file), TRAY_ICON_SYMBOLIC_SVG);
  Result<svg::Picture> drawn = svg::render_square(test::read_file(svg_file), TRAY_ICON_PX);
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  EXPECT_EQ(drawn->rgba[(4 * 36 + 18) * 4 + 3], 255);  // the ribbon's upper edge, as above
  EXPECT_EQ(drawn->rgba[(12 * 36 + 18) * 4 + 3], 0);   // inside the ribbon
}

TEST_F(TrayCoreTest, MenuFollowsTheState) {
  start(State{});
  EXPECT_EQ(menu_once("Waiting for the browser extension").size(), 8u);

  struct Case {
    const char* name;
    std::function<void(State&)> edit;
    std::vector<LayoutItem> expected;  // ids left out
  };
  const std::vector<Case> cases = {
      {"no clients",
       [](State&) {},
       {{0, "", "Waiting for the browser extension", false, "", -1},
        {0, "separator", "", true, "", -1},
        {0, "", "Sync now", true, "", -1},
        {0, "", "Pause syncing", true, "checkmark", 0},
        {0, "", "Open Wendle\u2026", true, "", -1},
        {0, "", "Open at login", true, "checkmark", 0},
        {0, "separator", "", true, "", -1},
        {0, "", "Quit Wendle", true, "", -1}}},
      {"held deletions, one of a switched-off client",
       [](State& s) {
         s.clients = {client("Chrome"), client("Firefox"), client("Edge")};
         s.clients[0].pending = Pending{5, 8, 1, {}};
         s.clients[2].pending = Pending{6, 9, 1, {}};
         s.clients[2].enabled = false;
         s.clients[1].last_sync = now_secs();
       },
       {{0, "", "Needs your OK: Chrome, Edge", false, "", -1},
        {0, "", "Chrome · 4 · waiting for you", false, "", -1},
        {0, "", "Firefox · 4 · just now", false, "", -1},
        {0, "", "Edge · 4 · off", false, "", -1},
        {0, "separator", "", true, "", -1},
        {0, "", "Sync now", true, "", -1},
        {0, "", "Pause syncing", true, "checkmark", 0},
        {0, "", "Open Wendle\u2026", true, "", -1},
        {0, "", "Open at login", true, "checkmark", 0},
        {0, "separator", "", true, "", -1},
        {0, "", "Quit Wendle", true, "", -1}}},
      {"paused",
       [](State& s) { s.paused = true; },
       {{0, "", "Sync paused", false, "", -1},
        {0, "", "Chrome · 4 · waiting for you", false, "", -1},
        {0, "", "Firefox · 4 · just now", false, "", -1},
        {0, "", "Edge · 4 · off", false, "", -1},
        {0, "separator", "", true, "", -1},
        {0, "", "Sync now", false, "", -1},
        {0, "", "Pause syncing", true, "checkmark", 1},
        {0, "", "Open Wendle\u2026", true, "", -1},
        {0, "", "Open at login", true, "checkmark", 0},
        {0, "separator", "", true, "", -1},
        {0, "", "Quit Wendle", true, "", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      LockedState s = lock_state();
      c.edit(*s);
    }
    refresh_tray();
    std::vector<LayoutItem> layout = menu_once(c.expected[0].label);
    for (LayoutItem& i : layout) i.id = 0;
    EXPECT_EQ(layout, c.expected);
  }
}

TEST_F(TrayCoreTest, LongStatusIsCutInTheTooltipOnly) {
  State s;
  for (int i = 0; i < 12; ++i) {
    s.clients.push_back(client("Navegação número " + std::to_string(i)));
    s.clients.back().pending = Pending{5, 8, 1, {}};
  }
  start(s, true);
  std::vector<LayoutItem> layout;
  ASSERT_TRUE(eventually([&] {
    layout = watcher.menu_layout();
    return !layout.empty() && layout[0].label.rfind("Precisa do seu OK:", 0) == 0;
  }));
  const std::string full = "Wendle · " + layout[0].label;
  std::string tooltip;
  ASSERT_TRUE(eventually([&] { return (tooltip = watcher.tooltip_title()).size() > 6; }));
  EXPECT_EQ(g_utf8_strlen(tooltip.c_str(), -1), 127);
  EXPECT_GT(g_utf8_strlen(full.c_str(), -1), 127);
  EXPECT_EQ(full.rfind(tooltip, 0), 0u);
}

TEST_F(TrayCoreTest, ClicksChangeTheStateAndTheMenu) {
  start(State{});
  menu_once("Waiting for the browser extension");

  const std::uint64_t wake = read_wake();
  ASSERT_TRUE(click("Sync now"));
  EXPECT_TRUE(eventually([&] { return read_wake() == wake + 1; }));

  ASSERT_TRUE(click("Pause syncing"));
  std::vector<LayoutItem> paused = menu_once("Sync paused");
  EXPECT_EQ(test::find_item(paused, "Pause syncing")->toggle_state, 1);
  EXPECT_FALSE(test::find_item(paused, "Sync now")->enabled);
  EXPECT_NE(test::read_file(data() / "state.json").find("\"paused\":true"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return log_text().find("\tsync paused\n") != std::string::npos; }));

  // Disabled items do nothing: "Sync now" while paused, and the status line.
  click("Sync now");
  click("Sync paused");

  ASSERT_TRUE(click("Pause syncing"));
  menu_once("Waiting for the browser extension");
  EXPECT_TRUE(eventually([&] { return log_text().find("\tsync resumed\n") != std::string::npos; }));
  EXPECT_NE(test::read_file(data() / "state.json").find("\"paused\":false"), std::string::npos);
  EXPECT_EQ(read_wake(), wake + 2);  // the click on "Sync now" and resuming; not the disabled one

  ASSERT_TRUE(click("Open Wendle\u2026"));
  EXPECT_TRUE(eventually([&] { return shell.count("open") == 1; }));
  EXPECT_EQ(shell.count("exit 0"), 0u);
  ASSERT_TRUE(click("Quit Wendle"));
  EXPECT_TRUE(eventually([&] { return shell.count("exit 0") == 1; }));
}

TEST_F(TrayCoreTest, OpenAtLoginTogglesTheLoginItem) {
  start(State{}, true);
  menu_once("Aguardando a extensão do navegador");
  ASSERT_FALSE(autostart_enabled());

  ASSERT_TRUE(click("Abrir ao iniciar sessão"));
  ASSERT_TRUE(eventually([&] {
    std::optional<LayoutItem> item =
        test::find_item(watcher.menu_layout(), "Abrir ao iniciar sessão");
    return item && item->toggle_state == 1;
  }));
  EXPECT_TRUE(std::filesystem::exists(*launch_agent_path()));

  ASSERT_TRUE(click("Abrir ao iniciar sessão"));
  ASSERT_TRUE(eventually([&] {
    std::optional<LayoutItem> item =
        test::find_item(watcher.menu_layout(), "Abrir ao iniciar sessão");
    return item && item->toggle_state == 0;
  }));
  EXPECT_FALSE(std::filesystem::exists(*launch_agent_path()));
}

TEST_F(TrayCoreTest, AFailingLoginItemShowsUnchecked) {
  // A file where the LaunchAgents folder should be: the login item cannot be written.
  std::filesystem::create_directories(home.path() / "Library");
  test::write_file(home.path() / "Library" / "LaunchAgents", "not a folder");
  start(State{});
  menu_once("Waiting for the browser extension");
  const std::size_t emits = shell.count("emit state null");
  ASSERT_TRUE(click("Open at login"));
  // The refresh after the click ran (it emitted), and the item stays unchecked.
  ASSERT_TRUE(eventually([&] { return shell.count("emit state null") > emits; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(test::find_item(watcher.menu_layout(), "Open at login")->toggle_state, 0);
}

// Clicks run on threads of their own, so two quick clicks on a check item can run at once;
// each must see what the other set, or both set the same value and the second click is lost.
TEST(TrayClicks, TwoQuickClicksOnACheckItemFlipItTwice) {
  test::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  std::filesystem::create_directories(home.path() / "data");
  init_core(home.path() / "data", State{}, false);
  const struct {
    const char* id;
    std::function<bool()> flag;
  } cases[] = {
      {"pause", [] { return lock_state()->paused; }},
      {"autostart", [] { return autostart_enabled(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (int round = 0; round < 20; ++round) {
      const bool before = c.flag();
      std::latch go(2);
      auto click = [&] {
        go.arrive_and_wait();
        on_tray_menu_event(nullptr, c.id);
      };
      std::thread first(click), second(click);
      first.join();
      second.join();
      ASSERT_EQ(c.flag(), before) << "round " << round;
    }
  }
}

TEST(TrayIcon, DrawingIsOneLineOfTextRenderedToA36PixelSquare) {
  EXPECT_EQ(TRAY_ICON_SVG.size(), 285u);
  EXPECT_EQ(TRAY_ICON_SVG.back(), '\n');
  EXPECT_EQ(TRAY_ICON_SVG.find('\n'), 284u);
  std::optional<svg::Picture> picture = render_tray_icon();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, TRAY_ICON_PX);
  EXPECT_EQ(picture->height, TRAY_ICON_PX);
  EXPECT_EQ(picture->rgba.size(), 5184u);
}

// What GTK does to an icon whose name ends in "-symbolic": the file is included into a
// document whose style sheet sets the fill of every path, circle and rect to the colour it
// wants. Strokes are left as they are, so a stroked drawing would come out filled.
std::string recoloured_as_gtk_does(std::string_view svg_text, const char* colour) {
  gchar* encoded =
      g_base64_encode(reinterpret_cast<const guchar*>(svg_text.data()), svg_text.size());
  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xi=\"http://www.w3.org/2001/XInclude\" "
      "width=\"24\" height=\"24\"><style type=\"text/css\">rect,circle,path { fill: " +
      std::string(colour) + " !important; }</style><xi:include href=\"data:text/xml;base64," +
      encoded + "\"/></svg>";
  g_free(encoded);
  return out;
}

TEST(TrayIcon, SymbolicDrawingCoversThePicturesPixelsInTheColourTheHostGives) {
  const std::optional<svg::Picture> picture = render_tray_icon();
  ASSERT_TRUE(picture);
  const Result<svg::Picture> as_is = svg::render_square(TRAY_ICON_SYMBOLIC_SVG, TRAY_ICON_PX);
  const Result<svg::Picture> red =
      svg::render_square(recoloured_as_gtk_does(TRAY_ICON_SYMBOLIC_SVG, "#ff0000"), TRAY_ICON_PX);
  ASSERT_TRUE(as_is.ok() && red.ok());
  for (const svg::Picture* p : {&*as_is, &*red}) {
    ASSERT_EQ(p->rgba.size(), picture->rgba.size());
    // Outlines and strokes are drawn alike but for the anti-aliasing of a few edge pixels.
    int far = 0, total = 0, total_picture = 0;
    for (std::size_t i = 3; i < p->rgba.size(); i += 4) {
      const int d = std::abs(p->rgba[i] - picture->rgba[i]);
      far += d > 48;
      total += p->rgba[i];
      total_picture += picture->rgba[i];
    }
    EXPECT_EQ(far, 0);
    EXPECT_NEAR(total, total_picture, total_picture / 100);
  }
  for (std::size_t i = 0; i < red->rgba.size(); i += 4) {
    if (red->rgba[i + 3] == 0) continue;
    EXPECT_GE(red->rgba[i], 250);
    EXPECT_LE(red->rgba[i + 1] + red->rgba[i + 2], 4);
  }
  // Untouched, it is mid-grey: seen on light and dark panels alike.
  EXPECT_EQ(as_is->rgba[(4 * 36 + 18) * 4], 0xbe);
}

}  // namespace
}  // namespace wendle
