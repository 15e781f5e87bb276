#include "main/ui_language.h"

#include <string>

#include "platform/os/process.h"
#include "platform/os/unicode_text.h"

namespace wendle {

bool portuguese_from_languages(std::string_view defaults_output) {
  const std::string text = utf8_lossy(defaults_output);
  const std::string_view first = std::string_view(text).substr(0, text.find(','));
  return first.find("pt") != std::string_view::npos;
}

bool detect_portuguese() {
  auto out = run_process("defaults", {"read", "-g", "AppleLanguages"});
  return out && portuguese_from_languages(out->out);
}

}  // namespace wendle
