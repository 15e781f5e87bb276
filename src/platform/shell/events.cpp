#include "platform/shell/events.h"

#include <map>
#include <vector>

#include "platform/json/json_writer.h"
#include "platform/shell/bridge_script.h"
#include "platform/shell/main_thread.h"

namespace wendle::shell {

std::uint64_t add_listener(AppHandle* app, std::string_view window_label, std::string event) {
  std::uint64_t id = app->next_listener_id++;
  app->listeners.emplace(id, Listener{std::string(window_label), std::move(event)});
  return id;
}

void remove_listener(AppHandle* app, std::string_view window_label, std::uint64_t id) {
  // A page removes only its own window's listeners.
  auto it = app->listeners.find(id);
  if (it != app->listeners.end() && it->second.window_label == window_label)
    app->listeners.erase(it);
}

void forget_listeners(AppHandle* app, std::string_view window_label) {
  std::erase_if(app->listeners,
                [&](const auto& entry) { return entry.second.window_label == window_label; });
}

void emit(AppHandle* app, std::string_view event, std::string payload_json) {
  post_to_main([app, event = std::string(event), payload = std::move(payload_json)] {
    std::map<std::string, std::string> ids_by_window;
    for (const auto& [id, listener] : app->listeners) {
      if (listener.event != event) continue;
      std::string& ids = ids_by_window[listener.window_label];
      ids += ids.empty() ? '[' : ',';
      append_json_u64(ids, id);
    }
    for (auto& [label, ids] : ids_by_window) {
      WindowState* window = window_state(app, label);
      if (window == nullptr) continue;
      ids += ']';
      std::string script = event_delivery_script(ids, event, payload);
      webkit_web_view_evaluate_javascript(window->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  });
}

}  // namespace wendle::shell
