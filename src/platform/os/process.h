#pragma once
// Runs a program found on PATH as a child process, with its arguments passed as they are
// (no shell), standard input empty, standard output and standard error captured.
#include <optional>
#include <string>
#include <vector>

#include "platform/os/result.h"

namespace wendle {

struct ProcessOutput {
  std::optional<int> exit_code;  // absent when the child was ended by a signal
  std::string out;
  std::string err;

  bool succeeded() const { return exit_code && *exit_code == 0; }
};

// Waits for the child to end. Fails only when it cannot be started; the message is the
// operating system's.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args);

}  // namespace wendle
