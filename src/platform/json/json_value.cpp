#include "platform/json/json_value.h"

#include <algorithm>
#include <utility>

#include "platform/json/json_writer.h"

namespace wendle {

JsonValue::JsonValue() : v_(nullptr) {}
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;
JsonValue::JsonValue(std::nullptr_t) : v_(nullptr) {}
JsonValue::JsonValue(bool b) : v_(b) {}
JsonValue::JsonValue(std::uint64_t n) : v_(n) {}
JsonValue::JsonValue(std::string s) : v_(std::move(s)) {}
JsonValue::JsonValue(std::string_view s) : v_(std::string(s)) {}
JsonValue::JsonValue(const char* s) : v_(std::string(s)) {}
JsonValue::JsonValue(Array items) : v_(std::move(items)) {}

JsonValue JsonValue::make_array() { return JsonValue(Array{}); }
JsonValue JsonValue::make_object() {
  JsonValue v;
  v.v_ = Object{};
  return v;
}

JsonValue::Kind JsonValue::kind() const { return static_cast<Kind>(v_.index()); }

bool JsonValue::as_bool() const { return std::get<bool>(v_); }
std::uint64_t JsonValue::as_u64() const { return std::get<std::uint64_t>(v_); }
const std::string& JsonValue::as_string() const { return std::get<std::string>(v_); }
const JsonValue::Array& JsonValue::as_array() const { return std::get<Array>(v_); }
JsonValue::Array& JsonValue::as_array() { return std::get<Array>(v_); }
const JsonValue::Object& JsonValue::as_object() const { return std::get<Object>(v_); }

JsonValue& JsonValue::push(JsonValue v) {
  if (!is_array()) v_ = Array{};
  Array& a = std::get<Array>(v_);
  a.push_back(std::move(v));
  return a.back();
}

void JsonValue::reserve(std::size_t n) {
  if (is_object()) {
    std::get<Object>(v_).reserve(n);
    return;
  }
  if (!is_array()) v_ = Array{};
  std::get<Array>(v_).reserve(n);
}

JsonValue::Object& JsonValue::object_for_write() {
  if (!is_object()) v_ = Object{};
  return std::get<Object>(v_);
}

namespace {
// std::string compares through char_traits<char>, which orders as unsigned bytes.
auto member_lower_bound(JsonValue::Object& o, std::string_view key) {
  return std::lower_bound(
      o.begin(), o.end(), key,
      [](const JsonValue::Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}
}  // namespace

JsonValue& JsonValue::set(std::string key, JsonValue v) {
  Object& o = object_for_write();
  auto it = member_lower_bound(o, key);
  if (it != o.end() && it->key == key) {
    it->value = std::move(v);
  } else {
    o.insert(it, Member{std::move(key), std::move(v)});
  }
  return *this;
}

JsonValue& JsonValue::slot(std::string_view key) {
  Object& o = object_for_write();
  auto it = member_lower_bound(o, key);
  if (it == o.end() || it->key != key) it = o.insert(it, Member{std::string(key), JsonValue()});
  return it->value;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = std::get<Object>(v_);
  auto it = std::lower_bound(o.begin(), o.end(), key, [](const Member& m, std::string_view k) {
    return std::string_view(m.key) < k;
  });
  return it != o.end() && it->key == key ? &it->value : nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

void to_json_text(const JsonValue& v, std::string& out) {
  switch (v.kind()) {
    case JsonValue::Kind::null:
      out.append("null");
      break;
    case JsonValue::Kind::boolean:
      out.append(v.as_bool() ? "true" : "false");
      break;
    case JsonValue::Kind::number:
      append_json_u64(out, v.as_u64());
      break;
    case JsonValue::Kind::string:
      append_json_string(out, v.as_string());
      break;
    case JsonValue::Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        to_json_text(e, out);
      }
      out.push_back(']');
      break;
    }
    case JsonValue::Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const JsonValue::Member& m : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, m.key);
        out.push_back(':');
        to_json_text(m.value, out);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_json_text(const JsonValue& v) {
  std::string out;
  to_json_text(v, out);
  return out;
}

}  // namespace wendle
