#pragma once
// The Date header's text (IMF-fixdate), e.g. "Tue, 15 Dec 2026 20:10:07 GMT".
#include <ctime>
#include <string>

namespace wendle::http_detail {

std::string http_date(std::time_t when);

}  // namespace wendle::http_detail
