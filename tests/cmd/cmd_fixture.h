#pragma once
// A Core in a temporary data folder, a temporary HOME and stand-in macOS tools first on PATH,
// with what the page's commands leave behind: "state.json", log lines, tray refreshes, wakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/cmd_for_tests.h"
#include "core/activity_log.h"
#include "core/core.h"
#include "core/tray.h"
#include "model/state_json.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace wendle::test {

class CmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data() / "backups");
    std::filesystem::create_directories(home());
    setenv("HOME", home().c_str(), 1);
    tools_.add("open");
    tools_.add("sw_vers", "printf '14.6.1\\n'");
    forget_macos_version_for_tests();  // each test is a run of its own
  }

  void start(State state, bool pt = false) { init_core(data(), std::move(state), pt); }

  // Puts `state` in place and forgets what earlier calls left, for the next case of a table.
  void reset(const State& state) {
    *lock_state() = state;
    std::filesystem::remove(data() / "state.json");
    std::filesystem::remove(data() / "wendle.log");
    tools_.clear_calls();
    tray0_ = tray_refreshes_for_tests();
    wake0_ = read_wake();
  }

  std::filesystem::path data() const { return dir_ / "data"; }
  std::filesystem::path home() const { return dir_ / "home"; }

  // The saved State, or nullopt when nothing was saved.
  std::optional<State> saved() const {
    if (!std::filesystem::exists(data() / "state.json")) return std::nullopt;
    auto s = read_state(read_file(data() / "state.json"));
    EXPECT_TRUE(s) << s.error();
    return s ? std::optional<State>(*s) : std::nullopt;
  }
  std::vector<std::string> log_texts() const {
    std::vector<std::string> out;
    for (auto& e : read_log(read_file(data() / "wendle.log"))) out.push_back(e.text);
    return out;
  }
  std::uint64_t tray_refreshes() const { return tray_refreshes_for_tests() - tray0_; }
  std::uint64_t wakes() const { return read_wake() - wake0_; }

  TempDir dir_;
  StandInTools tools_;
  std::uint64_t tray0_ = 0;
  std::uint64_t wake0_ = 0;
};

inline Client client(std::string id, std::string label, std::string browser = "Chrome") {
  Client c;
  c.id = std::move(id);
  c.label = std::move(label);
  c.browser = std::move(browser);
  return c;
}

}  // namespace wendle::test
