#pragma once
// The three endpoints, each giving the response to send. Requests reach them only after the
// header and Origin checks.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/http_server.h"

namespace wendle {

// GET /v1/hello: who is there, with the current revision.
HttpResponse answer_hello();

// GET /v1/wait?rev=R&wake=W: returns when the revision or the wake counter differs from R and W,
// or after limit_secs.
HttpResponse answer_wait(std::string_view query, std::uint64_t limit_secs);

// POST /v1/sync: one report through the sync pass. Empty when the body is no acceptable report.
std::optional<HttpResponse> answer_sync(HttpRequest& request);

}  // namespace wendle
