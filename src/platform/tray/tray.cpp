#include "platform/tray/tray.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/tray/main_context.h"
#include "platform/tray/status_notifier_item.h"

namespace wendle::tray {
namespace {

// Every icon built, by application and id. Icons are never removed.
struct Registry {
  std::mutex build_mutex;  // one build at a time, so an id is built once
  std::mutex mutex;        // guards items; never held while waiting for the main context
  std::map<std::pair<AppHandle*, std::string>, StatusNotifierItem*, std::less<>> items;
};

Registry& registry() {
  static auto* r = new Registry;  // outlives every thread that may still use it at exit
  return *r;
}

StatusNotifierItem* lookup(AppHandle* app, std::string_view id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  for (const auto& [key, item] : r.items)
    if (key.first == app && key.second == id) return item;
  return nullptr;
}

}  // namespace

MenuItem item(std::string id, std::string text, bool enabled) {
  return MenuItem{MenuItem::Kind::item, std::move(id), std::move(text), enabled, false};
}

MenuItem check_item(std::string id, std::string text, bool enabled, bool checked) {
  return MenuItem{MenuItem::Kind::check, std::move(id), std::move(text), enabled, checked};
}

MenuItem separator() { return MenuItem{MenuItem::Kind::separator, {}, {}, true, false}; }

Result<TrayIcon> build_tray(AppHandle* app, TraySettings settings) {
  Registry& r = registry();
  std::lock_guard<std::mutex> build_guard(r.build_mutex);
  const std::pair<AppHandle*, std::string> key{app, settings.id};
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    if (r.items.count(key) != 0)
      return fail("tray: an icon with the id " + settings.id + " exists");
    // The item's and its menu's object paths are fixed on the one session connection.
    if (!r.items.empty()) return fail("tray: one tray icon per program");
  }
  std::optional<Result<StatusNotifierItem*>> made;
  run_on_main_context([&] { made.emplace(StatusNotifierItem::create(app, std::move(settings))); });
  if (!made->ok()) return fail(made->error());
  std::lock_guard<std::mutex> guard(r.mutex);
  r.items.emplace(key, made->value());
  return TrayIcon(app, key.second);
}

std::optional<TrayIcon> find_tray(AppHandle* app, std::string_view id) {
  if (lookup(app, id) == nullptr) return std::nullopt;
  return TrayIcon(app, std::string(id));
}

Status TrayIcon::set_tooltip(std::string text) const {
  StatusNotifierItem* item = lookup(app_, id_);
  if (item == nullptr) return fail("tray: no icon " + id_);
  item->want_tooltip(std::move(text));
  return {};
}

Status TrayIcon::set_menu(Menu menu) const {
  StatusNotifierItem* item = lookup(app_, id_);
  if (item == nullptr) return fail("tray: no icon " + id_);
  item->want_menu(std::move(menu));
  return {};
}

}  // namespace wendle::tray
