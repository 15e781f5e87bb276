#include "model/report_json.h"

#include "model/record_reader.h"
#include "model/tree_json.h"

namespace wendle {
namespace {

constexpr std::string_view kReport = "struct Report";
constexpr std::string_view kReportFields[] = {"id", "browser", "tree"};

}  // namespace

Result<Report> read_report(std::string_view body) {
  // The server refuses bodies that are not UTF-8, so strings are validated as well.
  JsonReader r(body, JsonReader::Options{kReportMaxDepth, true});
  Report report;
  std::uint32_t seen;
  const bool ok = record::read_record(r, kReport, kReportFields, seen, [&](std::size_t i) {
    switch (i) {
      case 0:
        return r.read_string(report.id);
      case 1:
        return r.read_string(report.browser);
      default:
        return read_tree_text(r, report.tree);
    }
  });
  if (!ok || !record::require(r, kReport, kReportFields, seen, 0b111) || !r.finish())
    return fail(r.error());
  return report;
}

}  // namespace wendle
