// The tray's texts: relative times, the status line, the rows, the tooltip cut and the menu,
// in both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "core/tray.h"
#include "core/tray_texts.h"
#include "core/tray_view.h"

namespace wendle {
namespace {

constexpr std::uint64_t NOW = 1'700'000'000;

TEST(TrayTexts, RelativeTime) {
  struct Case {
    std::uint64_t ago;
    std::string english, portuguese;
  };
  const std::vector<Case> cases = {
      {0, "just now", "agora"},           {59, "just now", "agora"},
      {60, "1 min ago", "há 1 min"},      {3599, "59 min ago", "há 59 min"},
      {3600, "1 h ago", "há 1 h"},        {86399, "23 h ago", "há 23 h"},
      {86400, "1 days ago", "há 1 dias"}, {10 * 86400 + 86399, "10 days ago", "há 10 dias"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_time_at(NOW - c.ago, NOW, false), c.english) << c.ago;
    EXPECT_EQ(relative_time_at(NOW - c.ago, NOW, true), c.portuguese) << c.ago;
  }
  // A last sync later than the clock counts as now.
  EXPECT_EQ(relative_time_at(NOW + 500, NOW, false), "just now");
  EXPECT_EQ(relative_time(now_secs() + 3600, true), "agora");
  EXPECT_EQ(relative_time(now_secs() - 7200, false), "2 h ago");
}

Client client(std::string label, std::uint64_t count) {
  Client c;
  c.id = label;
  c.browser = "Browser";
  c.label = std::move(label);
  c.count = count;
  return c;
}

Client synced(Client c, std::uint64_t at) {
  c.last_sync = at;
  return c;
}

Client holding(Client c) {
  c.pending = Pending{7, 10, NOW, {}};
  return c;
}

Client off(Client c) {
  c.enabled = false;
  return c;
}

State state_of(std::vector<Client> clients, bool paused = false) {
  State s;
  s.clients = std::move(clients);
  s.paused = paused;
  return s;
}

TEST(TrayTexts, StatusLineAndRows) {
  struct Case {
    const char* name;
    State state;
    std::string status_en, status_pt;
    std::vector<std::string> rows_en, rows_pt;
  };
  const std::vector<Case> cases = {
      {"no clients",
       state_of({}),
       "Waiting for the browser extension",
       "Aguardando a extensão do navegador",
       {},
       {}},
      {"never synced",
       state_of({client("Chrome", 0)}),
       "Not synced yet",
       "Ainda não sincronizado",
       {"Chrome · 0 · connecting"},
       {"Chrome · 0 · conectando"}},
      {"newest sync counts, also of a switched-off client",
       state_of({synced(client("A", 3), NOW - 7200), off(synced(client("B", 4), NOW - 120)),
                 client("C", 5)}),
       "Synced 2 min ago",
       "Sincronizado há 2 min",
       {"A · 3 · 2 h ago", "B · 4 · off", "C · 5 · connecting"},
       {"A · 3 · há 2 h", "B · 4 · desligado", "C · 5 · conectando"}},
      {"two held deletions, one of a switched-off client",
       state_of({holding(synced(client("Firefox", 12), NOW)), synced(client("Safari", 9), NOW),
                 off(holding(client("Brave", 1)))}),
       "Needs your OK: Firefox, Brave",
       "Precisa do seu OK: Firefox, Brave",
       {"Firefox · 12 · waiting for you", "Safari · 9 · just now", "Brave · 1 · off"},
       {"Firefox · 12 · esperando você", "Safari · 9 · agora", "Brave · 1 · desligado"}},
      {"paused while a deletion waits",
       state_of({holding(client("Edge", 2))}, true),
       "Sync paused",
       "Sincronização pausada",
       {"Edge · 2 · waiting for you"},
       {"Edge · 2 · esperando você"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayView en = tray_view(c.state, false, false, NOW);
    TrayView pt = tray_view(c.state, true, false, NOW);
    EXPECT_EQ(en.status, c.status_en);
    EXPECT_EQ(pt.status, c.status_pt);
    EXPECT_EQ(en.rows, c.rows_en);
    EXPECT_EQ(pt.rows, c.rows_pt);
  }
}

std::size_t chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

TEST(TrayTexts, TooltipIsCutAt127CharactersNotBytes) {
  EXPECT_EQ(tray_tooltip("Sync paused"), "Wendle · Sync paused");

  // Labels of two-byte characters make the status far longer than 127 characters.
  std::vector<Client> clients;
  for (int i = 0; i < 20; ++i)
    clients.push_back(holding(client("Navegação" + std::to_string(i), 1)));
  const TrayView view = tray_view(state_of(clients), true, false, NOW);
  ASSERT_GT(chars(view.status), 200u);
  const std::string tooltip = tray_tooltip(view.status);
  EXPECT_EQ(chars(tooltip), TOOLTIP_MAX_CHARS);
  EXPECT_LT(chars(tooltip), tooltip.size());  // multi-byte characters were counted as one
  EXPECT_EQ(("Wendle · " + view.status).rfind(tooltip, 0), 0u);
  // The menu's status item keeps the whole line.
  EXPECT_EQ(tray_menu(view, true).items[0].text, view.status);

  // One character too many: the last two-byte character goes whole.
  std::string exact = std::string(127 - chars("Wendle · ") - 1, 'x') + "çã";
  EXPECT_EQ(tray_tooltip(exact), "Wendle · " + exact.substr(0, exact.size() - 2));
}

TEST(TrayTexts, MenuInBothLanguages) {
  using tray::check_item;
  using tray::item;
  using tray::separator;
  const State s = state_of({holding(client("A", 1)), off(client("B", 2))}, true);
  EXPECT_EQ(tray_menu(tray_view(s, false, true, NOW), false),
            (tray::Menu{{
                item("status", "Sync paused", false),
                item("row", "A · 1 · waiting for you", false),
                item("row", "B · 2 · off", false),
                separator(),
                item("sync", "Sync now", false),
                check_item("pause", "Pause syncing", true, true),
                item("open", "Open Wendle\u2026", true),
                check_item("autostart", "Open at login", true, true),
                separator(),
                item("quit", "Quit Wendle", true),
            }}));
  EXPECT_EQ(tray_menu(tray_view(state_of({}), true, false, NOW), true),
            (tray::Menu{{
                item("status", "Aguardando a extensão do navegador", false),
                separator(),
                item("sync", "Sincronizar agora", true),
                check_item("pause", "Pausar sincronização", true, false),
                item("open", "Abrir o Wendle\u2026", true),
                check_item("autostart", "Abrir ao iniciar sessão", true, false),
                separator(),
                item("quit", "Sair do Wendle", true),
            }}));
}

}  // namespace
}  // namespace wendle
