#pragma once
// Core: the one process-wide store of the running program. The setup step creates it once
// with init_core; everything else reaches it through core().
//
// Locking: the state lock is not recursive. lock_state, wait_for_change, set_paused (and the
// sync pass and refresh_tray) take it themselves and must not be called with it held;
// save_state must be called with it held. Lock order: the state lock, then the port lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "model/records.h"
#include "platform/shell/app_handle.h"

namespace wendle {

struct Core {
  Core(std::filesystem::path data_dir, State state, bool pt);

  const std::filesystem::path data_dir;

  std::mutex state_mutex;  // the state lock
  State state;             // guarded by state_mutex

  // Notified when rev, wake or paused may have changed. Waiters wait with the state lock
  // (see wait_for_change), so a notifier that changed rev under that lock is never missed.
  std::condition_variable_any changed;
  std::atomic<std::uint64_t> wake{0};
  // Raises of wake happen under this small lock, and waiters compare wake under it too, so
  // a sync_now that lands between a waiter's comparison and its wait is not lost. It is
  // taken only after the state lock and never held for longer than a counter update.
  std::mutex wake_mutex;

  std::mutex port_mutex;              // the port lock
  std::optional<std::uint16_t> port;  // guarded by port_mutex

  std::atomic<AppHandle*> app_handle{nullptr};  // set once
  const bool pt;                                // the UI speaks Brazilian Portuguese

  // Serialises appends to and trims of the activity log, so that a trim never drops a line
  // appended while it rewrote the file.
  std::mutex log_mutex;

  std::string save_buffer;  // reused by save_state; guarded by state_mutex
};

// Fills the process-wide slot once; later calls change nothing.
void init_core(std::filesystem::path data_dir, State state, bool pt);

// The Core. Used before init_core, it stops the process with "core::init first".
Core& core();

// Keeps the first handle given; later calls change nothing.
void set_app_handle(AppHandle* handle);
AppHandle* app_handle();

// Exclusive access to the State while it lives (or until unlock).
class LockedState {
 public:
  LockedState(std::unique_lock<std::mutex> lock, State& state)
      : lock_(std::move(lock)), state_(&state) {}

  State& operator*() const { return *state_; }
  State* operator->() const { return state_; }
  void unlock() { lock_.unlock(); }
  bool owns_lock() const { return lock_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  State* state_;
};

LockedState lock_state();

// Writes the whole State to "state.json" through "state.json.tmp" and a rename. The caller
// holds the state lock. Failures are dropped: "state.json" then keeps its last content.
void save_state();

struct RevWake {
  std::uint64_t rev = 0;
  std::uint64_t wake = 0;
  friend bool operator==(const RevWake&, const RevWake&) = default;
};

// Returns when rev or wake differs from the given values, or when limit_secs have passed
// (measured on a monotonic clock), with the values read at that moment.
RevWake wait_for_change(std::uint64_t rev0, std::uint64_t wake0, std::uint64_t limit_secs);

// Notifies every waiter of `changed`.
void notify_changed();

// Raises wake by one and wakes every waiter. Never waits for a sync pass in progress.
void sync_now();

// Sets the paused flag, saves, notifies, refreshes the tray and logs; resuming also runs
// sync_now. The caller must not hold the state lock.
void set_paused(bool on);

// Unix seconds; 0 when the clock reads a time before 1970.
std::uint64_t now_secs();

std::filesystem::path backups_dir();

void set_port(std::uint16_t port);
std::optional<std::uint16_t> port();

std::uint64_t read_wake();

}  // namespace wendle
