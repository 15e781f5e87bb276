#include "support/x11_window.h"

#include <sstream>
#include <thread>

#include "platform/os/process.h"
// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>

namespace wendle::test {

bool request_close(unsigned long window) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

std::string x_tool(const std::string& program, const std::vector<std::string>& args) {
  auto out = wendle::run_process(program, args);
  if (!out || !out->succeeded()) return {};
  return out->out;
}

std::optional<unsigned long> visible_window(const std::string& title,
                                            std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    std::istringstream ids(
        x_tool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}));
    unsigned long id = 0;
    if (ids >> id) return id;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace wendle::test
