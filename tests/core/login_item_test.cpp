// The login item in a temporary HOME, the Apple-event permission question against the
// stand-in, and the System Settings panes through a stand-in "open".
#include "core/login_item.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/macos/apple_events.h"
#include "platform/os/executable_path.h"
#include "platform/os/process.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* kAgent = "Library/LaunchAgents/com.quorvikworks.wendle.plist";

class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("HOME", home_.path().c_str(), 1); }
  fs::path agent() const { return home_.path() / kAgent; }
  TempDir home_;
};

TEST(LaunchAgentPath, JoinsHomeAsGiven) {
  struct {
    const char* home;
    const char* path;
  } cases[] = {
      {"/Users/ana", "/Users/ana/Library/LaunchAgents/com.quorvikworks.wendle.plist"},
      {"/Users/ana/", "/Users/ana/Library/LaunchAgents/com.quorvikworks.wendle.plist"},
      {"/h\xff", "/h\xff/Library/LaunchAgents/com.quorvikworks.wendle.plist"},
  };
  for (const auto& c : cases) {
    setenv("HOME", c.home, 1);
    ASSERT_TRUE(launch_agent_path()) << c.home;
    EXPECT_EQ(launch_agent_path()->string(), c.path);
  }
  // An empty HOME counts as unset, as for the data folder: the login item must not land
  // under the working folder.
  for (const char* home : {"", static_cast<const char*>(nullptr)}) {
    if (home != nullptr)
      setenv("HOME", home, 1);
    else
      unsetenv("HOME");
    EXPECT_FALSE(launch_agent_path());
    EXPECT_FALSE(autostart_enabled());
    EXPECT_EQ(set_autostart(true).error(), "no HOME");
    EXPECT_EQ(set_autostart(false).error(), "no HOME");
  }
}

TEST(AppBundlePath, NearestAppFolderFromTheExecutableUp) {
  struct {
    const char* exe;
    const char* app;
  } cases[] = {
      {"/Applications/X.app/Contents/MacOS/wendle", "/Applications/X.app"},
      {"/work/build/src/wendle", "/work/build/src/wendle"},
      {"/Applications/X.APP/Contents/MacOS/wendle", "/Applications/X.APP/Contents/MacOS/wendle"},
      {"/A/Outer.app/Contents/Inner.app/Contents/MacOS/w", "/A/Outer.app/Contents/Inner.app"},
      {"/A/wendle.app", "/A/wendle.app"},
      {"/A/.app/w", "/A/.app"},
      {"/A/X.app.old/w", "/A/X.app.old/w"},
      {"/A/app/w", "/A/app/w"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_bundle_path(c.exe).string(), c.app) << c.exe;
}

TEST(LaunchAgentPlist, SevenLinesWithTheEscapedPath) {
  EXPECT_EQ(launch_agent_plist("/Applications/My & <Apps>/X.app"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\"><dict>\n"
            "<key>Label</key><string>com.quorvikworks.wendle</string>\n"
            "<key>ProgramArguments</key><array><string>/usr/bin/open</string><string>-g</string>"
            "<string>-a</string><string>/Applications/My &amp; &lt;Apps>/X.app</string>"
            "<string>--args</string><string>--background</string></array>\n"
            "<key>RunAtLoad</key><true/>\n"
            "</dict></plist>\n");
  // "&" first, so an escape is never escaped again.
  EXPECT_NE(launch_agent_plist("/a/&lt;.app").find("<string>/a/&amp;lt;.app</string>"),
            std::string::npos);
}

TEST_F(LoginItemTest, OnCreatesTheFolderAndOffRemovesTheFileTwice) {
  ASSERT_FALSE(fs::exists(home_.path() / "Library"));
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(set_autostart(true));
  // Started from a build folder: the test executable itself is the application path.
  EXPECT_EQ(test::read_file(agent()), launch_agent_plist(executable_path()->string()));
  EXPECT_TRUE(autostart_enabled());
  ASSERT_TRUE(set_autostart(true));  // replaced, not appended to
  EXPECT_EQ(test::read_file(agent()), launch_agent_plist(executable_path()->string()));

  EXPECT_TRUE(set_autostart(false));
  EXPECT_FALSE(fs::exists(agent()));
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(set_autostart(false));
}

TEST_F(LoginItemTest, EnabledFollowsLinksAndIgnoresContent) {
  fs::create_directories(agent().parent_path());
  test::write_file(agent(), "anything");
  EXPECT_TRUE(autostart_enabled());
  fs::remove(agent());
  fs::create_symlink(home_.path() / "gone", agent());
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(set_autostart(false));  // removes the dangling link itself
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(agent())));
}

TEST_F(LoginItemTest, FailuresCarryTheSystemsTextAndWriteNothing) {
  // "Library" is a file: the folder cannot be created.
  test::write_file(home_.path() / "Library", "");
  Status on = set_autostart(true);
  ASSERT_FALSE(on);
  EXPECT_NE(on.error().find("Not a directory"), std::string::npos) << on.error();
  EXPECT_TRUE(set_autostart(false));  // nothing there to remove

  // A folder where the file goes: neither written nor removed.
  fs::remove(home_.path() / "Library");
  fs::create_directories(agent());
  Status write = set_autostart(true);
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().find("Is a directory"), std::string::npos) << write.error();
  Status remove = set_autostart(false);
  ASSERT_FALSE(remove);
  EXPECT_NE(remove.error().find("Is a directory"), std::string::npos) << remove.error();
  EXPECT_TRUE(fs::is_directory(agent()));
}

// Run in a copy of this executable inside an application bundle (see the next test).
TEST_F(LoginItemTest, InsideBundleChild) {
  if (std::getenv("WENDLE_BUNDLE_CHILD") == nullptr) GTEST_SKIP() << "only as a child";
  setenv("HOME", std::getenv("WENDLE_BUNDLE_CHILD"), 1);
  ASSERT_TRUE(set_autostart(true));
}

TEST_F(LoginItemTest, AnExecutableInsideABundleNamesTheBundle) {
  const fs::path bundle = home_.path() / "Apps/My & <Apps>/X.app";
  const fs::path copy = bundle / "Contents/MacOS/wendle";
  fs::create_directories(copy.parent_path());
  fs::copy_file(*executable_path(), copy);
  const fs::path child_home = home_.path() / "child";
  setenv("WENDLE_BUNDLE_CHILD", child_home.c_str(), 1);
  auto run = run_process(copy.string(), {"--gtest_filter=LoginItemTest.InsideBundleChild"});
  unsetenv("WENDLE_BUNDLE_CHILD");
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->succeeded()) << run->out << run->err;
  const std::string text = test::read_file(child_home / kAgent);
  const std::string line5 = "<string>-a</string><string>" + home_.path().string() +
                            "/Apps/My &amp; &lt;Apps>/X.app</string><string>--args</string>";
  EXPECT_NE(text.find(line5), std::string::npos) << text;
}

TEST(AutomationPermission, AsksAboutSystemEventsAndIsNeverGrantedHere) {
  EXPECT_NE(automation_permission(false), 0);
  auto q = macos::last_permission_question_for_tests();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->target_type, macos::four_char_code("bund"));
  EXPECT_EQ(q->target, "com.apple.systemevents");
  EXPECT_EQ(q->target.size(), 22u);
  EXPECT_EQ(q->event_class, macos::four_char_code("****"));
  EXPECT_EQ(q->event_id, macos::four_char_code("****"));
  EXPECT_FALSE(q->ask);

  macos::set_automation_answer_for_tests(0);
  EXPECT_EQ(automation_permission(true), 0);
  EXPECT_TRUE(macos::last_permission_question_for_tests()->ask);

  macos::set_create_desc_fails_for_tests(true);
  EXPECT_EQ(automation_permission(false), -1);
  macos::set_create_desc_fails_for_tests(false);
  macos::set_automation_answer_for_tests(std::nullopt);
}

TEST(OpenSecurityPane, RunsOpenWithTheAnchoredAddressAndIgnoresFailures) {
  test::StandInTools tools;
  tools.add("open", "exit 1");
  open_security_pane("Privacy_AllFiles");
  EXPECT_EQ(tools.calls(),
            std::vector<std::string>{"open|x-apple.systempreferences:com.apple.preference.security?"
                                     "Privacy_AllFiles"});
  setenv("PATH", "/nonexistent", 1);
  open_security_pane("Privacy_Automation");  // cannot start: nothing to report
}

}  // namespace
}  // namespace wendle
