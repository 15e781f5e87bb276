#pragma once
// The record rules shared by every reader: a record is an object (members in any order,
// unknown keys skipped, a record key twice fails) or an array of its field values in
// declaration order (ending early leaves fields missing; a value too many fails).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json_reader.h"

namespace wendle::record {

// Index of `key` in `names`, or -1.
inline int field_index(std::span<const std::string_view> names, std::string_view key) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// Reads one record. `lookup(key)` gives the field index of a member key or -1 to skip it;
// `read_field(i)` reads the value of field i at the reader's position. Bit i of `seen` is
// set for every field present (in either form).
template <typename Lookup, typename ReadField>
bool read_record(JsonReader& r, std::string_view what, std::span<const std::string_view> names,
                 Lookup&& lookup, std::uint32_t& seen, ReadField&& read_field) {
  seen = 0;
  const char c = r.peek();
  if (c == '{') {
    if (!r.begin_object()) return false;
    bool first = true;
    std::string_view key;
    while (r.next_member(first, key)) {
      const int i = lookup(key);
      if (i < 0) {
        if (!r.skip_value()) return false;
        continue;
      }
      const std::uint32_t bit = 1u << i;
      if (seen & bit) {
        return r.fail(std::string(what) + ": duplicate field `" +
                      std::string(names[static_cast<std::size_t>(i)]) + "`");
      }
      seen |= bit;
      if (!read_field(static_cast<std::size_t>(i))) return false;
    }
    return !r.failed();
  }
  if (c == '[') {
    if (!r.begin_array()) return false;
    bool first = true;
    std::size_t i = 0;
    while (r.next_element(first)) {
      if (i == names.size()) {
        return r.fail(std::string(what) + ": array of more than " + std::to_string(names.size()) +
                      " elements");
      }
      seen |= 1u << i;
      if (!read_field(i)) return false;
      ++i;
    }
    return !r.failed();
  }
  return r.fail("invalid type: expected " + std::string(what));
}

template <typename ReadField>
bool read_record(JsonReader& r, std::string_view what, std::span<const std::string_view> names,
                 std::uint32_t& seen, ReadField&& read_field) {
  return read_record(
      r, what, names, [names](std::string_view key) { return field_index(names, key); }, seen,
      read_field);
}

// Fails for the first field of `required` (a bit mask) that `seen` lacks.
inline bool require(JsonReader& r, std::string_view what, std::span<const std::string_view> names,
                    std::uint32_t seen, std::uint32_t required) {
  const std::uint32_t missing = required & ~seen;
  if (missing == 0) return true;
  std::size_t i = 0;
  while (!(missing & (1u << i))) ++i;
  return r.fail(std::string(what) + ": missing field `" + std::string(names[i]) + "`");
}

}  // namespace wendle::record
