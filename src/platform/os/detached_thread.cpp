#include "platform/os/detached_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include "platform/os/ascii.h"

namespace wendle {
namespace {

void* run_body(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

Status start_detached_thread(std::function<void()> body, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0)
    return fail(std::string("thread attributes: ") + error_text(rc));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, stack_bytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_body, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::string("cannot start thread: ") + error_text(rc));
  (void)owned.release();  // the thread owns it now
  return {};
}

}  // namespace wendle
