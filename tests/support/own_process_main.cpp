// The main of the tests whose subject is the process itself: the one tray icon a program has on
// its one session connection, the threads and descriptors it holds. Run whole, the binary runs
// each of its tests in a process of its own, as ctest does, and fails when any of them fails;
// with a filter it runs the tests named in this process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kAlone = "WENDLE_TEST_ALONE";

// Runs one test in a child process of this binary; true when it passed.
bool run_alone(const std::string& name, int argc, char** argv) {
  std::string filter = "--gtest_filter=" + name;
  std::vector<char*> args{argv[0], filter.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv(kAlone) != nullptr || GTEST_FLAG_GET(filter) != "*" ||
      GTEST_FLAG_GET(list_tests)) {
    return RUN_ALL_TESTS();
  }
  setenv(kAlone, "1", 1);
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  std::vector<std::string> failed;
  int count = 0;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
      if (name.find("DISABLED_") != std::string::npos) continue;
      ++count;
      if (!run_alone(name, argc, argv)) failed.push_back(name);
    }
  }
  std::printf("%d tests, each in a process of its own: %d passed, %zu failed\n", count,
              count - static_cast<int>(failed.size()), failed.size());
  for (const std::string& name : failed) std::printf("FAILED: %s\n", name.c_str());
  return failed.empty() ? 0 : 1;
}
