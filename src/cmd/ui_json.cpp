#include "cmd/ui_records.h"
#include "platform/json/json_writer.h"

namespace wendle {
namespace {

void key(std::string& out, std::string_view name) {
  append_json_string(out, name);
  out += ':';
}

void boolean(std::string& out, bool b) { out += b ? "true" : "false"; }

void optional_u64(std::string& out, const std::optional<std::uint64_t>& n) {
  if (n) {
    append_json_u64(out, *n);
  } else {
    out += "null";
  }
}

void client(std::string& out, const UiClient& c) {
  out += '{';
  key(out, "id");
  append_json_string(out, c.id);
  out += ',';
  key(out, "label");
  append_json_string(out, c.label);
  out += ',';
  key(out, "browser");
  append_json_string(out, c.browser);
  out += ',';
  key(out, "enabled");
  boolean(out, c.enabled);
  out += ',';
  key(out, "count");
  append_json_u64(out, c.count);
  out += ',';
  key(out, "last_seen");
  append_json_u64(out, c.last_seen);
  out += ',';
  key(out, "last_sync");
  optional_u64(out, c.last_sync);
  out += ',';
  key(out, "pending");
  if (c.pending) {
    out += '[';
    append_json_u64(out, c.pending->first);
    out += ',';
    append_json_u64(out, c.pending->second);
    out += ']';
  } else {
    out += "null";
  }
  out += '}';
}

}  // namespace

std::string ui_state_json(const UiState& s) {
  std::string out = "{";
  key(out, "clients");
  out += '[';
  for (std::size_t i = 0; i < s.clients.size(); ++i) {
    if (i > 0) out += ',';
    client(out, s.clients[i]);
  }
  out += "],";
  key(out, "links");
  append_json_u64(out, s.links);
  out += ',';
  key(out, "paused");
  boolean(out, s.paused);
  out += ',';
  key(out, "port");
  optional_u64(out, s.port);
  out += ',';
  key(out, "log");
  out += '[';
  for (std::size_t i = 0; i < s.log.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    append_json_u64(out, s.log[i].secs);
    out += ',';
    append_json_string(out, s.log[i].text);
    out += ']';
  }
  out += "],";
  key(out, "pt");
  boolean(out, s.pt);
  out += ',';
  key(out, "mac");
  boolean(out, s.mac);
  out += ',';
  key(out, "macos");
  append_json_u64(out, s.macos);
  out += ',';
  key(out, "autostart");
  boolean(out, s.autostart);
  out += ',';
  key(out, "version");
  append_json_string(out, s.version);
  out += '}';
  return out;
}

std::string checks_json(const std::vector<Check>& checks) {
  std::string out = "[";
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    key(out, "id");
    append_json_string(out, checks[i].id);
    out += ',';
    key(out, "ok");
    boolean(out, checks[i].ok);
    out += ',';
    key(out, "detail");
    out += '[';
    for (std::size_t k = 0; k < checks[i].detail.size(); ++k) {
      if (k > 0) out += ',';
      append_json_string(out, checks[i].detail[k]);
    }
    out += "]}";
  }
  out += ']';
  return out;
}

}  // namespace wendle
