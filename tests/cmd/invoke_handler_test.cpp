// The dispatcher through the shell's own command calls and argument readers: names, refused
// arguments that change nothing, answers and refusals, and the system's default handler
// (a recording handler registered for https addresses and folders in a temporary XDG tree).
#include "platform/shell/command_reply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cmd/cmd_fixture.h"
#include "cmd/commands.h"
#include "core/login_item.h"
#include "platform/json/json_value.h"

namespace wendle {
namespace {

using test::client;

struct Sent {
  bool ok = false;
  std::string text;
  friend bool operator==(const Sent&, const Sent&) = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << (s.ok ? "answer " : "refused ") << s.text;
}

class InvokeHandlerTest : public test::CmdTest {
 protected:
  // What the page gets for one call; nullopt when the dispatcher declines the name.
  static std::optional<Sent> call(const std::string& name,
                                  JsonValue args = JsonValue::make_object()) {
    auto sent = std::make_shared<std::optional<Sent>>();
    bool handled = false;
    {
      auto reply =
          std::make_shared<shell::CommandCall::Reply>(name, [sent](bool ok, std::string text) {
            *sent = Sent{ok, std::move(text)};
          });
      shell::CommandCall c(name, std::move(args), std::move(reply));
      handled = invoke_handler(nullptr, c);
    }  // a call left without an answer is refused here, and would show
    if (!handled) return std::nullopt;
    return sent->value_or(Sent{false, "no reply at all"});
  }
  static JsonValue args(std::initializer_list<std::pair<const char*, JsonValue>> members) {
    JsonValue v = JsonValue::make_object();
    for (const auto& [k, m] : members) v.set(k, m);
    return v;
  }

  // The recording default handler: every address it is given, one a line.
  void register_default_handler() {
    const auto xdg = dir_.path() / "xdg";
    std::filesystem::create_directories(xdg / "data/applications");
    std::filesystem::create_directories(xdg / "config");
    const auto script = xdg / "record.sh";
    test::write_file(script,
                     "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_file().string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    test::write_file(xdg / "data/applications/wendle-recorder.desktop",
                     "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                         " %u\nMimeType=x-scheme-handler/https;inode/directory;\n");
    test::write_file(xdg / "config/mimeapps.list",
                     "[Default Applications]\nx-scheme-handler/https=wendle-recorder.desktop\n"
                     "inode/directory=wendle-recorder.desktop\n");
    setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (xdg / "none").c_str(), 1);
  }
  std::filesystem::path opened_file() const { return dir_.path() / "opened.log"; }
  // The handler runs on its own: wait until it wrote `lines` lines, or a few seconds.
  std::vector<std::string> opened(std::size_t lines) const {
    std::vector<std::string> out;
    for (int i = 0; i < 100; ++i) {
      out.clear();
      std::istringstream in(test::read_file(opened_file()));
      for (std::string l; std::getline(in, l);) out.push_back(l);
      if (out.size() >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
  }
};

State two_clients() {
  State s;
  s.clients = {client("a", "Work"), client("b", "Home")};
  return s;
}

TEST_F(InvokeHandlerTest, RefusedArgumentsChangeNothing) {
  start(two_clients());
  struct Case {
    const char* name;
    JsonValue args;
    const char* error;
  };
  const Case cases[] = {
      {"set_paused", args({}), "invalid args `on` for command `set_paused`: missing boolean"},
      {"set_paused", args({{"on", "true"}}),
       "invalid args `on` for command `set_paused`: expected boolean, found string"},
      {"rename", args({{"id", "a"}}), "invalid args `label` for command `rename`: missing string"},
      // The first argument is read first: the label is not looked at.
      {"rename", args({{"label", 5}}), "invalid args `id` for command `rename`: missing string"},
      {"resolve", args({{"id", "a"}, {"apply", 1}}),
       "invalid args `apply` for command `resolve`: expected boolean, found number"},
      {"set_enabled", args({{"id", "a"}, {"on", nullptr}}),
       "invalid args `on` for command `set_enabled`: expected boolean, found null"},
      {"forget", args({{"id", true}}),
       "invalid args `id` for command `forget`: expected string, found boolean"},
      {"open_check", args({}), "invalid args `id` for command `open_check`: missing string"},
      {"open_url", args({}), "invalid args `url` for command `open_url`: missing string"},
      {"set_autostart", args({{"on", "yes"}}),
       "invalid args `on` for command `set_autostart`: expected boolean, found string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset(two_clients());
    EXPECT_EQ(call(c.name, c.args), (Sent{false, c.error}));
    EXPECT_EQ(*lock_state(), two_clients());
    EXPECT_FALSE(saved());
    EXPECT_EQ(log_texts(), std::vector<std::string>{});
    EXPECT_EQ(tray_refreshes(), 0u);
    EXPECT_EQ(wakes(), 0u);
    EXPECT_EQ(tools_.calls(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(home() / "Library"));
  }
}

TEST_F(InvokeHandlerTest, NamesAnswersAndRefusals) {
  start(two_clients());
  EXPECT_FALSE(call("Get_State"));
  EXPECT_FALSE(call("get_state "));
  EXPECT_FALSE(call("builtin:event.listen"));

  const std::optional<Sent> state = call("get_state");
  ASSERT_TRUE(state && state->ok);
  EXPECT_TRUE(state->text.starts_with("{\"clients\":[{\"id\":\"a\"")) << state->text;
  EXPECT_EQ(call("get_state")->text, get_state());
  EXPECT_EQ(call("get_checks"), (Sent{true, get_checks()}));
  EXPECT_EQ(call("open_check", args({{"id", "extension"}})), (Sent{true, open_check("extension")}));
  EXPECT_EQ(call("open_check", args({{"id", "nothing"}})), (Sent{true, "null"}));

  reset(two_clients());
  EXPECT_EQ(call("set_enabled", args({{"id", "zz"}, {"on", false}})),
            (Sent{false, "unknown browser"}));
  EXPECT_EQ(saved(), two_clients());
  EXPECT_EQ(call("set_enabled", args({{"id", "b"}, {"on", false}})), (Sent{true, "null"}));
  EXPECT_FALSE(lock_state()->clients[1].enabled);
  EXPECT_EQ(call("rename", args({{"id", "a"}, {"label", " Desk "}})), (Sent{true, "null"}));
  EXPECT_EQ(lock_state()->clients[0].label, "Desk");
  EXPECT_EQ(call("resolve", args({{"id", "a"}, {"apply", false}})), (Sent{true, "null"}));
  EXPECT_EQ(call("forget", args({{"id", "b"}})), (Sent{true, "null"}));
  EXPECT_EQ(lock_state()->clients.size(), 1u);
  EXPECT_EQ(call("sync_now"), (Sent{true, "null"}));
  EXPECT_EQ(call("set_paused", args({{"on", true}})), (Sent{true, "null"}));
  EXPECT_TRUE(lock_state()->paused);
  EXPECT_EQ(log_texts(),
            (std::vector<std::string>{"Desk: you chose to restore its bookmarks", "sync paused"}));
  EXPECT_EQ(wakes(), 2u);  // resolve and sync_now; pausing wakes nobody

  EXPECT_EQ(call("set_autostart", args({{"on", true}})), (Sent{true, "null"}));
  EXPECT_TRUE(std::filesystem::exists(*launch_agent_path()));
  unsetenv("HOME");
  EXPECT_EQ(call("set_autostart", args({{"on", false}})), (Sent{false, "no HOME"}));
}

TEST_F(InvokeHandlerTest, OpensOnlyHttpsAddressesAndTheBackupsFolder) {
  register_default_handler();
  start(State{});
  for (const char* url : {"http://example.org/", "HTTPS://example.org/", "file:///etc/passwd",
                          "javascript:alert(1)", "https:/x"}) {
    EXPECT_EQ(call("open_url", args({{"url", url}})), (Sent{true, "null"})) << url;
  }
  EXPECT_EQ(call("open_url", args({{"url", "https://example.org/a?b=c"}})), (Sent{true, "null"}));
  EXPECT_EQ(opened(1), std::vector<std::string>{"https://example.org/a?b=c"});

  EXPECT_EQ(call("open_backups"), (Sent{true, "null"}));
  const std::vector<std::string> both = opened(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], (data() / "backups").string());  // GIO hands a local folder over as a path
}

}  // namespace
}  // namespace wendle
