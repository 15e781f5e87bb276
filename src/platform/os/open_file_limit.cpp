#include "platform/os/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <string>

#include "platform/os/ascii.h"

namespace wendle {

Status raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return fail("cannot read the limit of open files: " + error_text(errno));
  if (limit.rlim_cur == limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return fail("cannot raise the limit of open files: " + error_text(errno));
  return {};
}

}  // namespace wendle
