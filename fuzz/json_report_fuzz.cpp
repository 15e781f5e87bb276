// The Report reader must never crash, and what it reads must survive being written out
// and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/report_json.h"
#include "model/tree_json.h"
#include "platform/json/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendle;
  const Result<Report> first =
      read_report(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.ok()) return 0;

  std::string text = "{\"id\":";
  append_json_string(text, first->id);
  text += ",\"browser\":";
  append_json_string(text, first->browser);
  text += ",\"tree\":";
  write_tree(first->tree, text);
  text += "}";
  const Result<Report> second = read_report(text);
  if (!second.ok() || !(second.value() == first.value())) std::abort();
  return 0;
}
