#pragma once
// Core: the one process-wide store of the running program. The setup step creates it once
// with init_core; everything else reaches it through core().
//
// Locking: the state lock is not recursive. lock_state, wait_for_change, set_paused,
// toggle_paused (and the sync pass and refresh_tray) take it themselves and must not be
// called with it held; save_state takes the held lock as proof. Lock order: the state lock,
// then the port lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "model/records.h"
#include "platform/shell/app_handle.h"

namespace wendle {

struct Core {
  Core(std::filesystem::path data_dir, State state, bool pt);
  ~Core();

  const std::filesystem::path data_dir;

  std::mutex state_mutex;  // the state lock
  State state;             // guarded by state_mutex

  // Notified when rev, wake or paused may have changed (see notify_changed). Waiters wait on
  // a small lock of their own, not on the state lock, and compare `published_rev` and `wake`.
  std::condition_variable changed;
  std::atomic<std::uint64_t> wake{0};
  // `state.rev` as it stood when the state lock was last released; readable without it.
  std::atomic<std::uint64_t> published_rev{0};

  std::atomic<AppHandle*> app_handle{nullptr};  // set once
  const bool pt;                                // the UI speaks Brazilian Portuguese

  // What only src/core touches: the port and its lock, the wake and log locks, the save
  // buffer (core_internals.h).
  struct Internals;
  const std::unique_ptr<Internals> internals;
};

// Fills the process-wide slot once; later calls change nothing.
void init_core(std::filesystem::path data_dir, State state, bool pt);

// The Core. Used before init_core, it stops the process with "core::init first".
Core& core();

// Keeps the first handle given; later calls change nothing.
void set_app_handle(AppHandle* handle);
AppHandle* app_handle();

// Exclusive access to the State while it lives (or until unlock). Releasing the lock
// publishes `rev` for the waiters.
class LockedState {
 public:
  LockedState(std::unique_lock<std::mutex> lock, State& state, std::atomic<std::uint64_t>& rev)
      : lock_(std::move(lock)), state_(&state), published_rev_(&rev) {}
  LockedState(LockedState&&) noexcept = default;
  LockedState& operator=(LockedState&&) = delete;
  ~LockedState() { publish(); }

  State& operator*() const { return *state_; }
  State* operator->() const { return state_; }
  void unlock() {
    publish();
    lock_.unlock();
  }
  bool owns_lock() const { return lock_.owns_lock(); }

 private:
  void publish() {
    if (lock_.owns_lock()) published_rev_->store(state_->rev, std::memory_order_release);
  }

  std::unique_lock<std::mutex> lock_;
  State* state_;
  std::atomic<std::uint64_t>* published_rev_;
};

LockedState lock_state();

// Writes the whole State to "state.json" through "state.json.tmp" and a rename; `held` is
// the caller's proof that it holds the state lock. Failures are dropped: "state.json" then
// keeps its last content.
void save_state(const LockedState& held);

// The closing sequence of every edit of the State: save, release the lock, run `unlocked`
// (file I/O that must stay outside the lock), notify every waiter of `changed` unless told
// otherwise, refresh the tray.
enum class Notify { waiters, nobody };
void commit_state(LockedState&& held, Notify notify = Notify::waiters,
                  const std::function<void()>& unlocked = {});

struct RevWake {
  std::uint64_t rev = 0;
  std::uint64_t wake = 0;
  friend bool operator==(const RevWake&, const RevWake&) = default;
};

// Returns when rev or wake differs from the given values, or when limit_secs have passed
// (measured on a monotonic clock), with the values read at that moment.
RevWake wait_for_change(std::uint64_t rev0, std::uint64_t wake0, std::uint64_t limit_secs);

// Notifies every waiter of `changed`. Call it after the change, with the state lock
// released: a waiter sees `rev` as published when the lock was released.
void notify_changed();

// Raises wake by one and wakes every waiter. Never waits for a sync pass in progress.
void sync_now();

// Sets the paused flag, saves, notifies, refreshes the tray and logs; resuming also runs
// sync_now. The caller must not hold the state lock.
void set_paused(bool on);
// set_paused with the opposite of the flag, read under the same hold of the state lock, so
// that two quick toggles make two changes. Returns the new value.
bool toggle_paused();

// Unix seconds; 0 when the clock reads a time before 1970.
std::uint64_t now_secs();

std::filesystem::path backups_dir();

void set_port(std::uint16_t port);
std::optional<std::uint16_t> port();

std::uint64_t read_wake();

}  // namespace wendle
