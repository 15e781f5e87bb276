#pragma once
// The body of POST /v1/sync read into a `Report`, by the shared record rules. The length
// of `id` is not checked here.
#include <cstddef>
#include <string_view>

#include "model/records.h"
#include "platform/os/result.h"

namespace wendle {

inline constexpr std::size_t kReportMaxDepth = 127;

// The deepest node a report can carry: the report, its tree and a root list are open above
// the top-level nodes, and every level below adds a node and its `c`. Trees from other
// sources are held to it too, so that whatever is saved can be read back.
inline constexpr std::size_t kMaxNodeDepth = (kReportMaxDepth - 2) / 2;

Result<Report> read_report(std::string_view body);

}  // namespace wendle
