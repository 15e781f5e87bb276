#pragma once
// A private X server for one test process: Xvfb on a display number it picks itself, so test
// processes can run side by side. DISPLAY points at it while the object lives; the server also
// ends with the thread that started it, so a test that dies leaves none behind.
#include <sys/types.h>

#include <string>

namespace wendle::test {

class Xvfb {
 public:
  // Starts the server with one screen of this size; throws when it does not come up.
  explicit Xvfb(int width = 1280, int height = 1024);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

  // One server for the whole test process, started by the first call (on the main thread). GTK
  // keeps its display for the life of the process and exits when the server goes away, so the
  // server stays until the process ends.
  static Xvfb& shared();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace wendle::test
