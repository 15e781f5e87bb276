#include "model/state_json.h"

#include "model/record_reader.h"
#include "model/tree_json.h"
#include "platform/json/json_writer.h"

namespace wendle {
namespace {

constexpr std::string_view kState = "struct State";
constexpr std::string_view kClient = "struct Client";
constexpr std::string_view kPending = "struct Pending";
constexpr std::string_view kStateFields[] = {"g", "clients", "rev", "paused"};
constexpr std::string_view kClientFields[] = {"id",         "browser",   "label",     "enabled",
                                              "first_seen", "last_seen", "last_sync", "count",
                                              "base",       "pending",   "force",
                                              "told",       "unstorable"};
constexpr std::string_view kPendingFields[] = {"gone", "total", "at", "cur"};

void write_pending(const Pending& p, std::string& out) {
  out.append("{\"gone\":");
  append_json_u64(out, p.gone);
  out.append(",\"total\":");
  append_json_u64(out, p.total);
  out.append(",\"at\":");
  append_json_u64(out, p.at);
  out.append(",\"cur\":");
  write_tree(p.cur, out);
  out.push_back('}');
}

void write_client(const Client& c, std::string& out) {
  out.append("{\"id\":");
  append_json_string(out, c.id);
  out.append(",\"browser\":");
  append_json_string(out, c.browser);
  out.append(",\"label\":");
  append_json_string(out, c.label);
  out.append(c.enabled ? ",\"enabled\":true" : ",\"enabled\":false");
  out.append(",\"first_seen\":");
  append_json_u64(out, c.first_seen);
  out.append(",\"last_seen\":");
  append_json_u64(out, c.last_seen);
  write_last_sync(c.last_sync, out);
  out.append(",\"count\":");
  append_json_u64(out, c.count);
  if (c.base) {
    out.append(",\"base\":");
    write_tree(*c.base, out);
  }
  if (c.pending) {
    out.append(",\"pending\":");
    write_pending(*c.pending, out);
  }
  out.append(c.force ? ",\"force\":true" : ",\"force\":false");
  if (c.told) {
    out.append(",\"told\":");
    append_json_u64(out, *c.told);
  }
  if (!c.unstorable.empty()) {
    out.append(",\"unstorable\":[");
    for (std::size_t k = 0; k < c.unstorable.size(); ++k) {
      out.append(k == 0 ? "[" : ",[");
      for (std::size_t j = 0; j < c.unstorable[k].size(); ++j) {
        if (j > 0) out.push_back(',');
        append_json_string(out, c.unstorable[k][j]);
      }
      out.push_back(']');
    }
    out.push_back(']');
  }
  out.push_back('}');
}

bool read_optional_u64(JsonReader& r, std::optional<std::uint64_t>& out) {
  if (r.try_null()) {
    out.reset();
    return true;
  }
  return r.read_u64(out.emplace());
}

bool read_optional_tree(JsonReader& r, std::optional<Tree>& out) {
  if (r.try_null()) {
    out.reset();
    return true;
  }
  return read_tree(r, out.emplace());
}

// An array of arrays of strings; null reads as empty.
bool read_text_lists(JsonReader& r, std::vector<std::vector<std::string>>& out) {
  out.clear();
  if (r.try_null()) return true;
  auto begin_list = [&r] {
    if (r.peek() != '[') return r.fail("invalid type: expected a sequence");
    return r.begin_array();
  };
  if (!begin_list()) return false;
  bool first = true;
  while (r.next_element(first)) {
    std::vector<std::string>& texts = out.emplace_back();
    if (!begin_list()) return false;
    bool first_text = true;
    while (r.next_element(first_text)) {
      if (!r.read_string(texts.emplace_back())) return false;
    }
    if (r.failed()) return false;
  }
  return !r.failed();
}

bool read_client(JsonReader& r, Client& c) {
  std::uint32_t seen;
  const bool ok = record::read_record(r, kClient, kClientFields, seen, [&](std::size_t i) {
    switch (i) {
      case 0:
        return r.read_string(c.id);
      case 1:
        return r.read_string(c.browser);
      case 2:
        return r.read_string(c.label);
      case 3:
        return r.read_bool(c.enabled);
      case 4:
        return r.read_u64(c.first_seen);
      case 5:
        return r.read_u64(c.last_seen);
      case 6:
        return read_optional_u64(r, c.last_sync);
      case 7:
        return r.read_u64(c.count);
      case 8:
        return read_optional_tree(r, c.base);
      case 9:
        return read_pending(r, c.pending);
      case 10:
        return r.read_bool(c.force);
      case 11:
        return read_optional_u64(r, c.told);
      default:
        return read_text_lists(r, c.unstorable);
    }
  });
  // id, browser, label, enabled, first_seen and last_seen are required.
  return ok && record::require(r, kClient, kClientFields, seen, 0b111111);
}

bool read_state_record(JsonReader& r, State& s) {
  std::uint32_t seen;
  return record::read_record(r, kState, kStateFields, seen, [&](std::size_t i) {
    switch (i) {
      case 0:
        return read_optional_tree(r, s.g);
      case 1:
        return read_clients(r, s.clients);
      case 2:
        return r.read_u64(s.rev);
      default:
        return r.read_bool(s.paused);
    }
  });
}

}  // namespace

void write_last_sync(const std::optional<std::uint64_t>& last_sync, std::string& out) {
  out.append(out.empty() || out.back() == '{' ? "\"last_sync\":" : ",\"last_sync\":");
  if (last_sync) {
    append_json_u64(out, *last_sync);
  } else {
    out.append("null");
  }
}

void write_state(const State& state, std::string& out) {
  out.clear();
  out.append("{\"g\":");
  if (state.g) {
    write_tree(*state.g, out);
  } else {
    out.append("null");
  }
  out.append(",\"clients\":[");
  bool first = true;
  for (const Client& c : state.clients) {
    if (!first) out.push_back(',');
    first = false;
    write_client(c, out);
  }
  out.append("],\"rev\":");
  append_json_u64(out, state.rev);
  out.append(state.paused ? ",\"paused\":true}" : ",\"paused\":false}");
}

std::string write_state(const State& state) {
  std::string out;
  write_state(state, out);
  return out;
}

bool read_clients(JsonReader& r, std::vector<Client>& out) {
  out.clear();
  if (r.peek() != '[') return r.fail("invalid type: expected a sequence of struct Client");
  if (!r.begin_array()) return false;
  bool first = true;
  while (r.next_element(first)) {
    if (!read_client(r, out.emplace_back())) return false;
  }
  return !r.failed();
}

bool read_pending(JsonReader& r, std::optional<Pending>& out) {
  if (r.try_null()) {
    out.reset();
    return true;
  }
  Pending& p = out.emplace();
  std::uint32_t seen;
  const bool ok = record::read_record(r, kPending, kPendingFields, seen, [&](std::size_t i) {
    switch (i) {
      case 0:
        return r.read_u64(p.gone);
      case 1:
        return r.read_u64(p.total);
      case 2:
        return r.read_u64(p.at);
      default:
        return read_tree(r, p.cur);
    }
  });
  return ok && record::require(r, kPending, kPendingFields, seen, 0b1111);
}

Result<State> read_state(std::string_view bytes) {
  JsonReader r(bytes, JsonReader::Options{kStateMaxDepth, true});
  State state;
  if (!read_state_record(r, state) || !r.finish()) return fail(r.error());
  return state;
}

}  // namespace wendle
