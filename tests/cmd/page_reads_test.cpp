// get_state, get_checks and open_check against a real Core, a temporary HOME and stand-ins
// for "open" and "sw_vers" that record their calls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/cmd_fixture.h"
#include "cmd/commands.h"
#include "core/login_item.h"
#include "platform/macos/apple_events.h"
#include "platform/macos/macos.h"
#include "support/tree_literal.h"

namespace wendle {
namespace {

using test::client;
using test::tree;
using ordered = nlohmann::ordered_json;

constexpr const char* kSystemEvents = "open|-g|-b|com.apple.systemevents";
const std::string kPane = "open|x-apple.systempreferences:com.apple.preference.security?";

class PageReadsTest : public test::CmdTest {
 protected:
  void TearDown() override {
    macos::set_process_trusted_for_tests(std::nullopt);
    macos::set_automation_answer_for_tests(std::nullopt);
  }
  void write_log(const std::string& text) { test::write_file(data() / "wendle.log", text); }
  std::vector<std::string> keys(const ordered& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
  }
};

TEST_F(PageReadsTest, StateAnswerHasEveryKeyInOrder) {
  State s;
  s.g = tree("x@https://x/, dup@https://x/, f[y@https://y/, link@https://l/[z@https://z/]]",
             "o@https://o/");
  s.paused = true;
  Client a = client("ext-1", "Chrome \"work\"", "Chrome");
  a.enabled = false;
  a.count = 12;
  a.first_seen = 5;
  a.last_seen = 1700000001;
  a.last_sync = 1700000000;
  a.pending = Pending{6, 10, 1700000002, tree("k@https://k/")};
  Client b = client("safari", "Safari", "Safari");
  b.last_seen = 9;
  s.clients = {a, b};
  start(s, /*pt=*/true);
  set_port(47812);
  write_log("1700000000\tWendle started for the first time\n");
  ASSERT_TRUE(set_autostart(true));

  EXPECT_EQ(get_state(),
            "{\"clients\":["
            "{\"id\":\"ext-1\",\"label\":\"Chrome \\\"work\\\"\",\"browser\":\"Chrome\","
            "\"enabled\":false,\"count\":12,\"last_seen\":1700000001,\"last_sync\":1700000000,"
            "\"pending\":[6,10]},"
            "{\"id\":\"safari\",\"label\":\"Safari\",\"browser\":\"Safari\",\"enabled\":true,"
            "\"count\":0,\"last_seen\":9,\"last_sync\":null,\"pending\":null}],"
            "\"links\":5,\"paused\":true,\"port\":47812,"
            "\"log\":[[1700000000,\"Wendle started for the first time\"]],"
            "\"pt\":true,\"mac\":true,\"macos\":14,\"autostart\":true,\"version\":\"0.1.0\"}");
}

TEST_F(PageReadsTest, EmptyStateAndTheVersionRememberedForTheRun) {
  start(State{});
  const ordered first = ordered::parse(get_state());
  EXPECT_EQ(keys(first), (std::vector<std::string>{"clients", "links", "paused", "port", "log",
                                                   "pt", "mac", "macos", "autostart", "version"}));
  EXPECT_EQ(first["links"], 0);
  EXPECT_TRUE(first["port"].is_null());
  EXPECT_EQ(first["log"], ordered::array());  // no log file
  EXPECT_EQ(first["autostart"], false);
  EXPECT_EQ(first["macos"], 14);

  tools_.add("sw_vers", "printf '15.0'");
  EXPECT_EQ(ordered::parse(get_state())["macos"], 14);
  EXPECT_EQ(tools_.calls(), std::vector<std::string>{"sw_vers|-productVersion"});
}

TEST_F(PageReadsTest, LogShowsTheLast300EntriesWithTabs) {
  start(State{});
  std::string text = "no tab here\n";
  for (int i = 1; i <= 301; ++i) text += std::to_string(i) + "\tline " + std::to_string(i) + "\n";
  text += "also no tab\r\n+302\ta\tb\r\n";
  write_log(text);
  const ordered log = ordered::parse(get_state())["log"];
  ASSERT_EQ(log.size(), 300u);
  EXPECT_EQ(log.front(), ordered::parse(R"([3,"line 3"])"));
  EXPECT_EQ(log.back(), ordered::parse(R"([302,"a\tb"])"));

  write_log("1\tok\n2\tbad \xff\n");  // not UTF-8: no entries at all
  EXPECT_EQ(ordered::parse(get_state())["log"], ordered::array());
}

TEST_F(PageReadsTest, MacosVersionFromSwVersOutput) {
  struct {
    const char* out;
    std::uint32_t major;
  } cases[] = {
      {"14.6.1", 14},
      {"26.0", 26},
      {"27\n", 27},
      {"", 0},
      {" 15 .2", 15},
      {"+13.1", 13},
      {"-13.1", 0},
      {"+", 0},
      {"1x.2", 0},
      {"\xff.1", 0},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999999999999999.1", 0},
      {".5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_macos_major(c.out), c.major) << c.out;
}

TEST_F(PageReadsTest, MacosVersionIgnoresTheExitStatus) {
  tools_.add("sw_vers", "printf '13.5\\n'; exit 1");
  EXPECT_EQ(macos_major_version(), 13u);
}

TEST_F(PageReadsTest, MacosVersionWithoutSwVersIsZero) {
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(macos_major_version(), 0u);
}

TEST_F(PageReadsTest, ChecksUnderStandIns) {
  State s;
  s.clients = {client("safari", "Safari", "Safari")};
  start(s);
  // Nothing granted: Safari alone does not count as an extension.
  EXPECT_EQ(get_checks(),
            "[{\"id\":\"extension\",\"ok\":false,\"detail\":[\"Safari\"]},"
            "{\"id\":\"startup\",\"ok\":false,\"detail\":[]},"
            "{\"id\":\"disk\",\"ok\":false,\"detail\":[]},"
            "{\"id\":\"accessibility\",\"ok\":false,\"detail\":[]},"
            "{\"id\":\"automation\",\"ok\":false,\"detail\":[]}]");
  EXPECT_EQ(tools_.calls(), std::vector<std::string>{kSystemEvents});
  EXPECT_FALSE(macos::last_permission_question_for_tests()->ask);

  // Everything granted.
  lock_state()->clients.push_back(client("ext-1", "Work <b>", "Chrome"));
  ASSERT_TRUE(set_autostart(true));
  std::filesystem::create_directories(home() / "Library/Safari");
  test::write_file(home() / "Library/Safari/Bookmarks.plist", "");
  macos::set_process_trusted_for_tests(true);
  macos::set_automation_answer_for_tests(0);
  EXPECT_EQ(get_checks(),
            "[{\"id\":\"extension\",\"ok\":true,\"detail\":[\"Safari\",\"Work <b>\"]},"
            "{\"id\":\"startup\",\"ok\":true,\"detail\":[]},"
            "{\"id\":\"disk\",\"ok\":true,\"detail\":[]},"
            "{\"id\":\"accessibility\",\"ok\":true,\"detail\":[]},"
            "{\"id\":\"automation\",\"ok\":true,\"detail\":[]}]");

  // "open" that cannot be started changes nothing but the call.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(ordered::parse(get_checks())[4]["ok"], true);
}

TEST_F(PageReadsTest, OpenCheckActions) {
  start(State{});
  struct Case {
    const char* id;
    bool automation_allowed;
    std::vector<std::string> calls;
    std::uint64_t tray;
    int prompts;
  };
  const Case cases[] = {
      {"disk", false, {kPane + "Privacy_AllFiles"}, 0, 0},
      {"startup", false, {}, 1, 0},
      {"automation", false, {kSystemEvents, kPane + "Privacy_Automation"}, 0, 0},
      {"automation", true, {kSystemEvents}, 0, 0},
      {"accessibility", false, {kPane + "Privacy_Accessibility"}, 0, 1},
      {"Disk", false, {}, 0, 0},
      {"", false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    reset(State{});
    macos::set_automation_answer_for_tests(c.automation_allowed ? std::optional(0) : std::nullopt);
    const int prompts0 = macos::trust_prompts_for_tests();
    EXPECT_EQ(open_check(c.id), "null");
    EXPECT_EQ(tools_.calls(), c.calls);
    EXPECT_EQ(tray_refreshes(), c.tray);
    EXPECT_EQ(macos::trust_prompts_for_tests() - prompts0, c.prompts);
  }
  EXPECT_TRUE(autostart_enabled());  // written by "startup"
  EXPECT_TRUE(macos::last_permission_question_for_tests()->ask);

  const std::string page = open_check("extension");
  EXPECT_TRUE(page.starts_with("\"https://")) << page;
  EXPECT_TRUE(page.ends_with("/extension\"")) << page;
}

TEST_F(PageReadsTest, StartupCheckOpensLoginItemsWhenTheItemCannotBeWritten) {
  start(State{});
  test::write_file(home() / "Library", "");  // a file where the folder must go
  reset(State{});
  EXPECT_EQ(open_check("startup"), "null");
  EXPECT_EQ(tools_.calls(),
            std::vector<std::string>{"open|x-apple.systempreferences:com.apple.LoginItems-Settings."
                                     "extension"});
  EXPECT_EQ(tray_refreshes(), 1u);
  EXPECT_FALSE(autostart_enabled());
}

TEST_F(PageReadsTest, SetAutostartRefreshesTheTrayAndPassesTheError) {
  start(State{});
  reset(State{});
  EXPECT_TRUE(set_autostart_command(true));
  EXPECT_TRUE(autostart_enabled());
  EXPECT_TRUE(set_autostart_command(false));
  EXPECT_FALSE(autostart_enabled());
  unsetenv("HOME");
  const Status no_home = set_autostart_command(true);
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "no HOME");
  EXPECT_EQ(tray_refreshes(), 3u);
}

TEST(OpenUrl, OnlyHttpsAddressesMayBeOpened) {
  struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://", true},
      {"https://example.org/x?y", true},
      {"http://example.org", false},
      {"HTTPS://example.org", false},
      {"https:/", false},
      {" https://x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_open_url(c.url), c.opens) << c.url;
}

}  // namespace
}  // namespace wendle
