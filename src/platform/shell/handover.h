#pragma once
// The message a second start hands to the running instance: its working directory, two zero
// bytes, then its arguments separated by one zero byte; no length, it ends where the sender
// closes the connection.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wendle::shell {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

// "/tmp/{id}_si.sock", every "." and "-" of the identifier replaced by "_".
std::string single_instance_socket_path(std::string_view identifier);

// Where the guard goes when that path cannot be ours (another user holds it): the same file
// name in `runtime_dir` ($XDG_RUNTIME_DIR; only when absolute), then in `data_folder` (when
// given); each only when it fits a socket address.
std::vector<std::string> private_socket_paths(std::string_view identifier, const char* runtime_dir,
                                              const std::filesystem::path& data_folder);

// Each text becomes UTF-8 with invalid sequences replaced by U+FFFD.
std::string encode_handover(std::string_view cwd, const std::vector<std::string>& argv);

// Splits at the first pair of zero bytes (none: both parts empty), then the arguments at every
// zero byte; an empty argument text gives one empty argument.
Handover decode_handover(std::string_view message);

// The calling process's working directory as bytes; empty when it cannot be determined.
std::string current_directory();

}  // namespace wendle::shell
