#pragma once
// Stand-in scripts for macOS tools, put first on PATH. Each call appends one line to a calls
// file: the tool's name and its arguments joined by "|".
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace wendle::test {

class StandInTools {
 public:
  StandInTools() {
    std::filesystem::create_directories(bin());
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    const std::string path = bin().string() + ":" + old_path_;
    setenv("PATH", path.c_str(), 1);
  }
  ~StandInTools() { setenv("PATH", old_path_.c_str(), 1); }
  StandInTools(const StandInTools&) = delete;
  StandInTools& operator=(const StandInTools&) = delete;

  // A tool that records its call and then runs `body` (sh); "$D" is the calls folder.
  void add(const std::string& name, const std::string& body = "exit 0") const {
    const std::string script =
        "#!/bin/sh\nD='" + dir_.path().string() + "'\n" +
        R"SH({ printf '%s' "$(basename "$0")"; for a in "$@"; do printf '|%s' "$a"; done; printf '\n'; } >> "$D/calls.log")SH"
        "\n" +
        body + "\n";
    write_file(bin() / name, script);
    std::filesystem::permissions(bin() / name, std::filesystem::perms::owner_all);
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "calls.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void clear_calls() const { std::filesystem::remove(dir_ / "calls.log"); }

  std::filesystem::path bin() const { return dir_ / "bin"; }

 private:
  TempDir dir_;
  std::string old_path_;
};

}  // namespace wendle::test
