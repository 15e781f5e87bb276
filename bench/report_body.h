#pragma once
// The body a browser sends to /v1/sync, written by the project's own text writers.
#include <string>

#include "model/records.h"
#include "model/tree_json.h"
#include "platform/json/json_writer.h"

namespace wendle::bench {

inline std::string report_body(const std::string& id, const std::string& browser,
                               const Tree& tree) {
  std::string out = "{\"id\":";
  append_json_string(out, id);
  out += ",\"browser\":";
  append_json_string(out, browser);
  out += ",\"tree\":";
  write_tree(tree, out);
  out += '}';
  return out;
}

}  // namespace wendle::bench
