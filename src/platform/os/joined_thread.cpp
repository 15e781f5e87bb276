#include "platform/os/joined_thread.h"

#include <pthread.h>

#include <string>

#include "platform/os/ascii.h"

namespace wendle {
namespace {

void* run_body(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Status run_on_thread_and_wait(const std::function<void()>& body, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0)
    rc = pthread_create(&thread, &attr, run_body, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace wendle
