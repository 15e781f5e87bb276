// Writer of the binary property-list form. Objects are numbered depth-first (a container
// before its children, a dictionary's keys before its values); equal scalars share one
// object, found through hash maps, so writing is linear in the size of the tree.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/plist/plist.h"

namespace wendle::plist {

namespace {

struct NumberKey {
  Value::Kind kind;
  std::uint64_t a, b;
  friend bool operator==(const NumberKey&, const NumberKey&) = default;
};

struct NumberHash {
  std::size_t operator()(const NumberKey& k) const {
    std::uint64_t h = k.a * 0x9E3779B97F4A7C15ULL ^ (k.b + 0x632BE59BD9B4E019ULL + (k.a << 6));
    h ^= static_cast<std::uint64_t>(k.kind) << 56;
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ULL);
  }
};

// Object numbers of equal scalars, by hash, in one flat open-addressing table: no
// allocation per entry, which matters with a million strings.
class InternTable {
 public:
  // The number stored for an equal key (as told by `same`), or `fresh` after storing it.
  template <typename Same>
  std::uint64_t find_or_add(std::uint64_t hash, Same same, std::uint64_t fresh) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == kEmpty) {
        s = Slot{hash, fresh};
        ++used_;
        return fresh;
      }
      if (s.hash == hash && same(s.id)) return s.id;
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~0ULL;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t id = kEmpty;
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id == kEmpty) continue;
      std::size_t i = static_cast<std::size_t>(s.hash) & mask;
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0x7FB5D329728EA185ULL;
  h ^= h >> 27;
  h *= 0x81DADEF4BC2DD44DULL;
  return h ^ (h >> 33);
}

std::size_t width_for(std::uint64_t v) {
  if (v < (1ULL << 8)) return 1;
  if (v < (1ULL << 16)) return 2;
  if (v < (1ULL << 32)) return 4;
  return 8;
}

class BinaryWriter {
 public:
  Result<std::string> run(const Value& root) {
    std::size_t values = 0, refs = 0;
    count(root, 1, values, refs);
    objects_.reserve(values);
    refs_.reserve(refs);
    if (auto st = flatten(root, 1); !st) return st.failure();
    ref_size_ = width_for(objects_.size());
    out_.reserve(upper_size());
    out_ = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& o : objects_) {
      offsets.push_back(out_.size());
      write_object(o);
    }
    std::uint64_t table = out_.size();
    std::size_t offset_size = width_for(offsets.empty() ? 0 : offsets.back());
    for (std::uint64_t off : offsets) put_be(off, offset_size);
    out_.append(6, '\0');
    out_.push_back(static_cast<char>(offset_size));
    out_.push_back(static_cast<char>(ref_size_));
    put_be(objects_.size(), 8);
    put_be(0, 8);
    put_be(table, 8);
    return std::move(out_);
  }

 private:
  struct Object {
    const Value* value;
    std::size_t first_ref;  // into refs_, for containers
  };

  // Values and references of the tree, keys included, to size the tables once.
  // Stops below the deepest level flatten accepts, which then fails.
  static void count(const Value& v, std::size_t depth, std::size_t& values, std::size_t& refs) {
    ++values;
    if (depth > kMaxDepth) return;
    if (const Array* a = v.as_array()) {
      refs += a->size();
      for (const Value& x : *a) count(x, depth + 1, values, refs);
    } else if (const Dict* d = v.as_dict()) {
      refs += 2 * d->size();
      values += d->size();
      for (const DictEntry& e : *d) count(e.value, depth + 1, values, refs);
    }
  }

  // Bytes the output can take at most, so it is allocated once.
  std::size_t upper_size() const {
    std::size_t n = 8 + 32 + 8 * objects_.size() + ref_size_ * refs_.size();
    for (std::size_t id = 0; id < objects_.size(); ++id) {
      n += 10;  // marker and length
      Value::Kind k = kind_of(id);
      if (k == Value::Kind::String)
        n += 2 * bytes_of(id).size();  // UTF-16 at worst
      else if (k == Value::Kind::Data)
        n += bytes_of(id).size();
      else
        n += 16;
    }
    return n;
  }

  Status flatten_into(const Value& v, std::size_t depth, std::size_t slot) {
    auto id = flatten(v, depth);
    if (!id) return id.failure();
    refs_[slot] = *id;
    return {};
  }

  // The object number of v, adding it (and for a container, everything below it).
  Result<std::uint64_t> flatten(const Value& v, std::size_t depth) {
    switch (v.kind()) {
      case Value::Kind::String:
        return shared_bytes(Value::Kind::String, *v.as_string(), &v);
      case Value::Kind::Data:
        return shared_bytes(Value::Kind::Data, v.as_data()->bytes, &v);
      case Value::Kind::Array:
      case Value::Kind::Dict:
        break;
      default:
        return shared_number(v);
    }
    if (depth > kMaxDepth)
      return fail("plist writer: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    std::uint64_t id = objects_.size();
    std::size_t first = refs_.size();
    objects_.push_back(Object{&v, first});
    if (const Array* a = v.as_array()) {
      refs_.resize(first + a->size());
      for (std::size_t k = 0; k < a->size(); ++k) {
        if (auto st = flatten_into((*a)[k], depth + 1, first + k); !st) return st.failure();
      }
    } else {
      const Dict& d = *v.as_dict();
      std::size_t n = d.size();
      refs_.resize(first + 2 * n);
      for (std::size_t k = 0; k < n; ++k) {
        const DictEntry& e = d.at(k);
        refs_[first + k] = shared_key(e.key);
      }
      for (std::size_t k = 0; k < n; ++k) {
        if (auto st = flatten_into(d.at(k).value, depth + 1, first + n + k); !st)
          return st.failure();
      }
    }
    return id;
  }

  // The text a string or data object holds.
  std::string_view bytes_of(std::uint64_t id) const {
    const Object& o = objects_[id];
    if (!o.value) return *key_text_[o.first_ref];
    if (const std::string* t = o.value->as_string()) return *t;
    return o.value->as_data()->bytes;
  }

  Value::Kind kind_of(std::uint64_t id) const {
    const Object& o = objects_[id];
    return o.value ? o.value->kind() : Value::Kind::String;
  }

  std::uint64_t shared_bytes(Value::Kind kind, std::string_view text, const Value* v) {
    std::uint64_t h = mix(std::hash<std::string_view>{}(text) + static_cast<std::uint64_t>(kind));
    std::uint64_t fresh = objects_.size();
    std::uint64_t id = bytes_.find_or_add(
        h, [&](std::uint64_t other) { return kind_of(other) == kind && bytes_of(other) == text; },
        fresh);
    if (id == fresh) {
      if (v) {
        objects_.push_back(Object{v, 0});
      } else {
        objects_.push_back(Object{nullptr, key_text_.size()});
        key_text_.push_back(pending_key_);
      }
    }
    return id;
  }

  // Keys are strings but live outside any Value; they are written from key_text_.
  std::uint64_t shared_key(const std::string& key) {
    pending_key_ = &key;
    return shared_bytes(Value::Kind::String, key, nullptr);
  }

  std::uint64_t shared_number(const Value& v) {
    NumberKey k = number_key(v);
    std::uint64_t fresh = objects_.size();
    std::uint64_t id = numbers_.find_or_add(
        NumberHash{}(k),
        [&](std::uint64_t other) { return number_key(*objects_[other].value) == k; }, fresh);
    if (id == fresh) objects_.push_back(Object{&v, 0});
    return id;
  }

  static NumberKey number_key(const Value& v) {
    NumberKey k{v.kind(), 0, 0};
    switch (v.kind()) {
      case Value::Kind::Boolean:
        k.a = *v.as_bool() ? 1 : 0;
        break;
      case Value::Kind::Integer:
        k.a = static_cast<std::uint64_t>(v.as_integer()->hi);
        k.b = v.as_integer()->lo;
        break;
      case Value::Kind::Real:
        std::memcpy(&k.a, &v.as_real()->v, 8);
        break;
      case Value::Kind::Date:
        std::memcpy(&k.a, &v.as_date()->v, 8);
        break;
      case Value::Kind::Uid:
        k.a = v.as_uid()->v;
        break;
      default:
        break;
    }
    return k;
  }

  void put_be(std::uint64_t v, std::size_t n) {
    char buf[8];
    for (std::size_t k = 0; k < n; ++k) buf[k] = static_cast<char>((v >> (8 * (n - 1 - k))) & 0xFF);
    out_.append(buf, n);
  }

  void put_marker(unsigned kind, std::uint64_t n) {
    if (n < 15) {
      out_.push_back(static_cast<char>((kind << 4) | n));
      return;
    }
    out_.push_back(static_cast<char>((kind << 4) | 0x0F));
    std::size_t w = width_for(n);
    out_.push_back(static_cast<char>(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
    put_be(n, w);
  }

  void put_string(const std::string& s) {
    bool ascii = true;
    for (unsigned char c : s) {
      if (c >= 0x80) {
        ascii = false;
        break;
      }
    }
    if (ascii) {
      put_marker(0x5, s.size());
      out_ += s;
      return;
    }
    std::vector<char16_t> units;
    units.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
      char32_t cp = decode(s, i);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(cp));
      }
    }
    put_marker(0x6, units.size());
    for (char16_t u : units) put_be(u, 2);
  }

  // One code point of UTF-8 text; a malformed byte counts as U+FFFD.
  static char32_t decode(const std::string& s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;
      return 0xFFFD;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char t = b(i + k);
      if ((t & 0xC0) != 0x80) {
        ++i;
        return 0xFFFD;
      }
      cp = (cp << 6) | (t & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ++i;
      return 0xFFFD;
    }
    i += n;
    return cp;
  }

  void put_refs(std::size_t first, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) put_be(refs_[first + k], ref_size_);
  }

  void put_double(unsigned marker, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    out_.push_back(static_cast<char>(marker));
    put_be(bits, 8);
  }

  void write_object(const Object& o) {
    if (!o.value) {
      put_string(*key_text_[o.first_ref]);
      return;
    }
    const Value& v = *o.value;
    switch (v.kind()) {
      case Value::Kind::Boolean:
        out_.push_back(*v.as_bool() ? '\x09' : '\x08');
        break;
      case Value::Kind::Integer: {
        Integer i = *v.as_integer();
        if (i.hi == 0 && i.lo < (1ULL << 63)) {
          std::size_t w = width_for(i.lo);
          out_.push_back(static_cast<char>(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
          put_be(i.lo, w);
        } else if (i.fits_int64()) {
          out_.push_back('\x13');
          put_be(i.lo, 8);
        } else {
          out_.push_back('\x14');
          put_be(static_cast<std::uint64_t>(i.hi), 8);
          put_be(i.lo, 8);
        }
        break;
      }
      case Value::Kind::Real:
        put_double(0x23, v.as_real()->v);
        break;
      case Value::Kind::Date:
        put_double(0x33, v.as_date()->v);
        break;
      case Value::Kind::Data:
        put_marker(0x4, v.as_data()->bytes.size());
        out_ += v.as_data()->bytes;
        break;
      case Value::Kind::String:
        put_string(*v.as_string());
        break;
      case Value::Kind::Uid: {
        std::uint64_t u = v.as_uid()->v;
        std::size_t w = width_for(u);
        out_.push_back(static_cast<char>(0x80 | (w - 1)));
        put_be(u, w);
        break;
      }
      case Value::Kind::Array:
        put_marker(0xA, v.as_array()->size());
        put_refs(o.first_ref, v.as_array()->size());
        break;
      case Value::Kind::Dict:
        put_marker(0xD, v.as_dict()->size());
        put_refs(o.first_ref, 2 * v.as_dict()->size());
        break;
    }
  }

  std::vector<Object> objects_;
  std::vector<std::uint64_t> refs_;
  std::vector<const std::string*> key_text_;
  const std::string* pending_key_ = nullptr;
  InternTable bytes_;
  InternTable numbers_;
  std::size_t ref_size_ = 1;
  std::string out_;
};

}  // namespace

Result<std::string> write_binary_plist(const Value& root) { return BinaryWriter().run(root); }

}  // namespace wendle::plist
