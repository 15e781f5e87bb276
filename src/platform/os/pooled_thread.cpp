#include "platform/os/pooled_thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/ascii.h"

namespace wendle {
namespace {

struct Stack {
  char* map = nullptr;  // the mapping: the guard page, then the stack
  std::size_t map_size = 0;
};

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

class Pool {
 public:
  Result<Stack> take() {
    std::vector<Ended> ended;
    {
      std::lock_guard lock(mutex_);
      if (Status reaper = start_reaper(); !reaper) return reaper.failure();
      ended.swap(ended_);
    }
    // Threads that have ended since the last start give their stacks back here, without a
    // wake-up of the reaper for each of them.
    std::vector<Stack> stacks;
    std::erase_if(ended, [&](const Ended& e) {
      if (::pthread_tryjoin_np(e.thread, nullptr) != 0) return false;  // still on its way out
      stacks.push_back(e.stack);
      return true;
    });
    {
      std::lock_guard lock(mutex_);
      ended_.insert(ended_.end(), ended.begin(), ended.end());
    }
    keep_or_unmap(stacks);
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        Stack s = free_.back();  // the one used last: its pages are most likely resident
        free_.pop_back();
        return s;
      }
      ++mapped_;
    }
    const std::size_t guard = page_size();
    const std::size_t size = guard + kPooledStackBytes;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED || ::mprotect(map, guard, PROT_NONE) != 0) {
      const int error = errno;
      if (map != MAP_FAILED) ::munmap(map, size);
      std::lock_guard lock(mutex_);
      --mapped_;
      return fail(std::string("cannot map a thread stack: ") + error_text(error));
    }
    return Stack{static_cast<char*>(map), size};
  }

  // A stack whose thread never started.
  void put_back(Stack s) { keep_or_unmap({s}); }

  // Called by a thread as the last thing before it ends; the next start or the reaper joins
  // it and takes the stack back. The thread still runs on that stack until it has ended.
  void finished(pthread_t thread, Stack s) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      ended_.push_back({thread, s});
      wake = reaper_idle_;
      reaper_idle_ = false;
    }
    if (wake) work_.notify_one();
  }

  std::size_t mapped() {
    std::lock_guard lock(mutex_);
    return mapped_;
  }

 private:
  struct Ended {
    pthread_t thread;
    Stack stack;
  };

  // How long ended threads may wait for the reaper when no new thread starts.
  static constexpr std::chrono::milliseconds kReapAfter{100};

  static void* reaper_body(void* self) {
    static_cast<Pool*>(self)->reap();
    return nullptr;
  }

  Status start_reaper() {  // with mutex_ held
    if (reaper_running_) return {};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, std::size_t{256} * 1024);
    pthread_t reaper;
    const int rc = pthread_create(&reaper, &attr, reaper_body, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(std::string("cannot start the stack reaper: ") + error_text(rc));
    reaper_running_ = true;
    return {};
  }

  // Takes back the stacks of threads that ended while no new one started: at most one
  // wake-up per kReapAfter, and none while nothing has ended.
  void reap() {
    std::vector<Ended> batch;
    std::vector<Stack> stacks;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // A start may have taken the stacks it was woken for: then it sleeps again, and says so.
        while (ended_.empty()) {
          reaper_idle_ = true;
          work_.wait(lock);
        }
        lock.unlock();
        std::this_thread::sleep_for(kReapAfter);
        lock.lock();
        batch.swap(ended_);
      }
      stacks.clear();
      for (const Ended& e : batch) {
        ::pthread_join(e.thread, nullptr);  // the thread is off its stack once this returns
        stacks.push_back(e.stack);
      }
      batch.clear();
      keep_or_unmap(stacks);
    }
  }

  void keep_or_unmap(const std::vector<Stack>& stacks) {
    if (stacks.empty()) return;
    std::vector<Stack> unmap;
    {
      std::lock_guard lock(mutex_);
      for (const Stack& s : stacks) {
        if (free_.size() < kPooledStacksKept) {
          free_.push_back(s);
        } else {
          unmap.push_back(s);
          --mapped_;
        }
      }
    }
    for (const Stack& s : unmap) ::munmap(s.map, s.map_size);
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::vector<Stack> free_;
  std::vector<Ended> ended_;
  std::size_t mapped_ = 0;
  bool reaper_running_ = false;
  bool reaper_idle_ = false;
};

// Never destroyed: threads may still end, and hand back their stacks, while the process exits.
Pool& pool() {
  static Pool* const p = new Pool();
  return *p;
}

struct Start {
  std::function<void()> body;
  Stack stack;
};

void* run(void* arg) {
  Stack stack;
  {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    start->body();
    stack = start->stack;
  }  // what the body captured is released before the stack goes back
  pool().finished(::pthread_self(), stack);
  return nullptr;
}

}  // namespace

Status start_pooled_thread(std::function<void()> body) {
  Result<Stack> stack = pool().take();
  if (!stack) return stack.failure();
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    pool().put_back(*stack);
    return fail(std::string("thread attributes: ") + error_text(rc));
  }
  ::pthread_attr_setstack(&attr, stack->map + page_size(), kPooledStackBytes);
  auto start = std::make_unique<Start>(Start{std::move(body), *stack});
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, run, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    pool().put_back(*stack);
    return fail(std::string("cannot start thread: ") + error_text(rc));
  }
  (void)start.release();  // the thread owns it now
  return {};
}

std::size_t pooled_stacks_mapped() { return pool().mapped(); }

}  // namespace wendle
