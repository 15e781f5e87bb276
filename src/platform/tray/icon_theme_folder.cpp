#include "platform/tray/icon_theme_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/os/atomic_file.h"

namespace wendle::tray {
namespace {

// The index that the freedesktop icon theme rules ask for, describing the one subfolder. Hosts that
// read this index instead of the system's hicolor one still find every size of a scalable icon.
constexpr std::string_view kIndexTheme =
    "[Icon Theme]\n"
    "Name=Hicolor\n"
    "Comment=Icons of one program\n"
    "Hidden=true\n"
    "Directories=scalable/apps\n"
    "\n"
    "[scalable/apps]\n"
    "Size=16\n"
    "MinSize=1\n"
    "MaxSize=512\n"
    "Type=Scalable\n"
    "Context=Applications\n";

constexpr std::string_view kSymbolic = "-symbolic";

Result<std::filesystem::path> private_runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || dir[0] != '/') return fail("tray: XDG_RUNTIME_DIR is not set");
  struct stat st {};
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return fail(std::string("tray: ") + dir + " is not a private folder of this user");
  return std::filesystem::path(dir);
}

}  // namespace

Result<std::string> write_icon_theme(std::string_view name, std::string_view svg) {
  Result<std::filesystem::path> runtime = private_runtime_dir();
  if (!runtime.ok()) return Error{runtime.error()};
  std::string_view base = name;
  if (base.size() > kSymbolic.size() && base.substr(base.size() - kSymbolic.size()) == kSymbolic)
    base.remove_suffix(kSymbolic.size());
  if (base.empty() || base.find('/') != std::string_view::npos || base[0] == '.')
    return fail("tray: no icon theme folder for the name " + std::string(name));

  const std::filesystem::path folder = runtime.value() / base / "icons";
  const std::filesystem::path apps = folder / "hicolor" / "scalable" / "apps";
  std::error_code ec;
  std::filesystem::create_directories(apps, ec);
  if (ec) return fail("tray: cannot make " + apps.string() + ": " + ec.message());
  if (Status s = write_file_atomically(folder / "hicolor" / "index.theme", kIndexTheme); !s)
    return Error{s.error()};
  if (Status s = write_file_atomically(apps / (std::string(name) + ".svg"), svg); !s)
    return Error{s.error()};
  return folder.string();
}

}  // namespace wendle::tray
