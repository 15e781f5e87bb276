#include "core/core.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/activity_log.h"
#include "core/core_for_tests.h"
#include "core/core_internals.h"
#include "core/tray.h"

namespace wendle {
namespace {

// The process-wide slot: filled once, never replaced or destroyed (tests empty it).
std::atomic<Core*> g_slot{nullptr};
std::mutex g_fill_mutex;  // held while the slot is filled or emptied

// set_paused from the point where the new value is known, with the state lock held.
void finish_set_paused(LockedState&& state, bool on) {
  state->paused = on;
  commit_state(std::move(state));
  append_log(on ? "sync paused" : "sync resumed");
  if (!on) sync_now();
}

}  // namespace

Core::Core(std::filesystem::path dir, State initial, bool pt_flag)
    : data_dir(std::move(dir)),
      state(std::move(initial)),
      published_rev(state.rev),
      pt(pt_flag),
      internals(std::make_unique<Internals>()) {}

Core::~Core() = default;

void init_core(std::filesystem::path data_dir, State state, bool pt) {
  std::lock_guard<std::mutex> fill(g_fill_mutex);
  if (g_slot.load(std::memory_order_relaxed) != nullptr) return;
  g_slot.store(new Core(std::move(data_dir), std::move(state), pt), std::memory_order_release);
}

void reset_core_for_tests() {
  // Threads of an earlier test may still hold the old Core: it is kept, not destroyed.
  static auto* retired = new std::vector<Core*>;
  std::lock_guard<std::mutex> fill(g_fill_mutex);
  if (Core* old = g_slot.exchange(nullptr, std::memory_order_acq_rel)) retired->push_back(old);
}

Core& core() {
  Core* c = g_slot.load(std::memory_order_acquire);
  if (c == nullptr) {
    std::fputs("core::init first\n", stderr);
    std::abort();
  }
  return *c;
}

void set_app_handle(AppHandle* handle) {
  AppHandle* expected = nullptr;
  core().app_handle.compare_exchange_strong(expected, handle, std::memory_order_acq_rel);
}

AppHandle* app_handle() { return core().app_handle.load(std::memory_order_acquire); }

LockedState lock_state() {
  Core& c = core();
  return LockedState(std::unique_lock<std::mutex>(c.state_mutex), c.state, c.published_rev);
}

RevWake wait_for_change(std::uint64_t rev0, std::uint64_t wake0, std::uint64_t limit_secs) {
  Core& c = core();
  const auto start = std::chrono::steady_clock::now();
  // A limit too large for the clock's range waits as good as forever.
  const std::uint64_t max_secs = 100ULL * 365 * 24 * 3600;
  const auto deadline = start + std::chrono::seconds(limit_secs < max_secs ? limit_secs : max_secs);

  // Neither the state lock nor a pass in progress holds a waiter up.
  std::unique_lock<std::mutex> lock(c.internals->change_mutex);
  ++c.internals->waiters;
  for (;;) {
    const RevWake now{c.published_rev.load(std::memory_order_acquire),
                      c.wake.load(std::memory_order_relaxed)};
    if (now.rev != rev0 || now.wake != wake0 || std::chrono::steady_clock::now() >= deadline) {
      --c.internals->waiters;
      return now;
    }
    c.changed.wait_until(lock, deadline);
  }
}

std::size_t waiters_for_tests() {
  Core& c = core();
  std::lock_guard<std::mutex> lock(c.internals->change_mutex);
  return c.internals->waiters;
}

void notify_changed() {
  Core& c = core();
  // One turn of the lock: a waiter that compared before the change is inside its wait now.
  { std::lock_guard<std::mutex> turn(c.internals->change_mutex); }
  c.changed.notify_all();
}

void sync_now() {
  core().wake.fetch_add(1, std::memory_order_relaxed);
  notify_changed();
}

void commit_state(LockedState&& held, Notify notify, const std::function<void()>& unlocked) {
  save_state(held);
  held.unlock();
  if (unlocked) unlocked();
  if (notify == Notify::waiters) notify_changed();
  refresh_tray();
}

void set_paused(bool on) { finish_set_paused(lock_state(), on); }

bool toggle_paused() {
  LockedState state = lock_state();
  const bool on = !state->paused;
  finish_set_paused(std::move(state), on);
  return on;
}

std::uint64_t now_secs() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::filesystem::path backups_dir() { return core().data_dir / "backups"; }

void set_port(std::uint16_t p) {
  Core& c = core();
  std::lock_guard<std::mutex> guard(c.internals->port_mutex);
  c.internals->port = p;
}

std::optional<std::uint16_t> port() {
  Core& c = core();
  std::lock_guard<std::mutex> guard(c.internals->port_mutex);
  return c.internals->port;
}

std::uint64_t read_wake() { return core().wake.load(std::memory_order_relaxed); }

}  // namespace wendle
