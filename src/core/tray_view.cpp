#include "core/tray_view.h"

#include <optional>

#include "core/tray.h"
#include "core/tray_texts.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

std::string status_line(const State& state, const TrayTexts& texts, bool pt, std::uint64_t now) {
  if (state.paused) return std::string(texts.paused);
  std::string waiting;
  for (const Client& c : state.clients) {
    if (!c.pending) continue;
    waiting += waiting.empty() ? "" : ", ";
    waiting += c.label;
  }
  if (!waiting.empty()) return std::string(texts.needs_ok) + " " + waiting;
  if (state.clients.empty()) return std::string(texts.no_client);
  std::optional<std::uint64_t> last;
  for (const Client& c : state.clients)
    if (c.last_sync && (!last || *c.last_sync > *last)) last = c.last_sync;
  if (!last) return std::string(texts.not_synced);
  return std::string(texts.synced) + " " + relative_time_at(*last, now, pt);
}

std::string row(const Client& c, const TrayTexts& texts, bool pt, std::uint64_t now) {
  std::string state;
  if (!c.enabled)
    state = texts.row_off;
  else if (c.pending)
    state = texts.row_pending;
  else if (c.last_sync)
    state = relative_time_at(*c.last_sync, now, pt);
  else
    state = texts.row_connecting;
  return c.label + " \u00b7 " + std::to_string(c.count) + " \u00b7 " + state;
}

}  // namespace

TrayView tray_view(const State& state, bool pt, bool autostart, std::uint64_t now) {
  const TrayTexts& texts = tray_texts(pt);
  TrayView view;
  view.status = status_line(state, texts, pt, now);
  view.rows.reserve(state.clients.size());
  for (const Client& c : state.clients) view.rows.push_back(row(c, texts, pt, now));
  view.paused = state.paused;
  view.autostart = autostart;
  return view;
}

std::string tray_tooltip(std::string_view status) {
  const std::string full = "Wendle \u00b7 " + std::string(status);
  return std::string(utf8_prefix(full, TOOLTIP_MAX_CHARS));
}

tray::Menu tray_menu(const TrayView& view, bool pt) {
  const TrayTexts& texts = tray_texts(pt);
  tray::Menu menu;
  menu.items.reserve(view.rows.size() + 8);
  menu.items.push_back(tray::item("status", view.status, false));
  for (const std::string& r : view.rows) menu.items.push_back(tray::item("row", r, false));
  menu.items.push_back(tray::separator());
  menu.items.push_back(tray::item("sync", std::string(texts.sync), !view.paused));
  menu.items.push_back(tray::check_item("pause", std::string(texts.pause), true, view.paused));
  menu.items.push_back(tray::item("open", std::string(texts.open), true));
  menu.items.push_back(
      tray::check_item("autostart", std::string(texts.autostart), true, view.autostart));
  menu.items.push_back(tray::separator());
  menu.items.push_back(tray::item("quit", std::string(texts.quit), true));
  return menu;
}

}  // namespace wendle
