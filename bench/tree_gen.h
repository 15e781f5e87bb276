#pragma once
// Realistic bookmark trees for benchmarks: titles and addresses of about 60 bytes (some not
// ASCII), folders up to 10 deep, one folder on the bar holding half of all links, a few
// duplicate addresses. The same size and seed always give the same tree.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/records.h"

namespace wendle::bench {

class TreeGen {
 public:
  explicit TreeGen(std::uint64_t seed = 1) : rng_(seed) {}

  std::string title(std::uint64_t n) {
    static const char* const words[] = {
        "Release notes",  "Über die Stadt", "Café guide",     "How to fix", "Benchmarks",
        "Ελληνικά άρθρα", "Weekly digest",  "日本語のページ", "Recipes",    "Notes"};
    std::string t = words[below(10)];
    t += " #" + std::to_string(n) + " — ";
    while (t.size() < 56) t += "read later ";
    t.resize(60);
    // Cutting may split a multi-byte character; keep the text valid UTF-8.
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
    if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
    return t;
  }

  std::string address(std::uint64_t n) {
    static const char* const hosts[] = {
        "https://news.example.org/", "https://docs.example.com/guide/",
        "https://shop.example.net/item/", "https://blog.example.io/posts/"};
    if (n > 100 && below(100) == 0) n = below(n);  // a duplicate address now and then
    std::string u = hosts[below(4)];
    u += std::to_string(n) + "/";
    static const char hex[] = "0123456789abcdef";
    while (u.size() < 60) u += hex[below(16)];
    return u;
  }

  // A tree of `links` links.
  Tree tree(std::size_t links) {
    struct Folder {
      std::string title;
      std::size_t depth;
      std::vector<std::pair<bool, std::size_t>> items;  // (is folder, index)
    };
    // Folder 0 is the bar, 1 is other, 2 the big folder on the bar.
    std::vector<Folder> folders{{"", 0, {}}, {"", 0, {}}, {"Reading list", 1, {}}};
    folders[0].items.push_back({true, 2});
    std::size_t count = links / 40 + 1;
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t parent = 0;
      do parent = below(folders.size());
      while (parent == 2 || folders[parent].depth >= 10);
      folders.push_back({"Folder " + std::to_string(k) + (k % 7 == 0 ? " — Ärger" : ""),
                         folders[parent].depth + 1,
                         {}});
      folders[parent].items.push_back({true, folders.size() - 1});
    }
    std::vector<std::pair<std::string, std::string>> made;
    made.reserve(links);
    for (std::size_t n = 0; n < links; ++n) {
      std::size_t at = n % 2 == 0 ? 2 : below(folders.size());
      folders[at].items.push_back({false, made.size()});
      made.emplace_back(title(n), address(n));
    }
    auto build = [&](auto& self, std::size_t f) -> NodeList {
      NodeList out;
      out.reserve(folders[f].items.size());
      for (auto [is_folder, index] : folders[f].items) {
        if (is_folder) {
          out.push_back(Node{folders[index].title, std::nullopt, self(self, index)});
        } else {
          out.push_back(Node{made[index].first, made[index].second, std::nullopt});
        }
      }
      return out;
    };
    return Tree{build(build, 0), build(build, 1)};
  }

  // One edit of the kind a browser reports between two passes: a new link, a deleted link,
  // a renamed link or a link moved within its folder, somewhere in the tree.
  void edit(Tree& tree, std::uint64_t n) {
    std::vector<NodeList*> lists{&tree.bar, &tree.other};
    for (std::size_t k = 0; k < lists.size(); ++k)
      for (Node& node : *lists[k])
        if (!node.u && node.c) lists.push_back(&*node.c);
    NodeList& l =
        *lists[n % 3 == 0 ? 2 : below(lists.size())];  // a third of the edits in the big folder
    std::size_t at = l.empty() ? 0 : below(l.size());
    switch (n % 4) {
      case 0:
        l.insert(l.begin() + static_cast<std::ptrdiff_t>(at),
                 Node{title(1000000 + n), address(1000000 + n), std::nullopt});
        break;
      case 1:
        if (!l.empty() && l[at].u) l.erase(l.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 2:
        if (!l.empty()) l[at].t = title(2000000 + n);
        break;
      default:
        if (l.size() > 1) std::swap(l[at], l[below(l.size())]);
        break;
    }
  }

 private:
  std::uint64_t below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }

  std::mt19937_64 rng_;
};

}  // namespace wendle::bench
