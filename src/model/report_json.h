#pragma once
// The body of POST /v1/sync read into a `Report`, by the shared record rules. The length
// of `id` is not checked here.
#include <cstddef>
#include <string_view>

#include "model/records.h"
#include "platform/result.h"

namespace wendle {

inline constexpr std::size_t kReportMaxDepth = 127;

Result<Report> read_report(std::string_view body);

}  // namespace wendle
