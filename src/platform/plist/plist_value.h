#pragma once
// An ordered property-list value tree. Every kind a property list can hold is carried as
// read, so a document can be changed in a few places and written back without losing
// anything else: integers keep their full 128-bit range, dates stay the raw double of
// seconds since 2001-01-01, and dictionaries keep their keys in document order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace wendle::plist {

class Value;
struct DictEntry;

// A signed integer of up to 128 bits: the value is hi * 2^64 + lo, hi being signed.
struct Integer {
  std::int64_t hi = 0;
  std::uint64_t lo = 0;

  static Integer from_signed(std::int64_t v) {
    return {v < 0 ? -1 : 0, static_cast<std::uint64_t>(v)};
  }
  static Integer from_unsigned(std::uint64_t v) { return {0, v}; }
  // True when the value is in the range of a signed 64-bit integer.
  bool fits_int64() const {
    return (hi == 0 && lo < (1ULL << 63)) || (hi == -1 && lo >= (1ULL << 63));
  }
  friend bool operator==(const Integer&, const Integer&) = default;
};

// NaN equals NaN here, so that a document compares equal to its own round trip.
struct Real {
  double v = 0;
  friend bool operator==(const Real& a, const Real& b) {
    return a.v == b.v || (a.v != a.v && b.v != b.v);
  }
};

// Seconds since 2001-01-01 00:00:00 UTC, exactly as stored.
struct Date {
  double v = 0;
  friend bool operator==(const Date& a, const Date& b) {
    return a.v == b.v || (a.v != a.v && b.v != b.v);
  }
};

struct Data {
  std::string bytes;
  friend bool operator==(const Data&, const Data&) = default;
};

struct Uid {
  std::uint64_t v = 0;
  friend bool operator==(const Uid&, const Uid&) = default;
};

using Array = std::vector<Value>;

// Keys in insertion order. Small dictionaries are searched linearly; past a few entries a
// hash index keeps lookups constant, so a folder with thousands of keys costs no scans.
class Dict {
 public:
  Dict();
  Dict(const Dict& other);
  Dict(Dict&& other) noexcept;
  Dict& operator=(const Dict& other);
  Dict& operator=(Dict&& other) noexcept;
  ~Dict();

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Replaces the value in place when the key is present, appends the key otherwise.
  void insert(std::string key, Value value);
  // Removes the key; the last entry moves into its place. False when the key is absent.
  bool remove(std::string_view key);

  // Entries in order.
  const DictEntry* begin() const;
  const DictEntry* end() const;
  DictEntry* begin();
  DictEntry* end();
  const DictEntry& at(std::size_t i) const;

  void reserve(std::size_t n);

  friend bool operator==(const Dict& a, const Dict& b);

 private:
  void build_index();
  std::ptrdiff_t position(std::string_view key) const;

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;

  std::vector<DictEntry> entries_;
  std::unique_ptr<Index> index_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Boolean, Integer, Real, Date, Data, String, Uid, Array, Dict };

  Value() : v_(false) {}
  Value(bool b) : v_(b) {}
  Value(Integer i) : v_(i) {}
  Value(Real r) : v_(r) {}
  Value(Date d) : v_(d) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Uid u) : v_(u) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dict d) : v_(std::move(d)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_dict() const { return kind() == Kind::Dict; }

  // Each accessor gives nullptr when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const Integer* as_integer() const { return std::get_if<Integer>(&v_); }
  const Real* as_real() const { return std::get_if<Real>(&v_); }
  const Date* as_date() const { return std::get_if<Date>(&v_); }
  const Data* as_data() const { return std::get_if<Data>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Uid* as_uid() const { return std::get_if<Uid>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Dict* as_dict() const { return std::get_if<Dict>(&v_); }
  Dict* as_dict() { return std::get_if<Dict>(&v_); }

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<bool, Integer, Real, Date, Data, std::string, Uid, Array, Dict> v_;
};

struct DictEntry {
  std::string key;
  Value value;
  friend bool operator==(const DictEntry&, const DictEntry&) = default;
};

}  // namespace wendle::plist
