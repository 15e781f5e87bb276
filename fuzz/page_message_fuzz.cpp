// The page's bridge messages on arbitrary text. A message it accepts, written back as JSON,
// must parse again to the same command name and arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/json_value.h"
#include "platform/shell/page_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto msg = wendle::shell::parse_page_message(text);
  if (!msg) return 0;
  if (msg->args.is_null()) std::abort();  // no args, or null, read as an empty object
  wendle::JsonValue whole = wendle::JsonValue::make_object();
  whole.set("name", wendle::JsonValue(msg->name));
  whole.set("args", msg->args);
  auto again = wendle::shell::parse_page_message(wendle::to_json_text(whole));
  if (!again || again->name != msg->name || !(again->args == msg->args)) std::abort();
  return 0;
}
