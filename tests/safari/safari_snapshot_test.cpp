// Reading Safari's file again within one cycle: an unchanged file keeps its parse, a changed
// one is parsed anew, and one that cannot be read or parsed leaves nothing behind.
#include "safari/safari_snapshot.h"

#include <gtest/gtest.h>

#include "platform/plist/plist.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

TEST(SafariSnapshot, ParsesOnlyWhatChanged) {
  test::TempDir dir;
  const std::filesystem::path file = dir / "Bookmarks.plist";
  auto bytes_of = [](const char* title) {
    plist::Dict d;
    d.insert("Title", plist::Value(title));
    return *plist::write_binary_plist(plist::Value(std::move(d)));
  };
  std::optional<SafariSnapshot> last;
  EXPECT_EQ(read_snapshot(file, last), nullptr);  // no file yet
  EXPECT_FALSE(last);

  test::write_file(file, bytes_of("one"));
  const plist::Value* first = read_snapshot(file, last);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first->as_dict()->find("Title")->as_string(), "one");
  EXPECT_EQ(last->bytes, bytes_of("one"));
  EXPECT_EQ(read_snapshot(file, last), first);  // the same bytes: the same parse

  test::write_file(file, bytes_of("two"));
  const plist::Value* second = read_snapshot(file, last);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second->as_dict()->find("Title")->as_string(), "two");

  test::write_file(file, "not a property list");
  EXPECT_EQ(read_snapshot(file, last), nullptr);
  EXPECT_FALSE(last);
}

}  // namespace
}  // namespace wendle
