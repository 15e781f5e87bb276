// The JSON writer's exact bytes and the value form's key order.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/json_reader.h"
#include "platform/json/json_value.h"
#include "platform/json/json_writer.h"

namespace wendle {
namespace {

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControls) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  std::string out;
  append_json_string(out, all_controls);
  EXPECT_EQ(
      out,
      R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f")");

  out = "x";  // appends
  append_json_string(out, "a\"b\\c/d\x7F\xC3\xA9\xF0\x9F\x98\x80 \tend");
  EXPECT_EQ(out, "x\"a\\\"b\\\\c/d\x7F\xC3\xA9\xF0\x9F\x98\x80 \\tend\"");
}

TEST(JsonWriter, WritesNumbersInPlainDecimal) {
  std::string out;
  append_json_u64(out, 0);
  out.push_back(',');
  append_json_u64(out, 18446744073709551615ull);
  EXPECT_EQ(out, "0,18446744073709551615");
}

TEST(JsonValue, ObjectKeysComeOutInAscendingByteOrder) {
  JsonValue v = JsonValue::make_object();
  v.set("u", "x").set("t", "y").set("c", JsonValue::make_array());
  v.set("\xC3\xA9", true).set("Z", nullptr).set("", 1).set("t", "replaced");
  EXPECT_EQ(to_json_text(v),
            "{\"\":1,\"Z\":null,\"c\":[],\"t\":\"replaced\",\"u\":\"x\",\"\xC3\xA9\":true}");
}

TEST(JsonValue, SlotTurnsNullIntoAnObjectAndCreatesTheKey) {
  JsonValue v;
  v.slot("wake") = 5u;
  v.slot("rev") = JsonValue(std::uint64_t{7});
  v.slot("wake") = 6;
  EXPECT_EQ(to_json_text(v), R"({"rev":7,"wake":6})");
  ASSERT_NE(v.find("rev"), nullptr);
  EXPECT_EQ(v.find("rev")->as_u64(), 7u);
  EXPECT_EQ(v.find("nope"), nullptr);
}

TEST(JsonValue, CompactTextOfEveryKind) {
  JsonValue arr = JsonValue::make_array();
  arr.push(nullptr);
  arr.push(false);
  arr.push(true);
  arr.push(std::uint64_t{18446744073709551615ull});
  arr.push("tab\there");
  arr.push(JsonValue::make_object());
  arr.push(JsonValue::make_array()).push(JsonValue::make_array());
  std::string out = "prefix:";
  to_json_text(arr, out);
  EXPECT_EQ(out, R"(prefix:[null,false,true,18446744073709551615,"tab\there",{},[[]]])");
}

// The reader's primitives where the record readers do not reach them.
TEST(JsonReader, SkipValueDoesNotCountDepthAndReadsAnyNumber) {
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  const std::string doc = "[" + deep + ",{\"a\":[-0.0e+0,1E9,123456789012345678901234567890]}]";
  JsonReader r(doc, JsonReader::Options{1, true});
  bool first = true;
  ASSERT_TRUE(r.begin_array());
  int skipped = 0;
  while (r.next_element(first)) {
    ASSERT_TRUE(r.skip_value()) << r.error();
    ++skipped;
  }
  EXPECT_FALSE(r.failed()) << r.error();
  EXPECT_EQ(skipped, 2);
  EXPECT_TRUE(r.finish());
  EXPECT_FALSE(r.begin_array());  // past the end
}

TEST(JsonReader, RawBytesPassWhenUtf8IsNotValidated) {
  std::string s;
  JsonReader lax("\"\xFF\xC0\"", JsonReader::Options{127, false});
  ASSERT_TRUE(lax.read_string(s)) << lax.error();
  EXPECT_EQ(s, "\xFF\xC0");
  JsonReader strict("\"\xFF\xC0\"");
  EXPECT_FALSE(strict.read_string(s));
}

}  // namespace
}  // namespace wendle
