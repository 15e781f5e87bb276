// Writing "state.json" and the paused flag, checked on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "core/activity_log.h"
#include "core/core.h"
#include "model/state_json.h"
#include "support/planted.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

State sample_state() {
  State s;
  s.g = Tree{{Node{"A", "https://a/", std::nullopt}}, {}};
  Client c;
  c.id = "ext-1";
  c.browser = "Chrome";
  c.label = "Chrome";
  c.first_seen = 10;
  c.last_seen = 20;
  c.last_sync = 20;
  c.count = 1;
  c.base = s.g;
  s.clients.push_back(c);
  s.rev = 4;
  return s;
}

Result<State> saved(const TempDir& dir) { return read_state(read_file(dir / "state.json")); }

TEST(SaveState, WritesTheWholeStateThroughARename) {
  TempDir dir;
  init_core(dir.path(), sample_state(), false);
  {
    LockedState state = lock_state();
    save_state(state);
    state->rev = 5;
    save_state(state);  // the reused buffer holds only the new text
  }
  Result<State> back = saved(dir);
  ASSERT_TRUE(back.ok()) << back.error();
  State expected = sample_state();
  expected.rev = 5;
  EXPECT_EQ(*back, expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json.tmp"));
}

// A new "state.json" is this user's alone, whatever the umask; a save never changes who may
// read one that exists.
TEST(SaveState, NewStateJsonIsPrivateAndAnOldOneKeepsItsMode) {
  TempDir dir;
  init_core(dir.path(), sample_state(), false);
  const mode_t umask_before = ::umask(022);
  for (const std::optional<unsigned> previous :
       {std::optional<unsigned>(), std::optional(0600u), std::optional(0640u)}) {
    std::filesystem::remove(dir / "state.json");
    if (previous) {
      write_file(dir / "state.json", "previous");
      std::filesystem::permissions(dir / "state.json", std::filesystem::perms(*previous));
    }
    {
      LockedState state = lock_state();
      save_state(state);
    }
    ASSERT_TRUE(saved(dir).ok());
    EXPECT_EQ(std::filesystem::status(dir / "state.json").permissions(),
              std::filesystem::perms(previous.value_or(0600)));
  }
  ::umask(umask_before);
}

// A link at "state.json.tmp", planted before the save, is removed: its target keeps its bytes
// and mode, and "state.json" is a new file of its own with the whole state. A folder there
// fails the save, and "state.json" stays as it was.
TEST(SaveState, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  TempDir dir;
  init_core(dir.path(), sample_state(), false);
  for (const test::Planted kind : test::kPlantedKinds) {
    SCOPED_TRACE(test::planted_name(kind));
    std::filesystem::remove_all(dir / "state.json.tmp");
    write_file(dir / "state.json", "previous");
    test::plant(kind, dir / "bashrc", dir / "state.json.tmp");
    {
      LockedState state = lock_state();
      save_state(state);
    }
    EXPECT_TRUE(test::victim_untouched(dir / "bashrc"));
    if (kind == test::Planted::folder) {
      EXPECT_EQ(read_file(dir / "state.json"), "previous");
      continue;
    }
    Result<State> back = saved(dir);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, sample_state());
  }
}

TEST(SaveState, FailuresLeaveStateJsonAsItWas) {
  TempDir dir;
  init_core(dir.path(), sample_state(), false);
  write_file(dir / "state.json", "previous");

  // The temporary file cannot be written: "state.json" is not touched.
  std::filesystem::create_directory(dir / "state.json.tmp");
  {
    LockedState state = lock_state();
    save_state(state);
  }
  EXPECT_EQ(read_file(dir / "state.json"), "previous");

  // The data folder is gone: nothing is written, nothing is reported.
  std::filesystem::remove_all(dir.path());
  {
    LockedState state = lock_state();
    save_state(state);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path()));
  EXPECT_EQ(lock_state()->rev, 4u);  // the State in memory is unchanged
}

TEST(SetPaused, EveryCallSavesAndLogsAndResumingRaisesWake) {
  TempDir dir;
  init_core(dir.path(), State{}, false);
  const struct {
    bool on;
    const char* line;
    std::uint64_t wake;
  } steps[] = {{true, "sync paused", 0},
               {true, "sync paused", 0},
               {false, "sync resumed", 1},
               {false, "sync resumed", 2}};
  std::size_t n = 0;
  for (const auto& step : steps) {
    set_paused(step.on);
    ++n;
    Result<State> back = saved(dir);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->paused, step.on);
    const std::vector<LogEntry> log = read_log(read_file(dir / "wendle.log"));
    ASSERT_EQ(log.size(), n);
    EXPECT_EQ(log.back().text, step.line);
    EXPECT_EQ(read_wake(), step.wake);
  }
}

}  // namespace
}  // namespace wendle
