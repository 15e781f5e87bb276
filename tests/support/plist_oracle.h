#pragma once
// python3's plistlib as an independent oracle: both sides describe a document in one
// tagged JSON form (kind and exact value of every node, dictionary keys in order), and the
// tests compare the descriptions.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/plist/plist.h"
#include "platform/os/process.h"

namespace wendle::test {

// A dictionary value from key/value pairs, in their order.
inline plist::Value plist_dict(
    std::initializer_list<std::pair<const char*, plist::Value>> entries) {
  plist::Dict d;
  for (const auto& [k, v] : entries) d.insert(k, v);
  return plist::Value(std::move(d));
}

inline std::string int128_decimal(plist::Integer i) {
  bool neg = i.hi < 0;
  std::uint64_t hi = static_cast<std::uint64_t>(i.hi), lo = i.lo;
  if (neg) {
    lo = ~lo + 1;
    hi = ~hi + (lo == 0 ? 1 : 0);
  }
  std::string digits;
  do {
    // (hi, lo) /= 10, collecting the remainder, 32 bits at a time.
    std::uint64_t parts[4] = {hi >> 32, hi & 0xFFFFFFFF, lo >> 32, lo & 0xFFFFFFFF};
    std::uint64_t rem = 0;
    for (auto& p : parts) {
      std::uint64_t cur = (rem << 32) | p;
      p = cur / 10;
      rem = cur % 10;
    }
    hi = (parts[0] << 32) | parts[1];
    lo = (parts[2] << 32) | parts[3];
    digits.insert(digits.begin(), static_cast<char>('0' + rem));
  } while (hi != 0 || lo != 0);
  return neg ? "-" + digits : digits;
}

inline std::string bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return std::to_string(b);
}

inline std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline nlohmann::json describe(const plist::Value& v) {
  using K = plist::Value::Kind;
  switch (v.kind()) {
    case K::Boolean:
      return {"bool", *v.as_bool()};
    case K::Integer:
      return {"int", int128_decimal(*v.as_integer())};
    case K::Real:
      return {"real", bits_of(v.as_real()->v)};
    case K::Date:
      return {"date", bits_of(v.as_date()->v)};
    case K::Data:
      return {"data", hex_of(v.as_data()->bytes)};
    case K::String:
      return {"str", *v.as_string()};
    case K::Uid:
      return {"uid", std::to_string(v.as_uid()->v)};
    case K::Array: {
      nlohmann::json items = nlohmann::json::array();
      for (const auto& x : *v.as_array()) items.push_back(describe(x));
      return {"array", items};
    }
    case K::Dict: {
      nlohmann::json items = nlohmann::json::array();
      for (const auto& e : *v.as_dict()) items.push_back({e.key, describe(e.value)});
      return {"dict", items};
    }
  }
  return nullptr;
}

// The same description made by plistlib. Dates are compared by their double, which is
// exact for the whole-second dates the tests use.
inline constexpr const char* kPlistlibDescribe = R"PY(
import datetime, json, plistlib, struct, sys
def bits(f): return str(struct.unpack('>Q', struct.pack('>d', f))[0])
def d(v):
    if isinstance(v, bool): return ["bool", v]
    if isinstance(v, int): return ["int", str(v)]
    if isinstance(v, float): return ["real", bits(v)]
    if isinstance(v, datetime.datetime):
        return ["date", bits((v - datetime.datetime(2001, 1, 1)).total_seconds())]
    if isinstance(v, bytes): return ["data", v.hex()]
    if isinstance(v, str): return ["str", v]
    if isinstance(v, plistlib.UID): return ["uid", str(v.data)]
    if isinstance(v, list): return ["array", [d(x) for x in v]]
    if isinstance(v, dict): return ["dict", [[k, d(x)] for k, x in v.items()]]
    raise TypeError(type(v))
with open(sys.argv[1], 'rb') as f:
    doc = plistlib.load(f)
sys.stdout.write(json.dumps(d(doc)))
)PY";

// plistlib's description of the file, or a JSON string holding its error output.
inline nlohmann::json plistlib_describe(const std::filesystem::path& file) {
  auto r = run_process("python3", {"-c", kPlistlibDescribe, file.string()});
  if (!r || !r->succeeded()) return r ? r->err : r.error();
  return nlohmann::json::parse(r->out);
}

}  // namespace wendle::test
