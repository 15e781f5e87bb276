#include "model/text_set.h"

#include <cstring>
#include <functional>

namespace wendle {
namespace {

// An empty text still needs a pointer that is not the free mark.
const char kEmpty[1] = {};

}  // namespace

TextSet::TextSet(std::size_t expected) {
  std::size_t n = 16;
  while (n < expected * 2) n *= 2;
  slots_.resize(n);
}

std::uint64_t TextSet::hash_of(std::string_view text) {
  std::uint64_t x = std::hash<std::string_view>{}(text);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

std::size_t TextSet::slot_of(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.data == nullptr) return at;
    if (s.tag == tag && s.size == text.size() && std::memcmp(s.data, text.data(), s.size) == 0)
      return at;
  }
}

bool TextSet::insert(std::string_view text) {
  const std::uint64_t hash = hash_of(text);
  std::size_t at = slot_of(text, hash);
  if (slots_[at].data != nullptr) return false;
  slots_[at] = Slot{text.empty() ? kEmpty : text.data(), text.size(),
                    static_cast<std::uint32_t>(hash >> 32)};
  if (++size_ * 2 > slots_.size()) grow();
  return true;
}

std::size_t TextSet::find(std::string_view text) const {
  const std::size_t at = slot_of(text, hash_of(text));
  return slots_[at].data == nullptr ? kNotFound : at;
}

void TextSet::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.data == nullptr) continue;
    std::size_t at = hash_of(std::string_view(s.data, s.size)) & mask;
    while (slots_[at].data != nullptr) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

}  // namespace wendle
