#include "model/unstorable.h"

namespace wendle {

std::vector<NodePath> left_out_of_write(const FlatTree& written, const FlatTree& base,
                                        const FlatTree& report, bool kept) {
  const PathTable& paths = written.paths();
  std::vector<NodePath> out;
  // A report that changed but took nothing of the write did not get it (the write failed, and
  // the browser's own edits came in): what it lacks is still to be written, not refused.
  bool arrived = kept;
  auto consider = [&](NodePath p) {
    if (paths.depth(p) < 2 || base.holds(p)) return;
    if (report.holds(p)) {
      arrived = true;
    } else if (report.has_children(paths.parent(p))) {
      out.push_back(p);
    }
  };
  for (NodePath p : written.children_keys()) consider(p);
  for (NodePath p : written.link_paths()) consider(p);
  // Or it holds all the rest of the write (which only took things away, renamed or moved them).
  if (out.empty() || arrived || holds_all_but(report, written, out)) return out;
  return {};
}

std::vector<NodePath> still_unstorable(const std::vector<std::vector<std::string>>& known,
                                       const std::vector<NodePath>& learned,
                                       const FlatTree& report, const FlatTree& merged,
                                       bool& learned_any) {
  PathTable& paths = merged.paths();
  std::vector<NodePath> out;
  std::vector<bool> seen;
  auto keep = [&](NodePath p) {
    if (p == kNoPath || paths.depth(p) < 2) return false;
    if (seen.size() <= p) seen.resize(paths.size());
    if (seen[p]) return false;
    seen[p] = true;
    if (report.holds(p) || !merged.holds(p)) return false;
    out.push_back(p);
    return true;
  };
  for (const std::vector<std::string>& components : known) keep(paths.intern(components));
  learned_any = false;
  for (NodePath p : learned) learned_any = keep(p) || learned_any;
  return out;
}

bool holds_all_but(const FlatTree& report, const FlatTree& merged,
                   const std::vector<NodePath>& left_out) {
  const PathTable& paths = merged.paths();
  std::vector<bool> skip(paths.size());
  for (NodePath p : left_out) skip[p] = true;
  std::vector<NodePath> todo{kBarPath, kOtherPath};
  while (!todo.empty()) {
    const NodePath parent = todo.back();
    todo.pop_back();
    const std::vector<NodePath>& theirs = report.children(parent);
    std::size_t at = 0;
    for (NodePath p : merged.children(parent)) {
      if (skip[p]) continue;
      if (at == theirs.size() || theirs[at++] != p) return false;
      if (!paths.is_link(p)) {
        todo.push_back(p);
      } else if (report.title(p) != merged.title(p)) {
        return false;
      }
    }
    if (at != theirs.size()) return false;
  }
  return true;
}

}  // namespace wendle
