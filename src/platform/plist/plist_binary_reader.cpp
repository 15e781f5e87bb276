// Reader of Apple's binary property-list form ("bplist00"): a header, the objects, a
// table of their offsets and a 32-byte trailer. Every offset, count and reference is
// checked against the file before it is used.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plist/plist.h"
#include "platform/os/unicode_text.h"

namespace wendle::plist {

namespace {

constexpr std::size_t kHeader = 8;
constexpr std::size_t kTrailer = 32;

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : b_(bytes) {}

  Result<Value> run() {
    if (b_.size() < kHeader + kTrailer + 1)
      return fail("bplist: file of " + std::to_string(b_.size()) + " bytes is too short");
    if (b_.substr(0, kHeader) != "bplist00") return fail("bplist: no bplist00 header");
    std::size_t t = b_.size() - kTrailer;
    offset_size_ = byte(t + 6);
    ref_size_ = byte(t + 7);
    std::uint64_t count = be(t + 8, 8);
    std::uint64_t top = be(t + 16, 8);
    std::uint64_t table = be(t + 24, 8);
    if (!valid_width(offset_size_))
      return trailer_fail("offset size " + std::to_string(offset_size_));
    if (!valid_width(ref_size_)) return trailer_fail("reference size " + std::to_string(ref_size_));
    if (count == 0) return trailer_fail("no objects");
    if (top >= count)
      return trailer_fail("top object " + std::to_string(top) + " of " + std::to_string(count));
    if (table < kHeader + 1 || table > t)
      return trailer_fail("offset table at " + std::to_string(table));
    // The table must fit between its start and the trailer; this also bounds the count by
    // the file's size before anything is allocated for it.
    if (count > (t - table) / offset_size_) {
      return trailer_fail(std::to_string(count) + " objects do not fit an offset table of " +
                          std::to_string(t - table) + " bytes");
    }
    if (ref_size_ < 8 && count > (1ULL << (8 * ref_size_))) {
      return trailer_fail(std::to_string(count) + " objects for " + std::to_string(ref_size_) +
                          "-byte references");
    }
    count_ = count;
    table_ = table;
    objects_end_ = table;
    state_.assign(count, 0);
    // Every value but the top one needs a reference of ref_size_ bytes somewhere in the
    // objects, so a tree much larger than that comes from shared references; the slack
    // admits writers that share a few containers.
    value_budget_ = 1024 + 2 * ((objects_end_ - kHeader) / ref_size_);
    byte_budget_ = (1u << 20) + 16 * static_cast<std::uint64_t>(b_.size());
    Value root;
    if (auto st = read(top, 1, root); !st) return st.failure();
    return root;
  }

 private:
  static bool valid_width(unsigned w) { return w == 1 || w == 2 || w == 4 || w == 8; }

  unsigned byte(std::size_t at) const { return static_cast<unsigned char>(b_[at]); }

  std::uint64_t be(std::size_t at, std::size_t n) const {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | byte(at + k);
    return v;
  }

  Error trailer_fail(const std::string& what) const { return fail("bplist: bad trailer: " + what); }

  Error object_fail(std::uint64_t obj, std::size_t at, const std::string& what) const {
    return fail("bplist: object " + std::to_string(obj) + " at byte " + std::to_string(at) + ": " +
                what);
  }

  Status need(std::uint64_t obj, std::size_t at, std::uint64_t n, const char* what) const {
    if (at > objects_end_ || n > objects_end_ - at) {
      return object_fail(
          obj, at, std::string(what) + " of " + std::to_string(n) + " bytes runs past the objects");
    }
    return {};
  }

  Status spend(std::uint64_t obj, std::size_t at, std::uint64_t bytes) {
    if (++values_ > value_budget_) {
      return object_fail(
          obj, at, "shared references expand past " + std::to_string(value_budget_) + " values");
    }
    bytes_ += bytes;
    if (bytes_ > byte_budget_) {
      return object_fail(
          obj, at, "shared references expand past " + std::to_string(byte_budget_) + " bytes");
    }
    return {};
  }

  // The element count of the object whose marker is at `at`: the marker's low nibble, or
  // when that is 15 an integer object that follows the marker. `at` moves past both.
  Status length(std::uint64_t obj, std::size_t& at, std::uint64_t& n) const {
    unsigned low = byte(at) & 0x0F;
    ++at;
    if (low != 0x0F) {
      n = low;
      return {};
    }
    if (auto st = need(obj, at, 1, "length"); !st) return st;
    unsigned m = byte(at);
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return object_fail(obj, at, "bad length marker");
    std::size_t w = std::size_t{1} << (m & 0x0F);
    ++at;
    if (auto st = need(obj, at, w, "length"); !st) return st;
    n = be(at, w);
    at += w;
    return {};
  }

  Status ref_at(std::uint64_t obj, std::size_t at, std::uint64_t& ref) const {
    ref = be(at, ref_size_);
    if (ref >= count_) {
      return object_fail(
          obj, at,
          "reference " + std::to_string(ref) + " past " + std::to_string(count_) + " objects");
    }
    return {};
  }

  Status offset_of(std::uint64_t obj, std::size_t& at) const {
    std::uint64_t off = be(table_ + obj * offset_size_, offset_size_);
    if (off < kHeader || off >= objects_end_) {
      return fail("bplist: object " + std::to_string(obj) + " has offset " + std::to_string(off) +
                  " outside the objects");
    }
    at = static_cast<std::size_t>(off);
    return {};
  }

  Status read_string(std::uint64_t obj, std::size_t at, std::string& out) {
    unsigned marker = byte(at) >> 4;
    std::size_t start = at;
    std::uint64_t n;
    if (auto st = length(obj, at, n); !st) return st;
    if (marker == 0x5) {
      if (auto st = need(obj, at, n, "string"); !st) return st;
      if (auto st = spend(obj, start, n); !st) return st;
      out.assign(b_.data() + at, n);
      for (unsigned char c : out) {
        if (c >= 0x80) return object_fail(obj, start, "byte above 0x7F in an ASCII string");
      }
      return {};
    }
    if (n > objects_end_) return need(obj, at, n, "string");
    if (auto st = need(obj, at, 2 * n, "string"); !st) return st;
    if (auto st = spend(obj, start, 2 * n); !st) return st;
    out.clear();
    out.reserve(n);
    for (std::uint64_t k = 0; k < n; ++k) {
      char32_t u = static_cast<char32_t>(be(at + 2 * k, 2));
      if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
        char32_t v = static_cast<char32_t>(be(at + 2 * (k + 1), 2));
        if (v >= 0xDC00 && v <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          ++k;
          continue;
        }
      }
      append_utf8(out, u);  // a lone surrogate becomes U+FFFD
    }
    return {};
  }

  // One case per object kind of the format, each with its own bounds checks; kept together
  // so the format reads as one.
  // NOLINTNEXTLINE(readability-function-cognitive-complexity)
  Status read(std::uint64_t obj, std::size_t depth, Value& out) {
    std::size_t at;
    if (auto st = offset_of(obj, at); !st) return st;
    std::size_t start = at;
    unsigned m = byte(at);
    unsigned hi = m >> 4, low = m & 0x0F;
    switch (hi) {
      case 0x0:
        if (m == 0x08 || m == 0x09) {
          if (auto st = spend(obj, start, 0); !st) return st;
          out = Value(m == 0x09);
          return {};
        }
        return object_fail(obj, start, "unsupported marker 0x" + hex(m));
      case 0x1: {
        if (low > 4)
          return object_fail(obj, start, "integer of 2^" + std::to_string(low) + " bytes");
        std::size_t w = std::size_t{1} << low;
        if (auto st = need(obj, at + 1, w, "integer"); !st) return st;
        if (auto st = spend(obj, start, 0); !st) return st;
        Integer v;
        if (w == 16) {
          v.hi = static_cast<std::int64_t>(be(at + 1, 8));
          v.lo = be(at + 9, 8);
        } else if (w == 8) {
          v = Integer::from_signed(static_cast<std::int64_t>(be(at + 1, 8)));
        } else {
          v = Integer::from_unsigned(be(at + 1, w));
        }
        out = Value(v);
        return {};
      }
      case 0x2:
      case 0x3: {
        if ((hi == 0x2 && low != 2 && low != 3) || (hi == 0x3 && m != 0x33)) {
          return object_fail(obj, start, "unsupported marker 0x" + hex(m));
        }
        std::size_t w = std::size_t{1} << low;
        if (auto st = need(obj, at + 1, w, hi == 0x2 ? "real" : "date"); !st) return st;
        if (auto st = spend(obj, start, 0); !st) return st;
        double d;
        if (w == 4) {
          auto bits = static_cast<std::uint32_t>(be(at + 1, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          d = f;
        } else {
          std::uint64_t bits = be(at + 1, 8);
          std::memcpy(&d, &bits, 8);
        }
        out = hi == 0x2 ? Value(Real{d}) : Value(Date{d});
        return {};
      }
      case 0x4: {
        std::uint64_t n;
        if (auto st = length(obj, at, n); !st) return st;
        if (auto st = need(obj, at, n, "data"); !st) return st;
        if (auto st = spend(obj, start, n); !st) return st;
        out = Value(Data{std::string(b_.data() + at, n)});
        return {};
      }
      case 0x5:
      case 0x6: {
        std::string s;
        if (auto st = read_string(obj, at, s); !st) return st;
        out = Value(std::move(s));
        return {};
      }
      case 0x8: {
        std::size_t w = low + 1;
        if (w > 8) return object_fail(obj, start, "uid of " + std::to_string(w) + " bytes");
        if (auto st = need(obj, at + 1, w, "uid"); !st) return st;
        if (auto st = spend(obj, start, 0); !st) return st;
        out = Value(Uid{be(at + 1, w)});
        return {};
      }
      case 0xA:
      case 0xD:
        return read_container(obj, depth, at, out);
      default:
        return object_fail(obj, start, "unsupported marker 0x" + hex(m));
    }
  }

  // Arrays and dictionaries share the reference checks (count, offsets, cycles); apart they
  // would repeat them.
  // NOLINTNEXTLINE(readability-function-cognitive-complexity)
  Status read_container(std::uint64_t obj, std::size_t depth, std::size_t at, Value& out) {
    std::size_t start = at;
    bool dict = (byte(at) >> 4) == 0xD;
    if (depth > kMaxDepth)
      return object_fail(obj, start,
                         "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    if (state_[obj]) return object_fail(obj, start, "reference cycle");
    std::uint64_t n;
    if (auto st = length(obj, at, n); !st) return st;
    std::uint64_t slots = dict ? 2 : 1;
    if (n > objects_end_ / slots / ref_size_)
      return need(obj, at, n, dict ? "dictionary" : "array");
    if (auto st = need(obj, at, n * slots * ref_size_, dict ? "dictionary" : "array"); !st)
      return st;
    if (auto st = spend(obj, start, 0); !st) return st;
    state_[obj] = 1;
    Status result;
    if (dict) {
      Dict d;
      d.reserve(n);
      for (std::uint64_t k = 0; k < n && result; ++k) {
        std::uint64_t kref, vref;
        std::size_t kat = at + k * ref_size_, vat = at + (n + k) * ref_size_;
        if (result = ref_at(obj, kat, kref); !result) break;
        if (result = ref_at(obj, vat, vref); !result) break;
        std::size_t key_at;
        if (result = offset_of(kref, key_at); !result) break;
        unsigned km = byte(key_at) >> 4;
        if (km != 0x5 && km != 0x6) {
          result = object_fail(obj, start,
                               "key " + std::to_string(k) + " (object " + std::to_string(kref) +
                                   ") is not a string");
          break;
        }
        std::string key;
        if (result = read_string(kref, key_at, key); !result) break;
        Value v;
        if (result = read(vref, depth + 1, v); !result) break;
        // A key that comes twice keeps its first place and its last value.
        d.insert(std::move(key), std::move(v));
      }
      if (result) out = Value(std::move(d));
    } else {
      Array a;
      a.reserve(n);
      for (std::uint64_t k = 0; k < n; ++k) {
        std::uint64_t ref;
        if (result = ref_at(obj, at + k * ref_size_, ref); !result) break;
        a.emplace_back();
        if (result = read(ref, depth + 1, a.back()); !result) break;
      }
      if (result) out = Value(std::move(a));
    }
    state_[obj] = 0;
    return result;
  }

  static std::string hex(unsigned v) {
    const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 15], digits[v & 15]};
  }

  std::string_view b_;
  unsigned offset_size_ = 0;
  unsigned ref_size_ = 0;
  std::uint64_t count_ = 0;
  std::size_t table_ = 0;
  std::size_t objects_end_ = 0;
  std::vector<std::uint8_t> state_;  // 1 while the container is being read: a cycle
  std::uint64_t values_ = 0, value_budget_ = 0;
  std::uint64_t bytes_ = 0, byte_budget_ = 0;
};

}  // namespace

Result<Value> read_binary_plist(std::string_view bytes) { return BinaryReader(bytes).run(); }

Result<Value> read_plist(std::string_view bytes) {
  if (bytes.substr(0, 6) == "bplist") return read_binary_plist(bytes);
  return read_xml_plist(bytes);
}

}  // namespace wendle::plist
