// HTML backups on disk: the exact file for a known tree, file names from labels, the
// pruning of the backups folder, and what a crash while writing leaves.
#include "sync/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "core/core.h"
#include "platform/os/folder_lock.h"
#include "support/kill_loop.h"
#include "support/planted.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

Node link(std::string t, std::string u) { return Node{std::move(t), std::move(u), std::nullopt}; }
Node folder(std::string t, std::optional<NodeList> c) {
  return Node{std::move(t), std::nullopt, std::move(c)};
}

const char kHeader[] =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n";

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    init_core(dir_.path(), State{}, false);
    std::filesystem::create_directory(backups_dir());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(backups_dir()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir_;
};

// Writes one backup and returns its content, checking the name it got.
std::string backup_of(const Tree& tree, const std::string& label, const std::string& name_label) {
  const std::uint64_t before = now_secs();
  write_backup(label, tree);
  const std::uint64_t after = now_secs();
  for (std::uint64_t s = before; s <= after; ++s) {
    const auto path = backups_dir() / (std::to_string(s) + "-" + name_label + ".html");
    if (std::filesystem::exists(path)) return read_file(path);
  }
  ADD_FAILURE() << "no backup named for " << name_label;
  return "";
}

TEST_F(Backups, WritesTheExampleTreeByteForByte) {
  Tree tree;
  tree.bar = {link("A & B", "x?a=1&b=2"), folder("News", NodeList{link("Say \"hi\"", "y")})};
  tree.other = {folder("Empty", NodeList{})};
  const std::string expected = std::string(kHeader) +
                               "    <DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks bar</H3>\n"
                               "    <DL><p>\n"
                               "        <DT><A HREF=\"x?a=1&amp;b=2\">A &amp; B</A>\n"
                               "        <DT><H3>News</H3>\n"
                               "        <DL><p>\n"
                               "            <DT><A HREF=\"y\">Say &quot;hi&quot;</A>\n"
                               "        </DL><p>\n"
                               "    </DL><p>\n"
                               "    <DT><H3>Other bookmarks</H3>\n"
                               "    <DL><p>\n"
                               "        <DT><H3>Empty</H3>\n"
                               "        <DL><p>\n"
                               "        </DL><p>\n"
                               "    </DL><p>\n"
                               "</DL><p>\n";
  EXPECT_EQ(backup_of(tree, "Chrome 2", "Chrome-2"), expected);
}

TEST_F(Backups, EmptyTreeGivesTwelveLines) {
  const std::string expected = std::string(kHeader) +
                               "    <DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks bar</H3>\n"
                               "    <DL><p>\n"
                               "    </DL><p>\n"
                               "    <DT><H3>Other bookmarks</H3>\n"
                               "    <DL><p>\n"
                               "    </DL><p>\n"
                               "</DL><p>\n";
  EXPECT_EQ(backup_of(Tree{}, "", ""), expected);
}

TEST(NetscapeList, LinkWithChildrenIsOnlyALinkAndAFolderWithoutChildrenIsEmpty) {
  Node odd = link("L", "u");
  odd.c = NodeList{link("hidden", "h")};
  std::string out;
  write_netscape_list(out, {odd, folder("F", std::nullopt)}, 0);
  EXPECT_EQ(out,
            "<DL><p>\n"
            "    <DT><A HREF=\"u\">L</A>\n"
            "    <DT><H3>F</H3>\n"
            "    <DL><p>\n"
            "    </DL><p>\n"
            "</DL><p>\n");
}

TEST(HtmlEscape, EscapesTheFourCharactersOnce) {
  EXPECT_EQ(html_escape(R"(<a href="x">&amp; 'y'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;&amp;amp; 'y'&lt;/a&gt;");
  // Escapes at every place relative to eight-byte words, and bytes that resemble them.
  const std::pair<std::string, std::string> cases[] = {
      {"abcdefgh&", "abcdefgh&amp;"},
      {"abcdefg<hijklmnopq>", "abcdefg&lt;hijklmnopq&gt;"},
      {"0123456789abcdef\"", "0123456789abcdef&quot;"},
      {"%'=;\xa6\xbc\xbe\xa2\x06\x1c\x1e\x02 ok", "%'=;\xa6\xbc\xbe\xa2\x06\x1c\x1e\x02 ok"},
      {"&&&&&&&&&", "&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(html_escape(text), escaped) << text;
}

TEST(BackupFileName, TurnsEveryNonLetterOrDigitIntoOneDash) {
  const std::pair<std::string, std::string> cases[] = {
      {"Chrome 2", "Chrome-2"},
      {"Edge (Work)", "Edge--Work-"},
      {"", ""},
      {"Café Ñandú", "Café-Ñandú"},
      {"日本語", "日本語"},
      {"Firefox 🦊", "Firefox--"},
      {"Tab \u0663\u0664", "Tab-\u0663\u0664"},        // Arabic-Indic digits (Nd)
      {"\u216B \u00BD\u00B2", "\u216B-\u00BD\u00B2"},  // Nl and No
      {"e\u0301", "e-"},                               // a combining mark is neither
      {"../x_y.z", "---x-y-z"},
      {"a\xFF"
       "b",
       "a-b"},                  // each invalid byte is one dash
      {"\xE2\x82", "--"},       // cut short
      {"\xC0\xAF", "--"},       // overlong
      {"\xED\xA0\x80", "---"},  // a surrogate
  };
  for (const auto& [label, expected] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(backup_file_name(1700000000, label), "1700000000-" + expected + ".html");
  }
}

TEST_F(Backups, PruneKeepsTheLastHundredHtmlFilesAndNothingElseIsTouched) {
  // Names that sort first and would go first if they were counted.
  const std::vector<std::string> others = {
      "0000000001-old.HTML", "0000000001-Safari.plist", ".html",
      "0000000001-x.htm",    "0000000001-x.html.bak",   "0000000001-x.Html"};
  for (const auto& n : others) write_file(backups_dir() / n, "keep");
  std::vector<std::string> html;
  for (int i = 0; i < 99; ++i) {
    html.push_back(std::to_string(1000000010 + i) + "-b.html");
    write_file(backups_dir() / html.back(), "old");
  }

  write_backup("c", Tree{});  // 100 ".html" files: nothing goes
  std::vector<std::string> now = names();
  ASSERT_EQ(now.size(), others.size() + 100);
  const std::string mine = now.back();
  ASSERT_TRUE(mine.ends_with("-c.html")) << mine;

  // 101 after the next backup: only the first in name order goes.
  std::filesystem::remove(backups_dir() / mine);
  write_file(backups_dir() / "1000000000-a.html", "oldest");
  write_backup("c", Tree{});
  now = names();
  EXPECT_EQ(now.size(), others.size() + 100);
  EXPECT_FALSE(std::filesystem::exists(backups_dir() / "1000000000-a.html"));
  for (const auto& n : html) EXPECT_TRUE(std::filesystem::exists(backups_dir() / n)) << n;
  for (const auto& n : others) EXPECT_TRUE(std::filesystem::exists(backups_dir() / n)) << n;
}

TEST_F(Backups, ALaterBackupInTheSameSecondReplacesTheEarlierWhole) {
  Tree big;
  for (int i = 0; i < 50; ++i) big.bar.push_back(link("T" + std::to_string(i), "https://u/"));
  Tree small;
  small.other = {link("S", "s")};
  for (int attempt = 0; attempt < 10; ++attempt) {
    for (const auto& e : std::filesystem::directory_iterator(backups_dir()))
      std::filesystem::remove(e);
    const std::uint64_t secs = now_secs();
    write_backup("x", big);
    write_backup("x", small);
    if (now_secs() != secs) continue;
    EXPECT_EQ(names().size(), 1u);
    EXPECT_EQ(read_file(backups_dir() / backup_file_name(secs, "x")), netscape_document(small));
    return;
  }
  FAIL() << "never two backups within one second";
}

// Temporary files that a crashed writer left are removed at the next prune, never counted,
// and never while a writer holds the folder: that one may still be writing its file.
TEST_F(Backups, PruneRemovesTheTemporaryFilesOfCrashedWritersOnly) {
  const std::vector<std::string> temps = {"0000000001-a.html.tmp", "0000000001-Safari.plist.tmp"};
  const std::vector<std::string> others = {"0000000001-x.tmp", "0000000001-a.html.tmp.bak",
                                           "0000000001-a.HTML.tmp"};
  for (const auto& n : temps) write_file(backups_dir() / n, "cut off");
  for (const auto& n : others) write_file(backups_dir() / n, "keep");
  for (int i = 0; i < 99; ++i)
    write_file(backups_dir() / (std::to_string(1000000010 + i) + "-b.html"), "old");

  {
    const std::optional<FolderLock> writer = FolderLock::shared(backups_dir(), BACKUP_LOCK_WAIT);
    ASSERT_TRUE(writer);
    std::thread([] { write_backup("c", Tree{}); }).join();
    for (const auto& n : temps) EXPECT_TRUE(std::filesystem::exists(backups_dir() / n)) << n;
  }
  EXPECT_EQ(list_backups(backups_dir()).size(), 100u);  // the temporary files count for nothing

  write_backup("c", Tree{});
  for (const auto& n : temps) EXPECT_FALSE(std::filesystem::exists(backups_dir() / n)) << n;
  for (const auto& n : others) EXPECT_TRUE(std::filesystem::exists(backups_dir() / n)) << n;
  EXPECT_GE(list_backups(backups_dir()).size(), 100u);
}

// A child writes backups of a tree big enough to take several chunks and is killed at a
// random point: every ".html" file left must be a whole backup, and the next prune removes
// what the killed writers left.
TEST(BackupCrash, LeavesNoCutOffBackup) {
  TempDir dir(test::crash_test_base());
  init_core(dir.path(), State{}, false);
  std::filesystem::create_directory(backups_dir());
  auto names = [] {
    const std::filesystem::directory_iterator all(backups_dir());
    return static_cast<std::size_t>(std::distance(begin(all), end(all)));
  };
  Tree big;
  for (int i = 0; i < 40'000; ++i)
    big.bar.push_back(
        link("title " + std::to_string(i), "https://example.com/" + std::to_string(i)));
  const std::string whole = netscape_document(big);
  ASSERT_GT(whole.size(), 2u << 20);

  int temps_left = 0;
  test::KillDelays delays(std::chrono::milliseconds(40));
  for (int kill = 0; kill < 60; ++kill) {
    ASSERT_TRUE(test::run_then_kill(
        [&] {
          for (;;) write_backup("k", big);
        },
        delays.next()));
    for (const auto& p : list_backups(backups_dir()))
      ASSERT_TRUE(read_file(p) == whole) << p << " after kill " << kill;
    temps_left += names() > list_backups(backups_dir()).size() ? 1 : 0;
  }
  write_backup("k", Tree{});
  EXPECT_EQ(names(), list_backups(backups_dir()).size());
  std::cout << "60 kills; kills that left a temporary file: " << temps_left << "\n";
}

// A backup holds every bookmark of a browser: only this user may read it, whatever the umask;
// so may the copy of Safari's file.
TEST_F(Backups, NewFilesAreReadableByThisUserAlone) {
  const mode_t old = ::umask(022);
  write_backup("c", Tree{});
  const Status copied = write_into_backups("1700000000-Safari.plist", "bytes");
  ::umask(old);
  ASSERT_TRUE(copied) << copied.error();
  const std::vector<std::filesystem::path> written = list_backups(backups_dir());
  ASSERT_EQ(written.size(), 1u);
  for (const auto& p : {written[0], backups_dir() / "1700000000-Safari.plist"})
    EXPECT_EQ(std::filesystem::status(p).permissions(), std::filesystem::perms(0600)) << p;
}

// A link planted at the name the backup is written under first is removed, never written
// through; the backup is whole under its own name. A folder there fails the backup, which is
// dropped.
TEST_F(Backups, ALinkAtTheTemporaryNameIsNotFollowed) {
  Tree tree;
  tree.bar = {link("A", "https://a/")};
  for (const test::Planted kind : test::kPlantedKinds) {
    SCOPED_TRACE(test::planted_name(kind));
    std::filesystem::remove_all(backups_dir());
    std::filesystem::create_directory(backups_dir());
    const std::uint64_t secs = now_secs();
    for (std::uint64_t s = secs; s <= secs + 5; ++s)
      test::plant(kind, dir_ / ("victim" + std::to_string(s)),
                  backups_dir() / (backup_file_name(s, "c") + ".tmp"));
    if (kind == test::Planted::folder) {
      write_backup("c", tree);
      EXPECT_TRUE(list_backups(backups_dir()).empty());
    } else {
      EXPECT_EQ(backup_of(tree, "c", "c"), netscape_document(tree));
    }
    for (std::uint64_t s = secs; s <= secs + 5; ++s)
      EXPECT_TRUE(test::victim_untouched(dir_ / ("victim" + std::to_string(s)))) << s;
  }
}

// While someone holds the folder alone, a backup waits BACKUP_LOCK_WAIT at most and is then
// dropped like a failed write; the next one, with the folder free, is written.
TEST_F(Backups, AFolderHeldAloneFailsTheBackupAfterABoundedWait) {
  {
    const std::optional<FolderLock> holder = FolderLock::try_alone(backups_dir());
    ASSERT_TRUE(holder);
    const auto before = std::chrono::steady_clock::now();
    write_backup("c", Tree{});
    EXPECT_GE(std::chrono::steady_clock::now() - before, BACKUP_LOCK_WAIT);
    EXPECT_FALSE(write_into_backups("1-Safari.plist", "x"));
    EXPECT_TRUE(names().empty());
  }
  write_backup("c", Tree{});
  EXPECT_EQ(list_backups(backups_dir()).size(), 1u);
}

TEST_F(Backups, MissingFolderWritesNothing) {
  std::filesystem::remove_all(backups_dir());
  write_backup("c", Tree{});
  EXPECT_FALSE(std::filesystem::exists(backups_dir()));
}

}  // namespace
}  // namespace wendle
