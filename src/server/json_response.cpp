#include "server/extension_api.h"

namespace wendle {

HttpResponse json_response(std::string body, std::uint16_t status) {
  HttpResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.headers.push_back({"X-Wendle-App", std::string(kAppVersion)});
  response.body = std::move(body);
  return response;
}

HttpResponse error_response(std::uint16_t status, std::string_view text) {
  JsonValue body = JsonValue::make_object();
  body.set("error", JsonValue(text));
  return json_response(to_json_text(body), status);
}

JsonValue& json_wake_slot(JsonValue& value) {
  if (value.is_null()) value = JsonValue::make_object();
  return value.slot("wake");
}

}  // namespace wendle
