#pragma once
// A JSON value built in memory, for answers whose objects must come out with their keys in
// ascending byte order whatever order they were filled in. Numbers are unsigned 64-bit.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wendle {

class JsonValue {
 public:
  enum class Kind { null, boolean, number, string, array, object };
  struct Member;
  using Array = std::vector<JsonValue>;
  // Kept sorted by key (ascending bytes), keys unique.
  using Object = std::vector<Member>;

  JsonValue();  // null
  // Out of line: Member is incomplete inside this class.
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();
  JsonValue(std::nullptr_t);
  JsonValue(bool b);
  JsonValue(std::uint64_t n);
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, std::uint64_t>) JsonValue(T n);
  JsonValue(std::string s);
  JsonValue(std::string_view s);
  JsonValue(const char* s);
  JsonValue(Array items);

  static JsonValue make_array();
  static JsonValue make_object();

  Kind kind() const;
  bool is_null() const { return kind() == Kind::null; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Accessors; the value must be of that kind.
  bool as_bool() const;
  std::uint64_t as_u64() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;

  // Appends to an array; a value of another kind becomes an empty array first.
  // Returns the new element.
  JsonValue& push(JsonValue v);
  // Room for n elements of an array or members of an object; a null becomes an array.
  void reserve(std::size_t n);

  // Sets the member `key` of an object, replacing an earlier one; a value of another kind
  // becomes an empty object first. Returns *this, so that calls chain.
  JsonValue& set(std::string key, JsonValue v);
  // The member `key`, created as null when missing; a null becomes an empty object first
  // (any other non-object too).
  JsonValue& slot(std::string_view key);
  // The member `key`, or nullptr when this is no object or lacks it.
  const JsonValue* find(std::string_view key) const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  Object& object_for_write();
  std::variant<std::nullptr_t, bool, std::uint64_t, std::string, Array, Object> v_;
};

struct JsonValue::Member {
  std::string key;
  JsonValue value;
  friend bool operator==(const Member&, const Member&) = default;
};

// Defined here, where Member is complete: clang needs the destructor of a delegating
// constructor's class, and with it the destructor of a vector of Member.
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, std::uint64_t>) JsonValue::JsonValue(T n)
    : JsonValue(static_cast<std::uint64_t>(n)) {}

// Compact text: no whitespace, strings and numbers as append_json_string/append_json_u64.
std::string to_json_text(const JsonValue& v);
// Appends the compact text to `out` (which keeps its capacity for reuse).
void to_json_text(const JsonValue& v, std::string& out);

}  // namespace wendle
