#include "safari/safari_tools.h"

#include "platform/os/process.h"
#include "platform/os/unicode_text.h"

namespace wendle {

Result<std::string> run_osascript(const std::string& script,
                                  const std::vector<std::string>& arguments) {
  std::vector<std::string> args;
  args.reserve(arguments.size() + 3);
  args.push_back("-e");
  args.push_back(script);
  // Arguments are bookmark titles from any browser: after "--" a title such as "-e ..."
  // reaches the script as text instead of being taken as another statement to run.
  if (!arguments.empty()) args.push_back("--");
  args.insert(args.end(), arguments.begin(), arguments.end());
  auto r = run_process("osascript", args);
  if (!r) return r.failure();
  std::string text(trim_white_space(utf8_lossy(r->out) + utf8_lossy(r->err)));
  if (!r->succeeded()) return fail(std::move(text));
  return text;
}

bool safari_running() {
  auto r = run_process("pgrep", {"-x", "Safari"});
  return r && r->succeeded();
}

}  // namespace wendle
