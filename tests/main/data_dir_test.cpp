#include "main/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace wendle {
namespace {

std::map<std::string, std::string> g_env;

const char* fake_getenv(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(DataDir, XdgDataHomeThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* root;  // nullptr: no folder
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", "rel/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", "/x"}}, "/x"},
      {{}, nullptr},
      {{{"HOME", ""}}, nullptr},
      {{{"XDG_DATA_HOME", "rel"}, {"HOME", ""}}, nullptr},
  };
  for (const Case& c : cases) {
    g_env = c.env;
    auto root = user_data_root(fake_getenv);
    if (c.root == nullptr) {
      EXPECT_FALSE(root.ok()) << root->string();
    } else {
      ASSERT_TRUE(root.ok()) << c.root;
      EXPECT_EQ(root->string(), c.root);
    }
  }
}

TEST(DataDir, JoinedWithTheIdentifier) {
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-root", 1);
  auto dir = app_data_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->string(), "/tmp/xdg-root/com.quorvikworks.wendle");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(app_data_dir().ok());
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Under umask 022: every folder made for the data is this user's alone, those above that were
// there keep their mode, and a data folder an earlier version left open is closed, unless it
// is another user's.
TEST(DataDir, PreparedFoldersAreThisUsersAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;  // made at 0755 before, under the home folder
    bool data_of_another_user;
    std::vector<std::pair<std::string, unsigned>> modes;  // under the home folder, after
  };
  const std::string kData = ".local/share/com.quorvikworks.wendle";
  const Case cases[] = {
      {"fresh home",
       {},
       false,
       {{".local", 0700}, {".local/share", 0700}, {kData, 0700}, {"", 0755}}},
      {"share there",
       {".local/share"},
       false,
       {{".local", 0755}, {".local/share", 0755}, {kData, 0700}}},
      {"data folder of an earlier version",
       {".local/share", kData, kData + "/backups"},
       false,
       {{".local/share", 0755}, {kData, 0700}}},
      {"data folder of another user", {".local/share", kData}, true, {{kData, 0755}}},
  };
  const mode_t umask_before = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.data_of_another_user && ::geteuid() != 0) continue;  // needs root to give it away
    test::TempDir home;
    std::filesystem::permissions(home.path(), std::filesystem::perms(0755));
    for (const std::string& folder : c.existing) {
      std::filesystem::create_directories(home / folder);
      std::filesystem::permissions(home / folder, std::filesystem::perms(0755));
    }
    if (c.data_of_another_user) {
      ASSERT_EQ(::chown((home / kData).c_str(), 65534, 65534), 0);
    }
    prepare_data_dir(home / kData);
    EXPECT_TRUE(std::filesystem::is_directory(home / kData / "backups"));
    for (const auto& [folder, mode] : c.modes) EXPECT_EQ(mode_of(home / folder), mode) << folder;
    if (c.existing.empty()) {
      EXPECT_EQ(mode_of(home / kData / "backups"), 0700u);
    }
  }
  ::umask(umask_before);
}

}  // namespace
}  // namespace wendle
