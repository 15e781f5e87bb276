#!/usr/bin/env bash
# The layer check, by allow-list: every include in src/ must be one that its folder may use.
#  - A quoted include names a file beside the including one, or a file of src/ (core/app_version.h
#    by its .in); anything else is a system header and takes <…>.
#  - A folder of src/ includes its own files and those of the folders and platform interfaces
#    listed for it below, which are the libraries it links (src/CMakeLists.txt).
#  - An adapter's internal header, one that names a toolkit's types (it includes a system header
#    beyond the C++ library and POSIX, itself or through another internal header), is included
#    only inside its own adapter.
#  - Outside src/platform, system headers are the C++ standard library's and POSIX's only.
#  - A header <folder>/*_for_tests.h serves the tests; of src/ only its own folder includes it.
# Run from the project's root, or give the root as the argument.
set -euo pipefail
cd "${1:-.}"

# What each folder may include besides itself: folders of src/ or single headers.
declare -A allowed=(
  [platform/os]=""
  [platform/json]="platform/os"
  [platform/plist]="platform/os"
  [platform/http]="platform/os"
  [platform/macos]="platform/os"
  [platform/shell]="platform/os platform/json"
  [platform/tray]="platform/os platform/shell/app_handle.h"
  [platform/svg]="platform/os"
  [model]="platform/json platform/os"
  [core]="model platform/os platform/tray platform/svg platform/macos platform/shell/app_handle.h"
  [sync]="model core platform/json platform/os"
  [server]="model core sync platform/http platform/json platform/os"
  [safari]="model core sync platform/plist platform/macos platform/os"
  [cmd]="model core platform/json platform/macos platform/os platform/shell"
  [main]="model core sync server safari cmd platform/os platform/json platform/http platform/macos
          platform/shell"
)

# The C++ standard library (C++20) and POSIX.1-2017.
std_headers="algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
  charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
  condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring
  ctime cuchar cwchar cwctype deque exception execution filesystem format forward_list fstream
  functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits
  list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream
  stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  version"
posix_headers="aio.h arpa/inet.h assert.h complex.h cpio.h ctype.h dirent.h dlfcn.h errno.h
  fcntl.h fenv.h float.h fmtmsg.h fnmatch.h ftw.h glob.h grp.h iconv.h inttypes.h iso646.h
  langinfo.h libgen.h limits.h locale.h math.h monetary.h mqueue.h ndbm.h net/if.h netdb.h
  netinet/in.h netinet/tcp.h nl_types.h poll.h pthread.h pwd.h regex.h sched.h search.h
  semaphore.h setjmp.h signal.h spawn.h stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h
  string.h strings.h sys/ipc.h sys/mman.h sys/msg.h sys/resource.h sys/select.h sys/sem.h
  sys/shm.h sys/socket.h sys/stat.h sys/statvfs.h sys/time.h sys/times.h sys/types.h sys/uio.h
  sys/un.h sys/utsname.h sys/wait.h syslog.h tar.h termios.h tgmath.h time.h ulimit.h unistd.h
  utime.h utmpx.h wchar.h wctype.h wordexp.h"
declare -A plain_system=()
for h in $std_headers $posix_headers; do plain_system[$h]=1; done

# Sets `folder` to the folder of src/ that a file belongs to: platform/<interface> or the first.
folder_of() {
  local rel=${1#src/}
  if [[ $rel == platform/*/* ]]; then
    rel=${rel#platform/}
    folder="platform/${rel%%/*}"
  else
    folder="${rel%%/*}"
  fi
}

# Every include of src/ as "file<TAB>kind<TAB>target", kind q (quoted) or s (system).
includes=$(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.h.in' \) \
  -print0 | sort -z | xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include' | sed -nE \
  -e 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1\tq\t\2/p' \
  -e 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1\ts\t\2/p')

# The adapters' internal headers, to a fixed point through quoted includes.
declare -A internal=()
while IFS=$'\t' read -r file kind target; do
  [[ $file == src/platform/*.h && $kind == s && -z ${plain_system[$target]:-} ]] \
    && internal[${file#src/}]=1
done <<<"$includes"
grew=1
while [ "$grew" = 1 ]; do
  grew=0
  while IFS=$'\t' read -r file kind target; do
    [[ $file == src/platform/*.h && $kind == q ]] || continue
    if [[ $target != */* ]]; then
      target=${file%/*}/$target
      target=${target#src/}
    fi
    if [ -n "${internal[$target]:-}" ] && [ -z "${internal[${file#src/}]:-}" ]; then
      internal[${file#src/}]=1
      grew=1
    fi
  done <<<"$includes"
done

bad=0
refuse() {
  echo "$1: $2"
  bad=1
}
while IFS=$'\t' read -r file kind target; do
  [ -n "$file" ] || continue
  folder_of "$file"
  from=$folder
  if [ "$kind" = s ]; then
    if [[ $from != platform/* && -z ${plain_system[$target]:-} ]]; then
      refuse "$file" "only src/platform may include <$target> (outside it: the C++ library and POSIX)"
    fi
    continue
  fi
  if [[ $target != */* ]]; then
    [ -e "${file%/*}/$target" ] || refuse "$file" "\"$target\" is no file beside it; a system header takes <…>"
    continue
  fi
  if [ ! -e "src/$target" ] && [ ! -e "src/$target.in" ]; then
    refuse "$file" "\"$target\" is no file of src/; a system header takes <…>"
    continue
  fi
  folder_of "src/$target"
  to=$folder
  if [ "$to" != "$from" ]; then
    ok=0
    for entry in ${allowed[$from]-}; do
      if [ "$entry" = "$to" ] || [ "$entry" = "$target" ]; then ok=1; fi
    done
    [ "$ok" = 1 ] || refuse "$file" "$from may not include $target"
    if [ -n "${internal[$target]:-}" ]; then
      refuse "$file" "$target names toolkit types: only $to may include it"
    fi
  fi
  if [[ $target == *_for_tests.h && $to != "$from" ]]; then
    refuse "$file" "$target is for tests only"
  fi
done <<<"$includes"

# A folder of src/ that the list does not know has no place in the layers yet.
for dir in src/*/ src/platform/*/; do
  dir=${dir%/}
  [ "$dir" = src/platform ] && continue
  folder_of "$dir/x"
  [ -n "${allowed[$folder]+set}" ] || refuse "$dir" "a folder the layer list does not know"
done

[ "$bad" = 0 ] && echo "layers: ok"
exit "$bad"
