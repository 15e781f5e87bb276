#pragma once
// Realistic bookmark trees for benchmarks: titles and addresses of about 60 bytes (some not
// ASCII), folders up to 10 deep, one folder on the bar holding half of all links, a few
// duplicate addresses. The same size and seed always give the same tree.
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

  // What another browser did to a tree between two passes, as shares of its links and folders:
  // links moved to other folders (at a random place), link titles and folder titles changed.
  struct Rework {
    double moved = 0, renamed_links = 0, renamed_folders = 0;
  };

  Tree rework(const Tree& tree, Rework plan) {
    std::size_t links = 0, folders = 0;
    count(tree.bar, links, folders);
    count(tree.other, links, folders);
    std::unordered_set<std::size_t> moved = pick(links, plan.moved);
    std::unordered_set<std::size_t> renamed = pick(links, plan.renamed_links);
    std::unordered_set<std::size_t> refoldered = pick(folders, plan.renamed_folders);
    // Each moved link goes to a folder drawn at random (folder 0 and 1 are the roots).
    std::unordered_map<std::size_t, std::vector<std::size_t>> arriving;
    for (std::size_t link : moved) arriving[below(folders + 2)].push_back(link);
    Copy copy{*this, moved, renamed, refoldered, arriving, {}, 0, 0};
    copy.collect(tree.bar);
    copy.collect(tree.other);
    copy.link = 0;
    Tree out;
    out.bar = copy.list(tree.bar, 0);
    out.other = copy.list(tree.other, 1);
    return out;
  }

 private:
  static void count(const NodeList& list, std::size_t& links, std::size_t& folders) {
    for (const Node& n : list) {
      if (n.u) {
        ++links;
      } else {
        ++folders;
        if (n.c) count(*n.c, links, folders);
      }
    }
  }

  std::unordered_set<std::size_t> pick(std::size_t n, double share) {
    std::unordered_set<std::size_t> out;
    auto want = static_cast<std::size_t>(static_cast<double>(n) * share);
    while (out.size() < want) out.insert(below(n));
    return out;
  }

  // A copy of a tree in one walk: links are numbered in document order, folders too (after
  // the two roots). `collect` first finds the nodes that move.
  struct Copy {
    TreeGen& gen;
    const std::unordered_set<std::size_t>& moved;
    const std::unordered_set<std::size_t>& renamed;
    const std::unordered_set<std::size_t>& refoldered;
    const std::unordered_map<std::size_t, std::vector<std::size_t>>& arriving;
    std::unordered_map<std::size_t, const Node*> moved_nodes;
    std::size_t link, folder;

    void collect(const NodeList& list) {
      for (const Node& n : list) {
        if (n.u) {
          if (moved.count(link)) moved_nodes[link] = &n;
          ++link;
        } else if (n.c) {
          collect(*n.c);
        }
      }
    }

    NodeList list(const NodeList& in, std::size_t id) {
      NodeList out;
      out.reserve(in.size());
      for (const Node& n : in) {
        if (n.u) {
          std::size_t k = link++;
          if (moved.count(k)) continue;
          out.push_back(n);
          if (renamed.count(k)) out.back().t = gen.title(3000000 + k);
          continue;
        }
        std::size_t f = folder++;
        Node copy{n.t, std::nullopt, std::nullopt};
        if (refoldered.count(f)) copy.t += " (renamed)";
        if (n.c) copy.c = list(*n.c, f + 2);
        out.push_back(std::move(copy));
      }
      if (auto it = arriving.find(id); it != arriving.end()) {
        for (std::size_t k : it->second) {
          auto at = static_cast<std::ptrdiff_t>(gen.below(out.size() + 1));
          out.insert(out.begin() + at, *moved_nodes.at(k));
        }
      }
      return out;
    }
  };

  std::uint64_t below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }

  std::mt19937_64 rng_;
};

// The pass where both sides moved things: a base of `links` links, a report that moved 1 % of
// them to other folders, and a shared tree that meanwhile moved another 1 %, renamed 1 % of the
// link titles and 1 % of the folders.
struct BothMoved {
  Tree base, report, shared;
};

inline BothMoved both_moved(std::size_t links) {
  TreeGen gen(links);
  BothMoved out;
  out.base = gen.tree(links);
  out.report = gen.rework(out.base, {0.01, 0, 0});
  out.shared = gen.rework(out.base, {0.01, 0.01, 0.01});
  return out;
}

}  // namespace wendle::bench
