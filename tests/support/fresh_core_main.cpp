// The main of the tests that use Core: before each test the Core of the test before is let go,
// so that the test's own init_core takes effect, as it would in a process of its own.
#include <gtest/gtest.h>

#include "core/core_for_tests.h"

namespace {

class FreshCore : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override { wendle::reset_core_for_tests(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshCore);
  return RUN_ALL_TESTS();
}
