#include "core/tray_texts.h"

#include "core/core.h"

namespace wendle {
namespace {

constexpr TrayTexts kEnglish = {
    "Sync paused",     "Needs your OK:", "Waiting for the browser extension",
    "Not synced yet",  "Synced",         "off",
    "waiting for you", "connecting",     "just now",
    "{} min ago",      "{} h ago",       "{} days ago",
    "Sync now",        "Pause syncing",  "Open Wendle\u2026",
    "Open at login",   "Quit Wendle",
};

constexpr TrayTexts kPortuguese = {
    "Sincronização pausada",
    "Precisa do seu OK:",
    "Aguardando a extensão do navegador",
    "Ainda não sincronizado",
    "Sincronizado",
    "desligado",
    "esperando você",
    "conectando",
    "agora",
    "há {} min",
    "há {} h",
    "há {} dias",
    "Sincronizar agora",
    "Pausar sincronização",
    "Abrir o Wendle\u2026",
    "Abrir ao iniciar sessão",
    "Sair do Wendle",
};

}  // namespace

const TrayTexts& tray_texts(bool pt) { return pt ? kPortuguese : kEnglish; }

std::string fill(std::string_view templ, std::string_view value) {
  std::string out(templ);
  if (std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string relative_time_at(std::uint64_t t, std::uint64_t now, bool pt) {
  const TrayTexts& texts = tray_texts(pt);
  const std::uint64_t s = t > now ? 0 : now - t;
  if (s < 60) return std::string(texts.just_now);
  if (s < 3600) return fill(texts.minutes_ago, std::to_string(s / 60));
  if (s < 86400) return fill(texts.hours_ago, std::to_string(s / 3600));
  return fill(texts.days_ago, std::to_string(s / 86400));
}

std::string relative_time(std::uint64_t t, bool pt) { return relative_time_at(t, now_secs(), pt); }

}  // namespace wendle
