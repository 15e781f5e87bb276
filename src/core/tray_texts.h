#pragma once
// The tray's texts in English and Brazilian Portuguese, and the relative times it shows.
#include <cstdint>
#include <string>
#include <string_view>

namespace wendle {

struct TrayTexts {
  std::string_view paused;
  std::string_view needs_ok;  // prefix, followed by the labels
  std::string_view no_client;
  std::string_view not_synced;
  std::string_view synced;  // prefix, followed by the relative time
  std::string_view row_off;
  std::string_view row_pending;
  std::string_view row_connecting;
  std::string_view just_now;
  std::string_view minutes_ago;  // "{}" stands for the number
  std::string_view hours_ago;
  std::string_view days_ago;
  std::string_view sync;
  std::string_view pause;
  std::string_view open;
  std::string_view autostart;
  std::string_view quit;
};

const TrayTexts& tray_texts(bool pt);

// The template with its first "{}" replaced by `value`.
std::string fill(std::string_view templ, std::string_view value);

// How long ago Unix time t was at `now`: "just now" under a minute, then whole minutes,
// hours or days, rounded down; a t later than now counts as now.
std::string relative_time_at(std::uint64_t t, std::uint64_t now, bool pt);

// relative_time_at with the wall clock.
std::string relative_time(std::uint64_t t, bool pt);

}  // namespace wendle
