// The probe page in a real WebKit view under Xvfb: its policy, the bridge's commands and
// built-ins, events from another thread, and navigation away from the app's pages.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/shell/app_state.h"
#include "support/shell_fixture.h"
#include "support/xvfb.h"

namespace wendle {
namespace {

struct ProbeRun {
  int exit_code = -1;
  nlohmann::json results;
  std::string href_after_navigation;
  std::string view_uri;
  int needs_id_bodies = 0;
};

ProbeRun run_one_probe() {
  test::Xvfb::shared();
  test::quiet_webkit_environment();
  auto icon = test::test_icon_pixels();
  ProbeRun run;
  shell::AppBuilder builder;
  builder.commands([&run](AppHandle* app, shell::CommandCall& call) {
    const std::string& name = call.name();
    if (name == "echo") {
      call.answer(to_json_text(call.args()));
    } else if (name == "needs_id") {
      auto id = call.string_arg("id");
      if (!id) return true;
      ++run.needs_id_bodies;
      call.answer("\"" + *id + "\"");
    } else if (name == "refuse") {
      call.refuse("nope");
    } else if (name == "answer_later") {
      std::thread([call]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        call.answer("\"late\"");
      }).detach();
    } else if (name == "drop") {
      // Neither answered nor refused: the shell refuses it once the last copy is gone.
    } else if (name == "emit_ping") {
      std::thread([app] { shell::emit(app, "ping", R"({"n":1})"); }).detach();
      call.answer("null");
    } else if (name == "report") {
      auto text = call.string_arg("results");
      if (!text) return true;
      run.results = nlohmann::json::parse(*text);
      call.answer("null");
    } else if (name == "after_navigation") {
      auto href = call.string_arg("href");
      if (!href) return true;
      run.href_after_navigation = *href;
      const char* uri = webkit_web_view_get_uri(shell::window_state(app, "main")->view);
      run.view_uri = uri != nullptr ? uri : "";
      call.answer("null");
      shell::exit(app, 0);
    } else {
      return false;
    }
    return true;
  });
  builder.setup([](AppHandle* app) -> Status {
    auto window = shell::build_window(app, test::main_window_settings("Probe"));
    if (!window) return fail(window.error());
    return {};
  });
  auto app = builder.build(test::test_app_config("Probe", icon), {"shell_page_test"});
  if (!app) {
    ADD_FAILURE() << app.error();
    return run;
  }
  AppHandle* handle = *app;
  std::thread([handle] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    shell::exit(handle, 99);
  }).detach();
  run.exit_code = shell::run_event_loop(handle, {});
  return run;
}

// One run per process: GTK takes its display once.
const ProbeRun& run_probe() {
  static const ProbeRun run = run_one_probe();
  return run;
}

nlohmann::json err(const std::string& text) { return {{"err", text}}; }

TEST(ShellPage, CommandsReachTheHandlerAndBuiltinsFollowTheCapabilityList) {
  const ProbeRun& run = run_probe();
  ASSERT_EQ(run.exit_code, 0) << "the probe did not finish";
  const nlohmann::json& r = run.results;
  EXPECT_EQ(r["bridge"], "object");
  EXPECT_EQ(r["echo"],
            nlohmann::json({{"ok", {{"flag", true}, {"n", 7}, {"text", "h\u00e9 \"q\""}}}}));
  EXPECT_EQ(r["no_args"], nlohmann::json({{"ok", nlohmann::json::object()}}));
  EXPECT_EQ(r["with_arg"], nlohmann::json({{"ok", "a"}}));
  EXPECT_EQ(r["later"], nlohmann::json({{"ok", "late"}}));

  // Refusals: the shell's own texts, and the command body never runs on bad args.
  EXPECT_EQ(r["missing_arg"], err("invalid args `id` for command `needs_id`: missing string"));
  EXPECT_EQ(r["wrong_type"],
            err("invalid args `id` for command `needs_id`: expected string, found number"));
  EXPECT_EQ(run.needs_id_bodies, 1);
  EXPECT_EQ(r["not_object"], err("invalid args for command `echo`: expected an object"));
  EXPECT_EQ(r["unknown"], err("unknown command `no_such_command`"));
  EXPECT_EQ(r["refused"], err("nope"));
  EXPECT_EQ(r["dropped"], err("command `drop` ended without an answer"));
  EXPECT_EQ(r["not_listed"], err("built-in command `window.hide` is not allowed in window `main`"));
  EXPECT_EQ(r["not_supported"], err("built-in command `app.name` is not supported by this shell"));
  EXPECT_EQ(r["listen_bad"],
            err("invalid args `event` for command `event.listen`: missing string"));

  // The event emitted from another thread reached the listener, and only the one still listening.
  EXPECT_EQ(r["listen_id"], "number");
  EXPECT_EQ(r["events"], nlohmann::json::parse(R"([{"event":"ping","payload":{"n":1}}])"));
  EXPECT_FALSE(r["show"].contains("err")) << r["show"];
  EXPECT_FALSE(r["focus"].contains("err")) << r["focus"];
}

TEST(ShellPage, ServedWithItsPolicyAndKeptOnTheAppsPages) {
  const ProbeRun& run = run_probe();
  ASSERT_EQ(run.exit_code, 0) << "the probe did not finish";
  const nlohmann::json& r = run.results;
  EXPECT_EQ(r["inline_ran"], false);
  EXPECT_TRUE(r["eval_ran"].contains("err")) << r["eval_ran"];
  EXPECT_TRUE(r["missing_file"].contains("err")) << r["missing_file"];
  EXPECT_EQ(r["css_type"], nlohmann::json({{"ok", "text/css; charset=utf-8"}}));
  std::string hash = test::shell_page_assets().script_hashes.at(0);
  EXPECT_EQ(r["page_csp"], nlohmann::json({{"ok",
                                            "default-src 'self'; img-src 'self' data:; "
                                            "style-src 'self' 'unsafe-inline'; "
                                            "script-src 'self' " +
                                                hash}}));
  EXPECT_EQ(run.href_after_navigation, "wendle://app/index.html");
  EXPECT_EQ(run.view_uri, "wendle://app/index.html");
}

}  // namespace
}  // namespace wendle
