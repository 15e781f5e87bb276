#include "platform/shell/handover.h"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/unicode_text.h"

namespace wendle::shell {

namespace {

std::string socket_name(std::string_view identifier) {
  std::string id(identifier);
  for (char& c : id)
    if (c == '.' || c == '-') c = '_';
  return id + "_si.sock";
}

}  // namespace

std::string single_instance_socket_path(std::string_view identifier) {
  return "/tmp/" + socket_name(identifier);
}

std::vector<std::string> private_socket_paths(std::string_view identifier, const char* runtime_dir,
                                              const std::filesystem::path& data_folder) {
  std::vector<std::filesystem::path> folders;
  if (runtime_dir != nullptr && runtime_dir[0] == '/') folders.emplace_back(runtime_dir);
  if (!data_folder.empty()) folders.push_back(data_folder);
  std::vector<std::string> paths;
  for (const std::filesystem::path& folder : folders) {
    std::string path = (folder / socket_name(identifier)).string();
    if (path.size() < sizeof(sockaddr_un{}.sun_path)) paths.push_back(std::move(path));
  }
  return paths;
}

std::string encode_handover(std::string_view cwd, const std::vector<std::string>& argv) {
  std::string out = utf8_lossy(cwd);
  out.append(2, '\0');
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) out.push_back('\0');
    out += utf8_lossy(argv[i]);
  }
  return out;
}

Handover decode_handover(std::string_view message) {
  std::string text = utf8_lossy(message);  // a zero byte is valid UTF-8, so the splits hold
  Handover h;
  std::string_view rest;
  if (std::size_t pair = text.find(std::string_view("\0\0", 2)); pair != std::string::npos) {
    h.cwd = text.substr(0, pair);
    rest = std::string_view(text).substr(pair + 2);
  }
  while (true) {
    std::size_t zero = rest.find('\0');
    h.args.emplace_back(rest.substr(0, zero));
    if (zero == std::string_view::npos) break;
    rest.remove_prefix(zero + 1);
  }
  return h;
}

std::string current_directory() {
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1U << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

}  // namespace wendle::shell
