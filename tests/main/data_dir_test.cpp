#include "main/data_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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

}  // namespace
}  // namespace wendle
