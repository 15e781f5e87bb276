#include "server/endpoints.h"

#include "core/core.h"
#include "model/report_json.h"
#include "server/extension_api.h"
#include "sync/sync_report.h"

namespace wendle {

HttpResponse answer_hello() {
  LockedState state = lock_state();
  JsonValue hello = JsonValue::make_object();
  hello.set("app", "wendle").set("rev", state->rev).set("ver", JsonValue(kAppVersion));
  return json_response(to_json_text(hello), 200);
}

HttpResponse answer_wait(std::string_view query, std::uint64_t limit_secs) {
  RevWake now =
      wait_for_change(query_number(query, "rev"), query_number(query, "wake"), limit_secs);
  JsonValue reply = JsonValue::make_object();
  reply.set("rev", now.rev).set("wake", now.wake);
  return json_response(to_json_text(reply), 200);
}

std::optional<HttpResponse> answer_sync(HttpRequest& request) {
  // Bytes past the cap are never read; what was read is judged as the whole body.
  auto body = request.read_body(MAX_REPORT_BYTES);
  if (!body) return std::nullopt;
  // The reader refuses a body that is not UTF-8 with the same answer: it checks every string,
  // and no byte outside a string can be other than ASCII.
  auto report = read_report(*body);
  if (!report || report->id.empty() || report->id.size() > MAX_CLIENT_ID_LEN) return std::nullopt;
  body->clear();
  body->shrink_to_fit();
  const SyncOutcome outcome = sync_report(std::move(*report));
  std::string text;
  write_sync_reply(outcome, read_wake(), text);
  return json_response(std::move(text), 200);
}

}  // namespace wendle
