#include <array>

#include "cmd/commands.h"
#include "core/core.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

using Run = void (*)(AppHandle*, shell::CommandCall&);

void answer_null(shell::CommandCall& call) { call.answer(std::string(kNullAnswer)); }

void answer_status(shell::CommandCall& call, const Status& status) {
  if (status) {
    answer_null(call);
  } else {
    call.refuse(status.error());
  }
}

// Each command reads its arguments in the listed order; a reader that refuses one has
// answered the call already, and the command then does nothing at all.
constexpr std::array<std::pair<std::string_view, Run>, 13> kCommands = {{
    {"get_state", [](AppHandle*, shell::CommandCall& call) { call.answer(get_state()); }},
    {"get_checks", [](AppHandle*, shell::CommandCall& call) { call.answer(get_checks()); }},
    {"open_check",
     [](AppHandle*, shell::CommandCall& call) {
       if (auto id = call.string_arg("id")) call.answer(open_check(*id));
     }},
    {"open_url",
     [](AppHandle*, shell::CommandCall& call) {
       auto url = call.string_arg("url");
       if (!url) return;
       if (may_open_url(*url)) (void)shell::open_with_default_handler(*url);
       answer_null(call);
     }},
    {"resolve",
     [](AppHandle*, shell::CommandCall& call) {
       auto id = call.string_arg("id");
       if (!id) return;
       auto apply = call.bool_arg("apply");
       if (!apply) return;
       resolve(*id, *apply);
       answer_null(call);
     }},
    {"rename",
     [](AppHandle*, shell::CommandCall& call) {
       auto id = call.string_arg("id");
       if (!id) return;
       auto label = call.string_arg("label");
       if (!label) return;
       rename(*id, *label);
       answer_null(call);
     }},
    {"set_enabled",
     [](AppHandle*, shell::CommandCall& call) {
       auto id = call.string_arg("id");
       if (!id) return;
       auto on = call.bool_arg("on");
       if (!on) return;
       answer_status(call, set_enabled(*id, *on));
     }},
    {"forget",
     [](AppHandle*, shell::CommandCall& call) {
       auto id = call.string_arg("id");
       if (!id) return;
       forget(*id);
       answer_null(call);
     }},
    {"sync_now",
     [](AppHandle*, shell::CommandCall& call) {
       sync_now();
       answer_null(call);
     }},
    {"set_paused",
     [](AppHandle*, shell::CommandCall& call) {
       auto on = call.bool_arg("on");
       if (!on) return;
       set_paused(*on);
       answer_null(call);
     }},
    {"open_backups",
     [](AppHandle*, shell::CommandCall& call) {
       (void)shell::open_with_default_handler(utf8_lossy(backups_dir().string()));
       answer_null(call);
     }},
    {"set_autostart",
     [](AppHandle*, shell::CommandCall& call) {
       auto on = call.bool_arg("on");
       if (!on) return;
       answer_status(call, set_autostart_command(*on));
     }},
    {"quit",
     [](AppHandle* app, shell::CommandCall& call) {
       answer_null(call);
       shell::exit(app, 0);
     }},
}};

}  // namespace

bool invoke_handler(AppHandle* app, shell::CommandCall& call) {
  for (const auto& [name, run] : kCommands) {
    if (call.name() == name) {
      run(app, call);
      return true;
    }
  }
  return false;
}

}  // namespace wendle
