#include "platform/shell/page_message.h"

#include <cstdint>

#include "platform/json/json_reader.h"

namespace wendle::shell {
namespace {

bool read_value(JsonReader& in, JsonValue& out) {
  switch (in.peek()) {
    case '{': {
      if (!in.begin_object()) return false;
      out = JsonValue::make_object();
      bool first = true;
      std::string_view key;
      while (in.next_member(first, key)) {
        std::string name(key);
        if (!read_value(in, out.slot(name))) return false;
      }
      return !in.failed();
    }
    case '[': {
      if (!in.begin_array()) return false;
      out = JsonValue::make_array();
      bool first = true;
      while (in.next_element(first))
        if (!read_value(in, out.push(JsonValue()))) return false;
      return !in.failed();
    }
    case '"': {
      std::string s;
      if (!in.read_string(s)) return false;
      out = JsonValue(std::move(s));
      return true;
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!in.read_bool(b)) return false;
      out = JsonValue(b);
      return true;
    }
    case 'n':
      out = JsonValue();
      return in.try_null() || in.fail("expected a value");
    default: {
      std::uint64_t n = 0;
      if (!in.read_u64(n)) return false;
      out = JsonValue(n);
      return true;
    }
  }
}

}  // namespace

Result<PageMessage> parse_page_message(std::string_view text) {
  JsonReader in(text);
  JsonValue v;
  if (!read_value(in, v) || !in.finish()) return fail("unreadable bridge message: " + in.error());
  const JsonValue* name = v.find("name");
  if (name == nullptr || name->kind() != JsonValue::Kind::string)
    return fail("bridge message without a command name");
  PageMessage msg{name->as_string(), JsonValue::make_object()};
  if (const JsonValue* args = v.find("args"); args != nullptr && !args->is_null()) msg.args = *args;
  return msg;
}

}  // namespace wendle::shell
