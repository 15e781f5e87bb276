#pragma once
// The physical floor of one sync pass on this machine: what any implementation must do with
// the same bytes. A DOM parse of the body by simdjson that also builds the records, a plain
// write + fsync + rename of the same "state.json" bytes, and a plain write of the same backup
// bytes. The pass is judged against the sum, measured in the same run.
#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/records.h"

namespace wendle::bench {

struct FloorTimes {
  double parse = 0, state_file = 0, backup_file = 0;
  double total() const { return parse + state_file + backup_file; }
};

namespace floor_detail {

inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline bool build_nodes(simdjson::dom::array list, NodeList& out) {
  out.reserve(list.size());
  for (simdjson::dom::element element : list) {
    simdjson::dom::object object;
    if (element.get(object) != simdjson::SUCCESS) return false;
    Node& node = out.emplace_back();
    for (simdjson::dom::key_value_pair field : object) {
      if (field.key == "t") {
        std::string_view t;
        if (field.value.get(t) != simdjson::SUCCESS) return false;
        node.t = t;
      } else if (field.key == "u") {
        std::string_view u;
        if (field.value.get(u) != simdjson::SUCCESS) return false;
        node.u = std::string(u);
      } else if (field.key == "c") {
        simdjson::dom::array c;
        if (field.value.get(c) != simdjson::SUCCESS || !build_nodes(c, node.c.emplace()))
          return false;
      }
    }
  }
  return true;
}

inline bool build_report(simdjson::dom::element doc, Report& out) {
  simdjson::dom::object report, tree;
  std::string_view id, browser;
  simdjson::dom::array bar, other;
  if (doc.get(report) || report["id"].get(id) || report["browser"].get(browser) ||
      report["tree"].get(tree) || tree["bar"].get(bar) || tree["other"].get(other))
    return false;
  out.id = id;
  out.browser = browser;
  return build_nodes(bar, out.tree.bar) && build_nodes(other, out.tree.other);
}

inline void write_plainly(const std::filesystem::path& path, const std::string& bytes, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

}  // namespace floor_detail

// One measurement of each part. `body` is the report's text, `state_bytes` and `backup_bytes`
// the texts the pass writes; files go to `dir`.
inline FloorTimes measure_floor(simdjson::dom::parser& parser, const simdjson::padded_string& body,
                                const std::string& state_bytes, const std::string& backup_bytes,
                                const std::filesystem::path& dir) {
  using floor_detail::ms_since;
  FloorTimes t;
  auto t0 = std::chrono::steady_clock::now();
  {
    Report report;
    simdjson::dom::element doc;
    if (parser.parse(body).get(doc) != simdjson::SUCCESS ||
        !floor_detail::build_report(doc, report)) {
      std::fprintf(stderr, "simdjson refused the body\n");
      std::exit(1);
    }
  }  // the records are freed within the time, as the pass frees its report
  t.parse = ms_since(t0);

  // Written twice, the second timed: on this kind of virtual machine the first write into
  // page-cache pages the guest has not used lately can take twice as long, which the pass's
  // own write, timed alone, does not show. The floor is the lower figure.
  for (int k = 0; k < 2; ++k) {
    t0 = std::chrono::steady_clock::now();
    floor_detail::write_plainly(dir / "floor.json.tmp", state_bytes, true);
    std::filesystem::rename(dir / "floor.json.tmp", dir / "floor.json");
    t.state_file = ms_since(t0);
  }

  t0 = std::chrono::steady_clock::now();
  floor_detail::write_plainly(dir / "floor.html", backup_bytes, false);
  t.backup_file = ms_since(t0);
  return t;
}

}  // namespace wendle::bench
