// The Safari worker's cycle against a real Core, a temporary HOME and stand-in scripts
// for "pgrep", "osascript", "open" and "ioreg" that record their arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/activity_log.h"
#include "core/core.h"
#include "platform/macos/macos.h"
#include "platform/plist/plist.h"
#include "safari/icloud_push.h"
#include "safari/safari_plist.h"
#include "safari/safari_tools.h"
#include "safari/safari_worker.h"
#include "support/no_file_exchange.h"
#include "support/planted.h"
#include "support/temp_dir.h"
#include "support/tree_literal.h"
#include "sync/sync_report.h"

namespace wendle {
namespace {

namespace fs = std::filesystem;
using plist::Array;
using plist::Dict;
using plist::Value;

// A Safari document holding the tree; with `synced`, every entry carries Sync with Data.
plist::Value safari_document(const Tree& tree, bool synced) {
  auto root_folder = [](const char* title) {
    Dict d;
    d.insert("Title", Value(title));
    d.insert("WebBookmarkType", Value("WebBookmarkTypeList"));
    d.insert("Children", Value(Array{}));
    return Value(std::move(d));
  };
  Dict root;
  root.insert("Children", Value(Array{root_folder("BookmarksBar"), root_folder("BookmarksMenu")}));
  Value doc(std::move(root));
  rebuild_safari(doc, tree);
  if (synced) {
    std::function<void(Dict&)> mark = [&](Dict& folder) {
      Value* kids = folder.find("Children");
      if (!kids || !kids->as_array()) return;
      for (Value& v : *kids->as_array()) {
        Dict sync;
        sync.insert("Data", Value(plist::Data{"x"}));
        v.as_dict()->insert("Sync", Value(std::move(sync)));
        mark(*v.as_dict());
      }
    };
    for (auto name : {kSafariBar, kSafariMenu}) mark(*child_by_title(*doc.as_dict(), name));
  }
  return doc;
}

std::string safari_bytes(const Tree& tree, bool synced = false) {
  return *plist::write_binary_plist(safari_document(tree, synced));
}

constexpr const char* kStandIns[][2] = {
    {"pgrep", R"SH([ -f "$D/pgrep.sh" ] && . "$D/pgrep.sh"
n=$(cat "$D/pgrep.n" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$D/pgrep.n"
r=$(cat "$D/pgrep.running" 2>/dev/null || echo 0)
[ "$n" -le "$r" ] && { echo 4242; exit 0; }
exit 1)SH"},
    {"osascript", R"SH(case "$2" in
  *"count windows"*) [ -f "$D/count.after" ] && cp "$D/count.after" "$HOME/Library/Safari/Bookmarks.plist"
    cat "$D/windows" 2>/dev/null || printf 0; exit $(cat "$D/windows.rc" 2>/dev/null || echo 0);;
  *"to quit"*) [ -f "$D/quit.sh" ] && . "$D/quit.sh"; cat "$D/quit.out" 2>/dev/null; exit $(cat "$D/quit.rc" 2>/dev/null || echo 0);;
  *icloud_push.applescript*) cat "$D/push.out" 2>/dev/null; [ -f "$D/push.after" ] && cp "$D/push.after" "$HOME/Library/Safari/Bookmarks.plist"; exit $(cat "$D/push.rc" 2>/dev/null || echo 0);;
  *) cat "$D/other.out" 2>/dev/null; cat "$D/other.err" >&2 2>/dev/null; exit $(cat "$D/other.rc" 2>/dev/null || echo 0);;
esac)SH"},
    {"open",
     R"SH([ -f "$D/open.after" ] && cp "$D/open.after" "$HOME/Library/Safari/Bookmarks.plist"; exit 0)SH"},
    {"ioreg", R"SH(cat "$D/ioreg.out" 2>/dev/null; exit 0)SH"},
};

class SafariWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    data_ = dir_ / "data";
    bin_ = dir_ / "bin";
    fs::create_directories(home_ / "Library/Safari");
    fs::create_directories(data_ / "backups");
    fs::create_directories(bin_);
    file_ = home_ / "Library/Safari/Bookmarks.plist";
    setenv("HOME", home_.c_str(), 1);
    std::string path = bin_.string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    for (const auto& [name, body] : kStandIns) {
      // Each call is one line: the program and its arguments joined by "|"; the push
      // script and the one-line scripts are named by a tag instead of their text.
      std::string script = std::string("#!/bin/sh\nD='") + dir_.path().string() + "'\n" +
                           R"SH({ printf '%s' "$(basename "$0")"; for a in "$@"; do case "$a" in
  *icloud_push.applescript*) a=PUSH;; *"count windows"*) a=COUNT;; *"to quit"*) a=QUIT;; esac
  printf '|%s' "$a"; done; printf '\n'; } >> "$D/calls.log")SH"
                           "\n" +
                           body + "\n";
      test::write_file(bin_ / name, script);
      fs::permissions(bin_ / name, fs::perms::owner_all);
    }
    fresh_worker();
  }

  // A worker as a new start of the program makes it, with the test's sleeps and clock.
  void fresh_worker() {
    worker_ = SafariWorker();
    worker_.sleep = [this](std::uint64_t s) { sleeps_.push_back(s); };
    worker_.icloud.clock = [this] { return clock_; };
  }

  void TearDown() override { macos::set_process_trusted_for_tests(std::nullopt); }

  void set(const std::string& name, const std::string& content) {
    test::write_file(dir_ / name, content);
  }

  // Core holding a shared tree g and the Safari client whose base is `base`, so that a file
  // holding `base` is answered with "write" and g.
  void start_with(const Tree& base, const Tree& g) {
    State s;
    s.g = g;
    s.rev = 1;
    Client c;
    c.id = "safari";
    c.browser = "Safari";
    c.label = "Safari";
    c.base = base;
    s.clients.push_back(c);
    init_core(data_, std::move(s), false);
  }

  // The same in a Core that exists already.
  void answer_write(const Tree& base, const Tree& g) {
    auto s = lock_state();
    s->g = g;
    s->clients.clear();
    Client c;
    c.id = "safari";
    c.browser = "Safari";
    c.label = "Safari";
    c.base = base;
    s->clients.push_back(c);
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "calls.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void clear_calls() {
    fs::remove(dir_ / "calls.log");
    fs::remove(dir_ / "pgrep.n");
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (auto& e : read_log(test::read_file(data_ / "wendle.log"))) out.push_back(e.text);
    return out;
  }

  Tree file_tree() const {
    auto t = read_safari(test::read_file(file_));
    EXPECT_TRUE(t) << t.error();
    return t ? *t : Tree{};
  }

  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(data_ / "backups")) {
      std::string name = e.path().filename().string();
      if (name.size() > 13 && name.substr(name.size() - 13) == "-Safari.plist")
        out.push_back(e.path());
    }
    return out;
  }

  test::TempDir dir_;
  fs::path home_, data_, bin_, file_;
  SafariWorker worker_;
  std::vector<std::uint64_t> sleeps_;
  std::uint64_t clock_ = 1000;  // the iCloud push's monotonic seconds
};

const Tree kFile = test::tree("A@https://a, F[B@https://b]", "M@https://m");
const Tree kMerged = test::tree("A@https://a, F[B@https://b], N@https://n", "M@https://m");
using Lines = std::vector<std::string>;
constexpr const char* kChanged =
    "Safari: the bookmark file changed during the rewrite; reading it again";

TEST_F(SafariWorkerTest, NotRunningRewritesWithoutAnyScriptOrRestart) {
  start_with(kFile, kMerged);
  std::string old = safari_bytes(kFile);
  test::write_file(file_, old);
  std::uint64_t before = now_secs();
  safari_cycle(worker_);
  std::uint64_t after = now_secs();

  EXPECT_EQ(calls(), Lines{"pgrep|-x|Safari"});
  EXPECT_EQ(file_tree(), kMerged);
  EXPECT_FALSE(fs::exists(home_ / "Library/Safari/Bookmarks.plist.wendle"));
  auto copies = backups();
  ASSERT_EQ(copies.size(), 1u);
  std::string name = copies[0].filename().string();
  std::uint64_t stamp = std::stoull(name.substr(0, name.size() - 13));
  EXPECT_EQ(name, std::to_string(stamp) + "-Safari.plist");
  EXPECT_TRUE(stamp >= before && stamp <= after) << name;
  EXPECT_EQ(test::read_file(copies[0]), old);
  EXPECT_EQ(log_lines().back(), "Safari: bookmarks updated");
  // The follow-up report of the new file became the client's base.
  EXPECT_EQ(lock_state()->clients[0].base, kMerged);
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(SafariWorkerTest, WindowCountMustBeExactlyZero) {
  init_core(data_, State{}, false);
  struct Case {
    const char* answer;
    const char* rc;
    bool rewrites;
  } cases[] = {{"0", "0", true},
               {" 0\n", "0", true},
               {"00", "0", false},
               {"1", "0", false},
               {"0", "1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("answer '") + c.answer + "' rc " + c.rc);
    {
      auto s = lock_state();
      s->g = kMerged;
      s->clients.clear();
      Client safari;
      safari.id = "safari";
      safari.browser = "Safari";
      safari.label = "Safari";
      safari.base = kFile;
      s->clients.push_back(safari);
    }
    test::write_file(file_, safari_bytes(kFile));
    set("windows", c.answer);
    set("windows.rc", c.rc);
    set("pgrep.running", "1");  // running when asked first, gone at the first check
    clear_calls();
    worker_ = SafariWorker();
    worker_.sleep = [](std::uint64_t) {};
    safari_cycle(worker_);
    EXPECT_EQ(file_tree(), c.rewrites ? kMerged : kFile);
    Lines expected = {"pgrep|-x|Safari", "osascript|-e|COUNT"};
    if (c.rewrites) {
      for (const char* more :
           {"osascript|-e|QUIT", "pgrep|-x|Safari", "pgrep|-x|Safari", "open|-g|-a|Safari"})
        expected.push_back(more);
    }
    EXPECT_EQ(calls(), expected);
  }
}

TEST_F(SafariWorkerTest, FailedRewriteIsLoggedOnceUntilOneSucceeds) {
  start_with(kFile, kMerged);
  test::write_file(file_, safari_bytes(kFile));
  set("pgrep.running", "1000");
  set("windows", "1");
  safari_cycle(worker_);
  safari_cycle(worker_);
  EXPECT_EQ(log_lines(), Lines{"Safari: waiting until Safari has no open window"});
  EXPECT_EQ(file_tree(), kFile);
  for (const auto& call : calls()) EXPECT_NE(call, "osascript|-e|QUIT");

  // Another kind of failure is not logged either while the flag stands.
  set("windows", "0");
  set("quit.out", "execution error: Safari got an error (-600)");
  set("quit.rc", "1");
  safari_cycle(worker_);
  EXPECT_EQ(log_lines().size(), 1u);

  // A success clears the flag; the next failure is logged again.
  set("quit.rc", "0");
  fs::remove(dir_ / "quit.out");
  clear_calls();
  set("pgrep.running", "1");
  safari_cycle(worker_);
  EXPECT_EQ(file_tree(), kMerged);
  EXPECT_EQ(log_lines().back(), "Safari: bookmarks updated");

  sync_report(Report{"ext", "Chrome", test::tree("X@https://x")});  // the shared tree changes
  clear_calls();
  set("pgrep.running", "1000");
  set("windows", "2");
  safari_cycle(worker_);
  EXPECT_EQ(log_lines().back(), "Safari: waiting until Safari has no open window");
}

TEST_F(SafariWorkerTest, SafariQuittingAfterThreeSecondsIsWaitedFor) {
  start_with(kFile, kMerged);
  test::write_file(file_, safari_bytes(kFile));
  set("pgrep.running", "4");  // the first check and three quit checks find it running
  safari_cycle(worker_);
  EXPECT_EQ(sleeps_, (std::vector<std::uint64_t>{1, 1, 1}));
  EXPECT_EQ(calls(), (Lines{"pgrep|-x|Safari", "osascript|-e|COUNT", "osascript|-e|QUIT",
                            "pgrep|-x|Safari", "pgrep|-x|Safari", "pgrep|-x|Safari",
                            "pgrep|-x|Safari", "pgrep|-x|Safari", "open|-g|-a|Safari"}));
  EXPECT_EQ(file_tree(), kMerged);
}

TEST_F(SafariWorkerTest, SafariThatNeverQuitsStopsTheRewrite) {
  start_with(kFile, kMerged);
  std::string old = safari_bytes(kFile);
  test::write_file(file_, old);
  set("pgrep.running", "1000");
  safari_cycle(worker_);
  EXPECT_EQ(sleeps_, std::vector<std::uint64_t>(SAFARI_QUIT_POLLS, 1));
  EXPECT_EQ(calls().size(), 3u + SAFARI_QUIT_POLLS + 1);
  EXPECT_EQ(calls().back(), "pgrep|-x|Safari");
  EXPECT_EQ(log_lines(), Lines{"Safari: Safari did not quit"});
  EXPECT_EQ(test::read_file(file_), old);
  EXPECT_TRUE(backups().empty());
}

// Sets or clears the immutable flag, with which a file can be read but not replaced; false
// when this process or the file system cannot.
bool set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST_F(SafariWorkerTest, FailedRenameLeavesTheTemporaryFileAndSafariClosed) {
  start_with(kFile, kMerged);
  const std::string old = safari_bytes(kFile);
  test::write_file(file_, old);
  set("pgrep.running", "1");
  // The file still holds the bytes read, so only the rename fails.
  if (!set_immutable(file_, true)) GTEST_SKIP() << "no immutable files here (needs root)";
  safari_cycle(worker_);
  ASSERT_TRUE(set_immutable(file_, false));

  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Safari: cannot rename ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Operation not permitted"), std::string::npos) << lines[0];
  auto temp = read_safari(test::read_file(home_ / "Library/Safari/Bookmarks.plist.wendle"));
  ASSERT_TRUE(temp);
  EXPECT_EQ(*temp, kMerged);
  EXPECT_EQ(test::read_file(file_), old);
  EXPECT_TRUE(backups().empty());  // nothing was replaced, so no copy stays
  EXPECT_FALSE(worker_.next_cycle_now);
  for (const auto& call : calls()) EXPECT_EQ(call.rfind("open", 0), std::string::npos) << call;
}

// Every leaf's identifier by its address, every folder's by its title.
std::map<std::string, std::string> uuids_of(const std::string& bytes) {
  std::map<std::string, std::string> out;
  const Value doc = *plist::read_plist(bytes);
  std::function<void(const Dict&)> walk = [&](const Dict& folder) {
    for (const Dict* e : children_of(folder)) {
      const std::string key = is_leaf(*e) ? std::string(dict_string(*e, "URLString"))
                                          : "folder " + std::string(dict_string(*e, "Title"));
      out[key] = std::string(dict_string(*e, "WebBookmarkUUID"));
      walk(*e);
    }
  };
  for (auto name : {kSafariBar, kSafariMenu}) walk(*child_by_title(*doc.as_dict(), name));
  return out;
}

bool bar_has(const Tree& tree, const std::string& url) {
  for (const Node& n : tree.bar)
    if (n.u == url) return true;
  return false;
}

// Something saves Safari's file between the cycle's read and the rename: Safari as it quits,
// or the iCloud agent while Safari is closed. The rename would lose that save, so nothing is
// replaced, Safari is started again when it was quit, and the next cycle, which the loop runs
// at once, merges the saved file and rewrites it.
TEST_F(SafariWorkerTest, FileSavedDuringTheRewriteIsMergedNotReplaced) {
  struct Case {
    const char* name;
    const char* hook;  // the stand-in that saves the file
    const char* running;
    Lines calls;
  } cases[] = {
      {"Safari saves as it quits",
       "quit.sh",
       "1",
       {"pgrep|-x|Safari", "osascript|-e|COUNT", "osascript|-e|QUIT", "pgrep|-x|Safari",
        "pgrep|-x|Safari", "open|-g|-a|Safari"}},
      {"saved while Safari is closed", "pgrep.sh", "0", {"pgrep|-x|Safari"}},
  };
  const Tree saved_tree = test::tree("A@https://a, F[B@https://b], S@https://s", "M@https://m");
  init_core(data_, State{}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::create_directories(data_ / "backups");
    answer_write(kFile, kMerged);
    worker_ = SafariWorker();
    worker_.sleep = [](std::uint64_t) {};
    clear_calls();

    const std::string old = safari_bytes(kFile);
    test::write_file(file_, old);
    fs::permissions(file_, fs::perms(0600));
    // What gets saved: the same entries with their identifiers, and a new favourite.
    Value saved_doc = *plist::read_plist(old);
    rebuild_safari(saved_doc, saved_tree);
    const std::string saved = *plist::write_binary_plist(saved_doc);
    set("saved.plist", saved);
    set(c.hook, "cp \"$D/saved.plist\" \"$HOME/Library/Safari/Bookmarks.plist\"; rm \"$D/" +
                    std::string(c.hook) + "\"\n");
    set("pgrep.running", c.running);
    safari_cycle(worker_);

    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(test::read_file(file_), saved);
    EXPECT_FALSE(fs::exists(home_ / "Library/Safari/Bookmarks.plist.wendle"));
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(log_lines(), Lines{kChanged});
    ASSERT_TRUE(worker_.next_cycle_now);

    // The next cycle, as the loop runs it at once (Safari, started again, runs again).
    worker_.next_cycle_now = false;
    clear_calls();
    set("pgrep.running", c.running);
    safari_cycle(worker_);
    EXPECT_FALSE(worker_.next_cycle_now);
    EXPECT_EQ(log_lines().back(), "Safari: bookmarks updated");
    const Tree now = file_tree();
    EXPECT_TRUE(bar_has(now, "https://s"));  // the saved favourite
    EXPECT_TRUE(bar_has(now, "https://n"));  // the merged one
    EXPECT_EQ(lock_state()->g, now);
    const auto before = uuids_of(saved);
    const auto after = uuids_of(test::read_file(file_));
    for (const auto& [key, uuid] : before) {
      ASSERT_TRUE(after.count(key)) << key;
      EXPECT_EQ(after.at(key), uuid) << key;
    }
    // The copy is of the bytes that the rename replaced, readable by this user alone.
    auto copies = backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::read_file(copies[0]), saved);
    EXPECT_EQ(fs::status(copies[0]).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(file_).permissions(), fs::perms(0600));
  }
}

// Where the file system cannot swap two files, the rewrite checks the file as late as it can and
// renames: a file that still holds what was read is replaced, one saved since is not.
TEST_F(SafariWorkerTest, WithoutTheSwapTheFileIsCheckedThenRenamed) {
  init_core(data_, State{}, false);
  worker_.sleep = [](std::uint64_t) {};
  EXPECT_EXIT(
      {
        if (!test::refuse_file_exchange(EINVAL)) std::_Exit(2);
        answer_write(kFile, kMerged);
        test::write_file(file_, safari_bytes(kFile));
        safari_cycle(worker_);
        if (file_tree() != kMerged) std::_Exit(3);

        answer_write(kFile, kMerged);
        test::write_file(file_, safari_bytes(kFile));
        const std::string saved = safari_bytes(kMerged, true);
        set("saved.plist", saved);
        set("pgrep.sh", "cp \"$D/saved.plist\" \"$HOME/Library/Safari/Bookmarks.plist\"\n");
        safari_cycle(worker_);
        const bool kept = test::read_file(file_) == saved && worker_.next_cycle_now &&
                          !fs::exists(home_ / "Library/Safari/Bookmarks.plist.wendle") &&
                          log_lines().back() == kChanged;
        std::_Exit(kept ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every WebBookmarkUUID anywhere in the document: the entries of the file, whatever their kind
// and place.
std::multiset<std::string> all_uuids(const Value& doc) {
  std::multiset<std::string> out;
  std::function<void(const Dict&)> walk = [&](const Dict& d) {
    if (const std::string_view uuid = dict_string(d, "WebBookmarkUUID"); !uuid.empty())
      out.emplace(uuid);
    for (const Dict* e : children_of(d)) walk(*e);
  };
  walk(*doc.as_dict());
  return out;
}

Dict leaf_entry(const std::string& title, const std::string& url) {
  Dict title_dict;
  title_dict.insert("title", Value(title));
  Dict d;
  d.insert("URIDictionary", Value(std::move(title_dict)));
  d.insert("URLString", Value(url));
  d.insert("WebBookmarkType", Value("WebBookmarkTypeLeaf"));
  d.insert("WebBookmarkUUID", Value("UUID-" + title));
  return d;
}

// Waits for `name` to be created in `folder` (at most 20 s), then for `delay`, then saves
// `bytes` over `file` as a program does: a file of its own, renamed onto it.
void save_after_created(const fs::path& folder, const std::string& name,
                        std::chrono::microseconds delay, const fs::path& file,
                        const std::string& bytes) {
  const int fd = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, folder.c_str(), IN_CREATE), 0);
  bool seen = false;
  alignas(inotify_event) char buf[4096];
  while (!seen) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len && name == e->name) seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(fd);
  ASSERT_TRUE(seen) << "no " << name;
  std::this_thread::sleep_for(delay);
  const fs::path own = folder / "Bookmarks.plist.saving";
  test::write_file(own, bytes);
  fs::rename(own, file);
}

// Another program saves Safari's file while the worker rewrites it, at moments spread over the
// first 50 ms after the temporary file appears, on a file of about 3 MB (most of it a folder
// outside the bar and the menu, which the sync leaves alone but the rewrite must keep). Each
// save adds a favourite: wherever it lands, before the swap or after it, the favourite ends in
// Safari's file or in the shared tree, and every entry of the file stays.
TEST_F(SafariWorkerTest, SaveAtAnyMomentOfTheRewriteIsKept) {
  // Fewer under the sanitizers, where each rewrite of this file takes seconds: they look for
  // memory errors, not for the moments.
#ifdef __SANITIZE_ADDRESS__
  constexpr int kTrials = 8;
#else
  constexpr int kTrials = 100;
#endif
  Value doc = safari_document(kFile, false);
  Dict archive;
  archive.insert("Title", Value("Archive"));
  archive.insert("WebBookmarkType", Value("WebBookmarkTypeList"));
  archive.insert("WebBookmarkUUID", Value("UUID-Archive"));
  Array links;
  for (int i = 0; i < 16500; ++i)
    links.emplace_back(leaf_entry("Archived page " + std::to_string(i),
                                  "https://archive.example/" + std::to_string(i) + "/" +
                                      std::string(40, 'x')));
  archive.insert("Children", Value(std::move(links)));
  doc.as_dict()->find("Children")->as_array()->emplace_back(std::move(archive));
  const std::string original = *plist::write_binary_plist(doc);
  ASSERT_GE(original.size(), 3'000'000u);
  const auto original_uuids = all_uuids(doc);
  const Tree tree = *read_safari(original);
  // Each trial starts again from the same file and state, so one save serves them all.
  const std::string favourite = "https://saved/";
  Value saved_doc = doc;
  child_by_title(*saved_doc.as_dict(), kSafariBar)
      ->find("Children")
      ->as_array()
      ->emplace_back(leaf_entry("Saved", favourite));
  const std::string saved = *plist::write_binary_plist(saved_doc);

  init_core(data_, State{}, false);
  worker_.sleep = [](std::uint64_t) {};
  int before_swap = 0;
  for (int i = 0; i < kTrials; ++i) {
    SCOPED_TRACE(i);
    for (const auto& e : fs::directory_iterator(data_ / "backups")) fs::remove(e.path());
    fs::remove(home_ / "Library/Safari/Bookmarks.plist.wendle");
    test::write_file(file_, original);
    Tree merged = tree;
    merged.bar.push_back(Node{"N", "https://n/" + std::to_string(i), std::nullopt});
    answer_write(tree, merged);

    std::thread saver(save_after_created, home_ / "Library/Safari", "Bookmarks.plist.wendle",
                      std::chrono::microseconds(i * 50'000 / (kTrials - 1)), file_, saved);
    safari_cycle(worker_);
    saver.join();
    before_swap += worker_.next_cycle_now;
    for (int k = 0; k < 3 && std::exchange(worker_.next_cycle_now, false); ++k)
      safari_cycle(worker_);

    const Value now = *plist::read_plist(test::read_file(file_));
    const bool in_file = bar_has(*read_safari_document(now), favourite);
    const bool in_shared = bar_has(*lock_state()->g, favourite);
    ASSERT_TRUE(in_file || in_shared) << "the save was lost";
    const auto kept = all_uuids(now);
    ASSERT_TRUE(std::includes(kept.begin(), kept.end(), original_uuids.begin(),
                              original_uuids.end()))
        << "entries of the file were lost";
  }
  std::printf("%d of %d saves landed before the swap, in a file of %zu bytes\n", before_swap,
              kTrials, original.size());
}

// A rewrite never widens who may read Safari's file; its copy in the backups folder is this
// user's alone, whatever the file's mode.
TEST_F(SafariWorkerTest, RewriteKeepsTheFilesModeAndTheCopyIsPrivate) {
  init_core(data_, State{}, false);
  for (const auto mode : {fs::perms(0600), fs::perms(0640)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const auto& e : fs::directory_iterator(data_ / "backups")) fs::remove(e.path());
    answer_write(kFile, kMerged);
    test::write_file(file_, safari_bytes(kFile));
    fs::permissions(file_, mode);
    safari_cycle(worker_);
    ASSERT_EQ(file_tree(), kMerged);
    EXPECT_EQ(fs::status(file_).permissions(), mode);
    auto copies = backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::status(copies[0]).permissions(), fs::perms(0600));
  }
}

// A link planted at "Bookmarks.plist.wendle" is removed, never written through: its target
// keeps its bytes and Safari's file gets the merged tree. A folder there fails the rewrite,
// which is logged; the file and the folder stay.
TEST_F(SafariWorkerTest, ALinkAtTheTemporaryNameIsNotFollowed) {
  const fs::path temp = home_ / "Library/Safari/Bookmarks.plist.wendle";
  init_core(data_, State{}, false);
  for (const test::Planted kind : test::kPlantedKinds) {
    SCOPED_TRACE(test::planted_name(kind));
    fs::remove_all(data_);
    fs::create_directories(data_ / "backups");
    answer_write(kFile, kMerged);
    worker_ = SafariWorker();
    worker_.sleep = [](std::uint64_t) {};
    const std::string old = safari_bytes(kFile);
    test::write_file(file_, old);
    test::plant(kind, dir_.path() / "bashrc", temp);
    safari_cycle(worker_);
    EXPECT_TRUE(test::victim_untouched(dir_.path() / "bashrc"));
    EXPECT_FALSE(fs::is_symlink(file_));
    if (kind == test::Planted::folder) {
      EXPECT_EQ(test::read_file(file_), old);
      EXPECT_EQ(log_lines(), Lines{"Safari: cannot remove " + temp.string() + ": Is a directory"});
      EXPECT_TRUE(fs::is_directory(temp));
      fs::remove(temp);
    } else {
      EXPECT_EQ(file_tree(), kMerged);
      EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    }
  }
}

TEST_F(SafariWorkerTest, FollowUpReportIsMadeButItsAnswerIsNotActedOn) {
  start_with(kFile, kMerged);
  test::write_file(file_, safari_bytes(kFile));
  set("pgrep.running", "1");
  // Safari, started again, puts its old file back: the follow-up report differs from the
  // shared tree, so its pass answers "write", which this cycle must not act on.
  std::string after = safari_bytes(kFile);
  set("open.after", after);
  safari_cycle(worker_);

  EXPECT_EQ(test::read_file(file_), after);
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(log_lines(), Lines{"Safari: bookmarks updated"});
  {
    auto s = lock_state();
    EXPECT_EQ(s->clients[0].base, kFile);  // the follow-up pass was made
    EXPECT_EQ(s->g, kMerged);
  }
  // The next cycle gets "write" again and rewrites.
  clear_calls();
  fs::remove(dir_ / "open.after");
  safari_cycle(worker_);
  EXPECT_EQ(file_tree(), kMerged);
}

TEST_F(SafariWorkerTest, QuietCyclesTouchNothing) {
  init_core(data_, State{}, false);
  auto quiet = [&](const char* why) {
    SCOPED_TRACE(why);
    clear_calls();
    safari_cycle(worker_);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log_lines().empty());
    EXPECT_TRUE(lock_state()->clients.empty());
  };
  quiet("no file");
  test::write_file(file_, "not a property list");
  quiet("not a property list");
  test::write_file(file_, *plist::write_binary_plist(Value(Array{})));
  quiet("not a Safari document");
  test::write_file(file_, safari_bytes(kFile));
  lock_state()->paused = true;
  quiet("paused");
  lock_state()->paused = false;
  unsetenv("HOME");
  quiet("HOME unset");
}

// A favourites bar with a comma in a title, a folder whose inner link is not uploaded, and
// an uploaded link; with `new_favourite`, a last link "New" not uploaded either.
std::string bar_with_pending(bool all_uploaded, bool new_favourite = false) {
  Tree tree;
  tree.bar = {Node{"Alpha, Inc.", "https://alpha", std::nullopt},
              Node{"Fold", std::nullopt, NodeList{Node{"Inner", "https://inner", std::nullopt}}},
              Node{"Done", "https://done", std::nullopt}};
  if (new_favourite) tree.bar.push_back(Node{"New", "https://new", std::nullopt});
  Value doc = safari_document(tree, true);
  Dict& bar = *child_by_title(*doc.as_dict(), kSafariBar);
  Array& kids = *bar.find("Children")->as_array();
  if (!all_uploaded) {
    kids[0].as_dict()->remove("Sync");
    Dict& inner = *kids[1].as_dict()->find("Children")->as_array()->at(0).as_dict();
    inner.find("Sync")->as_dict()->remove("Data");
  }
  if (new_favourite) kids[3].as_dict()->remove("Sync");
  return *plist::write_binary_plist(doc);
}

TEST_F(SafariWorkerTest, ICloudPushWaitsForTheIdleTime) {
  init_core(data_, State{}, false);
  macos::set_process_trusted_for_tests(true);
  test::write_file(file_, bar_with_pending(false));
  set("push.out", "ok Alpha, Inc.; ok Fold");
  safari_cycle(worker_);  // the first pass: "Safari connected", no idle time known
  struct Case {
    const char* ioreg;
    bool pushes;
  } cases[] = {
      {"+-o IOHIDSystem\n    | \"HIDIdleTime\" = 299999999999\n", false},
      {"    | \"HIDIdleTime\" = 300000000000\n    | \"HIDIdleTime\" = 1\n", true},
      {"    | \"HIDIdleTime\" = +300000000000\r\n", true},
      {"    | \"HIDIdleTime\" = 3e11\n", false},
      {"    | \"HIDIdleTime\" = 99999999999999999999999\n", false},
      {"    | \"HIDIdleTime\" =\n", false},
      {"    | \"Other\" = 900000000000\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ioreg);
    clear_calls();
    sleeps_.clear();
    set("ioreg.out", c.ioreg);
    clock_ += kICloudMaxPauseSecs;  // past the pause after the push of the case before
    std::size_t lines_before = log_lines().size();
    safari_cycle(worker_);  // the pass answers "ok"; the push runs anyway
    Lines expected = {"ioreg|-c|IOHIDSystem"};
    if (c.pushes) expected.push_back("osascript|-e|PUSH|--|Alpha, Inc.|Fold");
    EXPECT_EQ(calls(), expected);
    auto lines = log_lines();
    if (c.pushes) {
      EXPECT_EQ(sleeps_, std::vector<std::uint64_t>{ICLOUD_SETTLE_SECS});
      ASSERT_EQ(lines.size(), lines_before + 1);
      EXPECT_EQ(
          lines.back(),
          "Safari: iCloud upload still missing for Alpha, Inc., Fold (ok Alpha, Inc.; ok Fold)");
    } else {
      EXPECT_EQ(lines.size(), lines_before);
    }
  }
}

TEST_F(SafariWorkerTest, ICloudPushLogsByTheFileAndCutsTheOutput) {
  init_core(data_, State{}, false);
  test::write_file(file_, bar_with_pending(false));
  set("ioreg.out", "\"HIDIdleTime\" = 400000000000\n");
  safari_cycle(worker_);
  EXPECT_TRUE(calls().empty());  // not trusted for accessibility: not even ioreg runs

  macos::set_process_trusted_for_tests(true);
  std::string long_output;
  for (int i = 0; i < 250; ++i) long_output += "\xc3\xa9";
  set("push.out", long_output);
  set("push.rc", "1");
  safari_cycle(worker_);
  std::string cut;
  for (int i = 0; i < 200; ++i) cut += "\xc3\xa9";
  EXPECT_EQ(log_lines().back(),
            "Safari: iCloud upload still missing for Alpha, Inc., Fold (" + cut + ")");

  set("push.out", "ok Alpha, Inc.; ok Fold");
  set("push.rc", "0");
  set("push.after", bar_with_pending(true));
  clock_ += kICloudFirstPauseSecs;  // past the pause after the failed push
  safari_cycle(worker_);
  EXPECT_EQ(log_lines().back(), "Safari: sent to iCloud (Alpha, Inc., Fold)");
}

// A set of titles that a push could not upload waits before it is pushed again: an hour, then
// twice as long after each such push, at most a day, and then the next idle cycle. Another
// set, a push that uploaded something and a restart each start over.
TEST_F(SafariWorkerTest, ICloudPushOfASetItCouldNotUploadWaitsLongerEachTime) {
  init_core(data_, State{}, false);
  macos::set_process_trusted_for_tests(true);
  set("ioreg.out", "\"HIDIdleTime\" = 400000000000\n");
  set("push.out", "MISSING Alpha, Inc.; MISSING Fold");
  enum class Change { none, new_favourite, uploads_all, pending_again, restart };
  struct Step {
    std::uint64_t after_secs;  // the clock moves on by this much before the cycle
    Change change;
    const char* pushes;  // the titles pushed, nullptr: no push, nothing run, no log line
  };
  const char* kTwo = "Alpha, Inc.|Fold";
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the same set: 1 h, 2 h, 4 h, 8 h, 16 h, then a day at most",
       {{0, Change::none, kTwo},
        {60, Change::none, nullptr},
        {3539, Change::none, nullptr},
        {1, Change::none, kTwo},
        {7199, Change::none, nullptr},
        {1, Change::none, kTwo},
        {14400, Change::none, kTwo},
        {28800, Change::none, kTwo},
        {57600, Change::none, kTwo},
        {86399, Change::none, nullptr},
        {1, Change::none, kTwo},
        {86400, Change::none, kTwo}}},
      {"a new favourite pushes at once, and its pause starts at an hour",
       {{0, Change::none, kTwo},
        {3600, Change::none, kTwo},
        {60, Change::new_favourite, "Alpha, Inc.|Fold|New"},
        {3599, Change::none, nullptr},
        {1, Change::none, "Alpha, Inc.|Fold|New"}}},
      {"a push that uploads starts over",
       {{0, Change::none, kTwo},
        {3600, Change::none, kTwo},
        {7200, Change::uploads_all, kTwo},
        {60, Change::pending_again, kTwo},
        {3599, Change::none, nullptr},
        {1, Change::none, kTwo}}},
      {"a restart starts over",
       {{0, Change::none, kTwo}, {60, Change::restart, kTwo}, {60, Change::none, nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_worker();
    fs::remove(dir_ / "push.after");
    test::write_file(file_, bar_with_pending(false));
    clock_ += kICloudMaxPauseSecs;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      clock_ += step.after_secs;
      switch (step.change) {
        case Change::none:
          break;
        case Change::new_favourite:
          test::write_file(file_, bar_with_pending(false, true));
          break;
        case Change::uploads_all:
          set("push.after", bar_with_pending(true));
          break;
        case Change::pending_again:
          fs::remove(dir_ / "push.after");
          test::write_file(file_, bar_with_pending(false));
          break;
        case Change::restart:
          fresh_worker();
          break;
      }
      clear_calls();
      const std::size_t lines_before = log_lines().size();
      safari_cycle(worker_);
      if (step.pushes) {
        EXPECT_EQ(calls(), (Lines{"ioreg|-c|IOHIDSystem",
                                  std::string("osascript|-e|PUSH|--|") + step.pushes}));
        // The pass may log the file's changes first; the push's line comes last.
        const Lines lines = log_lines();
        ASSERT_GT(lines.size(), lines_before);
        EXPECT_TRUE(lines.back().rfind(step.change == Change::uploads_all
                                           ? "Safari: sent to iCloud ("
                                           : "Safari: iCloud upload still missing for ",
                                       0) == 0)
            << lines.back();
      } else {
        EXPECT_EQ(calls(), Lines{});
        EXPECT_EQ(log_lines().size(), lines_before);
      }
    }
  }
}

// The push reads Safari's file as it is by then, not as the cycle first read it: after a
// rewrite it finds the favourite that the rewrite added, and after a failed rewrite the file
// that Safari saved meanwhile.
TEST_F(SafariWorkerTest, ICloudPushSeesTheFileAsItIsAfterTheRewrite) {
  start_with(kFile, kMerged);
  macos::set_process_trusted_for_tests(true);
  set("ioreg.out", "\"HIDIdleTime\" = 400000000000\n");
  test::write_file(file_, safari_bytes(kFile, /*synced=*/true));
  safari_cycle(worker_);
  EXPECT_EQ(file_tree(), kMerged);
  EXPECT_EQ(calls().back(), "osascript|-e|PUSH|--|N");

  // The shared tree moves on, so the next pass answers "write" again; Safari, with a window
  // open, saves a file of its own while the rewrite asks about its windows.
  sync_report(Report{"ext", "Chrome", test::tree("X@https://x")});
  test::write_file(file_, safari_bytes(kMerged, /*synced=*/true));
  set("pgrep.running", "1000");
  set("windows", "1");
  const std::string saved = bar_with_pending(false);
  set("count.after", saved);
  clear_calls();
  safari_cycle(worker_);
  EXPECT_EQ(
      log_lines().back().rfind("Safari: iCloud upload still missing for Alpha, Inc., Fold", 0), 0u)
      << log_lines().back();
  EXPECT_EQ(calls().back(), "osascript|-e|PUSH|--|Alpha, Inc.|Fold");
  EXPECT_EQ(test::read_file(file_), saved);
}

TEST(ICloudPending, TopLevelItemsNotFullyUploaded) {
  auto sync = [](bool with_data) {
    Dict s;
    if (with_data) s.insert("Data", Value(plist::Data{""}));
    return Value(std::move(s));
  };
  auto entry = [&](const char* type, const char* title, std::optional<Value> sync_value,
                   Array kids = {}) {
    Dict d;
    d.insert("WebBookmarkType", Value(type));
    if (std::string(type) == "WebBookmarkTypeLeaf") {
      Dict ud;
      ud.insert("title", Value(title));
      d.insert("URIDictionary", Value(std::move(ud)));
    } else {
      d.insert("Title", Value(title));
      d.insert("Children", Value(std::move(kids)));
    }
    if (sync_value) d.insert("Sync", *sync_value);
    return Value(std::move(d));
  };
  const char* leaf = "WebBookmarkTypeLeaf";
  const char* list = "WebBookmarkTypeList";
  Array bar = {
      entry(leaf, " padded ", std::nullopt),
      entry(leaf, "sync not a dict", Value("x")),
      entry(leaf, "sync without data", sync(false)),
      entry(leaf, "uploaded", sync(true)),
      entry("WebBookmarkTypeProxy", "other kind", std::nullopt),
      entry(list, "folder ok", sync(true),
            {entry(leaf, "in", sync(true)), entry("Odd", "ignored", std::nullopt)}),
      entry(list, "folder deep miss", sync(true),
            {entry(list, "sub", sync(true), {entry(leaf, "x", std::nullopt)})}),
      entry(list, "folder unsynced", std::nullopt, {}),
  };
  Dict bar_folder;
  bar_folder.insert("Title", Value("BookmarksBar"));
  bar_folder.insert("Children", Value(bar));
  Dict root;
  root.insert("Children", Value(Array{Value(std::move(bar_folder))}));
  auto bytes = *plist::write_binary_plist(Value(std::move(root)));
  EXPECT_EQ(icloud_pending(bytes),
            (std::vector<std::string>{" padded ", "sync not a dict", "sync without data",
                                      "folder deep miss", "folder unsynced"}));
  EXPECT_TRUE(icloud_pending("garbage").empty());
  EXPECT_TRUE(icloud_pending(*plist::write_binary_plist(Value(Dict{}))).empty());
}

TEST_F(SafariWorkerTest, RunOsascriptJoinsTrimsAndDecodes) {
  set("other.out", "  out \xff");
  set("other.err", "err\n\n");
  set("other.rc", "0");
  auto ok = run_osascript("say", {"a b", "-e", "do shell script \"x\""});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok,
            "out \xef\xbf\xbd"
            "err");
  // Titles that look like options stay arguments of the script.
  EXPECT_EQ(calls(), Lines{"osascript|-e|say|--|a b|-e|do shell script \"x\""});
  set("other.rc", "3");
  auto bad = run_osascript("say", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "out \xef\xbf\xbd"
            "err");

  setenv("PATH", "/nonexistent", 1);
  auto missing = run_osascript("say", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(safari_running());
}

}  // namespace
}  // namespace wendle
