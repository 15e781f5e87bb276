#include <mutex>
#include <optional>

#include "cmd/cmd_for_tests.h"
#include "cmd/commands.h"
#include "platform/os/ascii.h"
#include "platform/os/process.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

std::mutex g_version_mutex;
std::optional<std::uint32_t> g_version;  // guarded by g_version_mutex; set once per run

}  // namespace

std::uint32_t parse_macos_major(std::string_view output) {
  const std::string text = utf8_lossy(output);
  std::string_view major = std::string_view(text).substr(0, text.find('.'));
  major = trim_white_space(major);
  const std::optional<std::uint64_t> value = parse_decimal_u64(major);
  return value && *value <= UINT32_MAX ? static_cast<std::uint32_t>(*value) : 0;
}

std::uint32_t macos_major_version() {
  std::lock_guard<std::mutex> guard(g_version_mutex);
  if (!g_version) {
    // The exit status does not matter: an answer on standard output is taken as it is.
    Result<ProcessOutput> run = run_process("sw_vers", {"-productVersion"});
    g_version = run ? parse_macos_major(run->out) : 0;
  }
  return *g_version;
}

void forget_macos_version_for_tests() {
  std::lock_guard<std::mutex> guard(g_version_mutex);
  g_version.reset();
}

}  // namespace wendle
