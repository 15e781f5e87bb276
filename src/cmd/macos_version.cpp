#include <mutex>

#include "cmd/commands.h"
#include "platform/os/ascii.h"
#include "platform/os/process.h"
#include "platform/os/unicode_text.h"

namespace wendle {

std::uint32_t parse_macos_major(std::string_view output) {
  const std::string text = utf8_lossy(output);
  std::string_view major = std::string_view(text).substr(0, text.find('.'));
  major = trim_white_space(major);
  const std::optional<std::uint64_t> value = parse_decimal_u64(major);
  return value && *value <= UINT32_MAX ? static_cast<std::uint32_t>(*value) : 0;
}

std::uint32_t macos_major_version() {
  static std::once_flag once;
  static std::uint32_t version = 0;
  std::call_once(once, [] {
    // The exit status does not matter: an answer on standard output is taken as it is.
    Result<ProcessOutput> run = run_process("sw_vers", {"-productVersion"});
    version = run ? parse_macos_major(run->out) : 0;
  });
  return version;
}

}  // namespace wendle
