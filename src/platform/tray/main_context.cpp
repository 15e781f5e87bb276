#include "platform/tray/main_context.h"

#include <glib.h>

#include <future>
#include <memory>

namespace wendle::tray {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_context(const std::function<void()>& fn) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  post_to_main_context([&fn, &done] {
    fn();
    done.set_value();
  });
  finished.wait();
}

void post_to_main_context(std::function<void()> fn) {
  // g_main_context_invoke_full runs the function right here when this thread owns or can
  // acquire the context, and otherwise queues it as an idle source (in call order).
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(fn)), destroy_fn);
}

}  // namespace wendle::tray
