#include "support/tree_literal.h"

#include <stdexcept>

namespace wendle::test {
namespace {

struct Parser {
  std::string_view s;
  std::size_t at = 0;

  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n')) ++at;
  }
  std::string word() {
    std::size_t from = at;
    while (at < s.size() && s[at] != '@' && s[at] != '[' && s[at] != ']' && s[at] != ',' &&
           s[at] != '?')
      ++at;
    std::string w(s.substr(from, at - from));
    while (!w.empty() && w.back() == ' ') w.pop_back();
    return w;
  }
  NodeList list(bool nested) {
    NodeList out;
    blanks();
    while (at < s.size() && s[at] != ']') {
      Node node;
      node.t = word();
      if (at < s.size() && s[at] == '@') {
        ++at;
        node.u = word();
      }
      if (at < s.size() && s[at] == '[') {
        ++at;
        node.c = list(true);
        if (at >= s.size() || s[at] != ']') throw std::runtime_error("missing ] in tree literal");
        ++at;
      } else if (at < s.size() && s[at] == '?') {
        ++at;
      } else if (!node.u) {
        throw std::runtime_error("folder without [ or ? in tree literal: " + std::string(s));
      }
      out.push_back(std::move(node));
      blanks();
      if (at < s.size() && s[at] == ',') {
        ++at;
        blanks();
      }
    }
    if (!nested && at < s.size()) throw std::runtime_error("stray ] in tree literal");
    return out;
  }
};

}  // namespace

NodeList nodes(std::string_view text) { return Parser{text}.list(false); }

Tree tree(std::string_view bar, std::string_view other) { return Tree{nodes(bar), nodes(other)}; }

std::string show(const NodeList& list) {
  std::string out;
  for (const Node& n : list) {
    if (!out.empty()) out += ", ";
    out += n.t;
    if (n.u) out += "@" + *n.u;
    if (n.c) {
      out += "[" + show(*n.c) + "]";
    } else if (!n.u) {
      out += "?";
    }
  }
  return out;
}

std::string show(const Tree& tree) {
  return "bar: " + show(tree.bar) + " | other: " + show(tree.other);
}

}  // namespace wendle::test
