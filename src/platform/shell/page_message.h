#pragma once
// The text a page sends through the bridge: {"name": string, "args": value}. Numbers must be
// whole and unsigned, as everywhere in the program's JSON.
#include <string>
#include <string_view>

#include "platform/json/json_value.h"
#include "platform/os/result.h"

namespace wendle::shell {

struct PageMessage {
  std::string name;
  JsonValue args;  // an empty object when the page sent none
};

Result<PageMessage> parse_page_message(std::string_view text);

}  // namespace wendle::shell
