#include <utility>

#include "platform/shell/command_reply.h"
#include "platform/shell/shell.h"

namespace wendle::shell {
namespace {

std::string_view kind_name(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return "boolean";
    case JsonValue::Kind::number:
      return "number";
    case JsonValue::Kind::string:
      return "string";
    case JsonValue::Kind::array:
      return "array";
    case JsonValue::Kind::object:
      return "object";
  }
  return "value";
}

}  // namespace

CommandCall::CommandCall(std::string name, JsonValue args, std::shared_ptr<Reply> reply)
    : name_(std::move(name)), args_(std::move(args)), reply_(std::move(reply)) {}

void CommandCall::answer(std::string json_text) {
  if (reply_) reply_->finish(true, std::move(json_text));
}

void CommandCall::refuse(std::string error) {
  if (reply_) reply_->finish(false, std::move(error));
}

namespace {

// The argument `key` when it has the wanted kind; otherwise the call is refused.
const JsonValue* typed_arg(CommandCall& call, std::string_view key, JsonValue::Kind want) {
  const JsonValue* v = call.args().find(key);
  if (v != nullptr && v->kind() == want) return v;
  std::string text = "invalid args `" + std::string(key) + "` for command `" + call.name() + "`: ";
  if (v == nullptr) {
    text += "missing " + std::string(kind_name(want));
  } else {
    text +=
        "expected " + std::string(kind_name(want)) + ", found " + std::string(kind_name(v->kind()));
  }
  call.refuse(std::move(text));
  return nullptr;
}

}  // namespace

std::optional<std::string> CommandCall::string_arg(std::string_view key) {
  const JsonValue* v = typed_arg(*this, key, JsonValue::Kind::string);
  if (v == nullptr) return std::nullopt;
  return v->as_string();
}

std::optional<bool> CommandCall::bool_arg(std::string_view key) {
  const JsonValue* v = typed_arg(*this, key, JsonValue::Kind::boolean);
  if (v == nullptr) return std::nullopt;
  return v->as_bool();
}

std::optional<std::uint64_t> CommandCall::u64_arg(std::string_view key) {
  const JsonValue* v = typed_arg(*this, key, JsonValue::Kind::number);
  if (v == nullptr) return std::nullopt;
  return v->as_u64();
}

}  // namespace wendle::shell
