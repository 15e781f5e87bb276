// Opening addresses and folders through GIO's default handlers, with a private handler
// registered in temporary XDG folders that records what it was asked to open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/shell/shell.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;

class ShellUrlOpener : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "data/applications");
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "a folder");
    test::write_file(dir / "data/applications/recorder.desktop",
                     "[Desktop Entry]\nType=Application\nName=Recorder\n"
                     "Exec=/bin/sh -c 'printf \"%%s\\\\n\" \"$1\" >> " +
                         (dir / "opened").string() +
                         "' sh %u\n"
                         "MimeType=x-scheme-handler/https;inode/directory;\n");
    test::write_file(dir / "config/mimeapps.list",
                     "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
                     "inode/directory=recorder.desktop\n");
    // Only the handler above exists for this process.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "config").c_str(), 1);
  }

  std::string opened(std::size_t lines) {
    for (int i = 0; i < 250; ++i) {
      std::string text = test::read_file(dir / "opened");
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
        return text;
      std::this_thread::sleep_for(20ms);
    }
    return test::read_file(dir / "opened");
  }

  test::TempDir dir;
};

TEST_F(ShellUrlOpener, AddressesAndFoldersReachTheirDefaultHandler) {
  ASSERT_TRUE(shell::open_with_default_handler("https://example.org/extension?a=1").ok());
  EXPECT_EQ(opened(1), "https://example.org/extension?a=1\n");
  ASSERT_TRUE(shell::open_with_default_handler((dir / "a folder").string()).ok());
  // GIO hands a local folder over as its path.
  EXPECT_EQ(opened(2), "https://example.org/extension?a=1\n" + (dir / "a folder").string() + "\n");
}

TEST_F(ShellUrlOpener, AnAddressWithoutAHandlerFails) {
  auto done = shell::open_with_default_handler("nosuchscheme://x");
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("nosuchscheme://x"), std::string::npos) << done.error();
}

}  // namespace
}  // namespace wendle
