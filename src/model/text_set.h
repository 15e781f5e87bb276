#pragma once
// A set of texts in one flat table (open addressing, linear probing): no node per element,
// so counting the distinct addresses of a big tree costs one pass and a few allocations.
// Holds views: the texts must outlive the set.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wendle {

class TextSet {
 public:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // Room for `expected` texts without growing.
  explicit TextSet(std::size_t expected = 0);

  // True when the text was not in the set yet.
  bool insert(std::string_view text);
  // A number in [0, capacity()) that names the text while the set does not grow; kNotFound
  // when the text is not in the set.
  std::size_t find(std::string_view text) const;
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    const char* data = nullptr;  // nullptr: free
    std::size_t size = 0;
    std::uint32_t tag = 0;  // high half of the hash
  };

  static std::uint64_t hash_of(std::string_view text);
  std::size_t slot_of(std::string_view text, std::uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace wendle
