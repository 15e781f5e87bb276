#include "platform/plist/plist_value.h"

namespace wendle::plist {

namespace {
// Past this many entries a dictionary keeps a hash index of its keys.
constexpr std::size_t kIndexFrom = 16;
}  // namespace

Dict::Dict() = default;
Dict::Dict(const Dict& other) : entries_(other.entries_) {
  if (other.index_) build_index();
}
Dict::Dict(Dict&& other) noexcept = default;
Dict& Dict::operator=(const Dict& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_.reset();
    if (other.index_) build_index();
  }
  return *this;
}
Dict& Dict::operator=(Dict&& other) noexcept = default;
Dict::~Dict() = default;

std::size_t Dict::size() const { return entries_.size(); }

void Dict::build_index() {
  index_ = std::make_unique<Index>();
  index_->reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].key, i);
}

std::ptrdiff_t Dict::position(std::string_view key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

const Value* Dict::find(std::string_view key) const {
  auto i = position(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].value;
}

Value* Dict::find(std::string_view key) {
  auto i = position(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].value;
}

void Dict::insert(std::string key, Value value) {
  auto i = position(key);
  if (i >= 0) {
    entries_[static_cast<std::size_t>(i)].value = std::move(value);
    return;
  }
  if (index_) index_->emplace(key, entries_.size());
  entries_.push_back(DictEntry{std::move(key), std::move(value)});
  if (!index_ && entries_.size() > kIndexFrom) build_index();
}

bool Dict::remove(std::string_view key) {
  auto pos = position(key);
  if (pos < 0) return false;
  auto i = static_cast<std::size_t>(pos);
  std::size_t last = entries_.size() - 1;
  if (index_) index_->erase(index_->find(key));
  if (i != last) {
    entries_[i] = std::move(entries_[last]);
    if (index_) (*index_)[entries_[i].key] = i;
  }
  entries_.pop_back();
  return true;
}

const DictEntry* Dict::begin() const { return entries_.data(); }
const DictEntry* Dict::end() const { return entries_.data() + entries_.size(); }
DictEntry* Dict::begin() { return entries_.data(); }
DictEntry* Dict::end() { return entries_.data() + entries_.size(); }
const DictEntry& Dict::at(std::size_t i) const { return entries_.at(i); }

void Dict::reserve(std::size_t n) { entries_.reserve(n); }

bool operator==(const Dict& a, const Dict& b) { return a.entries_ == b.entries_; }

}  // namespace wendle::plist
