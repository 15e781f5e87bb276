// The Report reader: the shared reading rules, seen through request bodies.
#include "model/report_json.h"

#include <gtest/gtest.h>

#include <string>

#include "model/tree_json.h"
#include "platform/json/json_writer.h"

namespace wendle {
namespace {

// A report as one comparable text: id, browser and the tree in the writer's form.
std::string describe(const Report& r) {
  std::string out;
  append_json_string(out, r.id);
  out.push_back(' ');
  append_json_string(out, r.browser);
  out.push_back(' ');
  write_tree(r.tree, out);
  return out;
}

constexpr const char* kFail = nullptr;
constexpr const char* kEmptyAB = R"("a" "B" {"bar":[],"other":[]})";

struct Case {
  const char* name;
  std::string body;
  const char* expected;  // describe() of the report, or kFail
};

TEST(ReportReader, ReadsOrRefusesEachDocument) {
  const Case cases[] = {
      {"object form", R"({"id":"a","browser":"B","tree":{"bar":[],"other":[]}})", kEmptyAB},
      {"members in any order", R"({"tree":{"other":[],"bar":[]},"browser":"B","id":"a"})",
       kEmptyAB},
      {"three-element array", R"(["a","B",{"bar":[{"t":"x","u":"y"}]}])",
       R"("a" "B" {"bar":[{"t":"x","u":"y"}],"other":[]})"},
      {"tree in array form", R"(["a","B",[[],[{"t":"x"}]]])",
       R"("a" "B" {"bar":[],"other":[{"t":"x"}]})"},
      {"tree as empty array", R"(["a","B",[]])", kEmptyAB},
      {"four-element array", R"(["a","B",{},1])", kFail},
      {"two-element array", R"(["a","B"])", kFail},
      {"tree with three elements", R"(["a","B",[[],[],[]]])", kFail},
      {"unknown members any number of times",
       R"({"v":1,"id":"a","v":[1,{"z":null}],"browser":"B","v":"x","tree":{"x":1,"x":2}})",
       kEmptyAB},
      {"duplicate id", R"({"id":"a","id":"a","browser":"B","tree":{}})", kFail},
      {"duplicate bar", R"({"id":"a","browser":"B","tree":{"bar":[],"bar":[]}})", kFail},
      {"duplicate t", R"(["a","B",{"bar":[{"t":"x","t":"x"}]}])", kFail},
      {"escaped key counts as the key", R"({"\u0069d":"a","browser":"B","tree":{}})", kEmptyAB},
      {"escaped key duplicates the key", R"({"\u0069d":"a","id":"a","browser":"B","tree":{}})",
       kFail},
      {"missing id", R"({"browser":"B","tree":{}})", kFail},
      {"missing tree", R"({"id":"a","browser":"B"})", kFail},
      {"null id", R"({"id":null,"browser":"B","tree":{}})", kFail},
      {"null tree", R"(["a","B",null])", kFail},
      {"null bar", R"(["a","B",{"bar":null}])", kFail},
      {"id as number", R"([1,"B",{}])", kFail},
      {"bar as object", R"(["a","B",{"bar":{}}])", kFail},
      {"empty id reads", R"(["","",{}])", R"("" "" {"bar":[],"other":[]})"},
      // Nodes.
      {"node without t", R"(["a","B",{"bar":[{"u":"x"}]}])", kFail},
      {"capital T is skipped", R"(["a","B",{"bar":[{"T":"x"}]}])", kFail},
      {"capital T beside t", R"(["a","B",{"bar":[{"T":"x","t":"y"}]}])",
       R"("a" "B" {"bar":[{"t":"y"}],"other":[]})"},
      {"null title", R"(["a","B",{"bar":[{"t":null}]}])", kFail},
      {"u and c kept in order", R"(["a","B",{"bar":[{"c":[{"t":"k"}],"u":"","t":"x"}]}])",
       R"("a" "B" {"bar":[{"t":"x","u":"","c":[{"t":"k"}]}],"other":[]})"},
      {"null u and c are absent", R"(["a","B",{"bar":[{"t":"x","u":null,"c":null}]}])",
       R"("a" "B" {"bar":[{"t":"x"}],"other":[]})"},
      {"node in array form", R"(["a","B",{"bar":[["x",null,[["y","z"]]]]}])",
       R"("a" "B" {"bar":[{"t":"x","c":[{"t":"y","u":"z"}]}],"other":[]})"},
      {"node array of four", R"(["a","B",{"bar":[["x",null,[],1]]}])", kFail},
      {"empty node array", R"(["a","B",{"bar":[[]]}])", kFail},
      {"node as string", R"(["a","B",{"bar":["x"]}])", kFail},
      {"element missing after comma", R"(["a","B",{"bar":[{"t":"x"},]}])", kFail},
      {"member missing after comma", R"({"id":"a","browser":"B","tree":{},})", kFail},
      // Around the value.
      {"trailing line feed", "[\"a\",\"B\",{}]\n", kEmptyAB},
      {"whitespace of all four kinds", " \t\r\n[ \"a\" ,\n\"B\"\t,\r{ } ] \t\r\n", kEmptyAB},
      {"trailing other character", "[\"a\",\"B\",{}]x", kFail},
      {"second value", "[\"a\",\"B\",{}] []", kFail},
      {"form feed is no whitespace", "[\"a\",\"B\",{}]\f", kFail},
      {"byte-order mark", "\xEF\xBB\xBF[\"a\",\"B\",{}]", kFail},
      {"empty input", "", kFail},
      {"only whitespace", " \n", kFail},
      {"cut short", R"(["a","B",{"bar":[)", kFail},
      {"unterminated string", R"(["a)", kFail},
      // Strings.
      {"escapes decoded", R"(["\"\\\/\b\f\n\r\t","\u00e9\u20AC\ud83d\ude00",{}])",
       "\"\\\"\\\\/\\b\\f\\n\\r\\t\" \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" "
       "{\"bar\":[],\"other\":[]}"},
      {"escaped NUL", R"(["a\u0000b","B",{}])", R"("a\u0000b" "B" {"bar":[],"other":[]})"},
      {"raw NUL", std::string("[\"a\0b\",\"B\",{}]", 13), kFail},
      {"raw tab", "[\"a\tb\",\"B\",{}]", kFail},
      {"raw U+007F and UTF-8", "[\"\x7F\xC3\xA9\",\"B\",{}]",
       "\"\x7F\xC3\xA9\" \"B\" {\"bar\":[],\"other\":[]}"},
      {"invalid escape", R"(["\q","B",{}])", kFail},
      {"short unicode escape", R"(["\u12","B",{}])", kFail},
      {"lone high surrogate", R"(["\ud800","B",{}])", kFail},
      {"high surrogate then other escape", R"(["\ud800\u0041","B",{}])", kFail},
      {"lone low surrogate", R"(["\udc00","B",{}])", kFail},
      {"two high surrogates", R"(["\ud800\ud800","B",{}])", kFail},
      {"invalid UTF-8 byte", "[\"\xFF\",\"B\",{}]", kFail},
      {"overlong UTF-8", "[\"\xC0\xAF\",\"B\",{}]", kFail},
      {"UTF-8 surrogate", "[\"\xED\xA0\x80\",\"B\",{}]", kFail},
      {"UTF-8 above U+10FFFF", "[\"\xF4\x90\x80\x80\",\"B\",{}]", kFail},
      {"truncated UTF-8", "[\"\xE2\x82\",\"B\",{}]", kFail},
      {"invalid UTF-8 in a key", "{\"\xFF\":1,\"id\":\"a\",\"browser\":\"B\",\"tree\":{}}", kFail},
      // Skipped members are validated but not read.
      {"skipped 1e400 and friends",
       R"({"x":[1e400,-0.5e-3,0,-0,1E+2,true,false,null,"\u00e9"],"id":"a","browser":"B","tree":{}})",
       kEmptyAB},
      {"skipped [1 2]", R"({"x":[1 2],"id":"a","browser":"B","tree":{}})", kFail},
      {"skipped invalid escape", R"({"x":"\q","id":"a","browser":"B","tree":{}})", kFail},
      {"skipped leading zero", R"({"x":01,"id":"a","browser":"B","tree":{}})", kFail},
      {"skipped bare minus", R"({"x":-,"id":"a","browser":"B","tree":{}})", kFail},
      {"skipped fraction without digits", R"({"x":1.,"id":"a","browser":"B","tree":{}})", kFail},
      {"skipped lone surrogate", R"({"x":"\udc00","id":"a","browser":"B","tree":{}})", kFail},
      {"skipped trailing comma", R"({"x":[1,],"id":"a","browser":"B","tree":{}})", kFail},
      {"skipped object without colon", R"({"x":{"k" 1},"id":"a","browser":"B","tree":{}})", kFail},
      {"skipped literal misspelt", R"({"x":nul,"id":"a","browser":"B","tree":{}})", kFail},
      {"skipped unclosed", R"({"x":[{"k":[1,2]})", kFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Report> r = read_report(c.body);
    if (c.expected == kFail) {
      EXPECT_FALSE(r.ok()) << describe(r.value());
      if (!r.ok()) {
        EXPECT_FALSE(r.error().empty());
      }
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(describe(r.value()), c.expected);
    }
  }
}

TEST(ReportReader, FailureNamesTheExpectedRecord) {
  const struct {
    const char* body;
    const char* record;
  } cases[] = {
      {"1", "struct Report"},
      {R"(["a","B",1])", "struct Tree"},
      {R"(["a","B",{"bar":[1]}])", "struct Node"},
      {R"(["a","B",{"bar":[{}]}])", "struct Node"},
  };
  for (const auto& c : cases) {
    const Result<Report> r = read_report(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_NE(r.error().find(c.record), std::string::npos) << r.error();
  }
}

// A report whose deepest open array or object is at `depth` (counting the report itself),
// built from folders; `skipped` adds an unknown member at the deepest node.
std::string nested_report(int depth, const std::string& skipped = "") {
  // Report (1), tree (2), bar (3), node objects at 4, 6, ...; an innermost "c":[] adds one.
  const bool odd = depth % 2 == 1;
  const int nodes = odd ? (depth - 3) / 2 : (depth - 2) / 2;
  std::string open, close;
  for (int i = 0; i < nodes; ++i) {
    const bool innermost = i == nodes - 1;
    open += R"({"t":"f")";
    if (innermost) {
      open += odd ? R"(,"c":[])" : "";
      open += skipped;
      close = "}" + close;
    } else {
      open += R"(,"c":[)";
      close = "]}" + close;
    }
  }
  return R"({"id":"a","browser":"B","tree":{"bar":[)" + open + close + "]}}";
}

int folder_levels(const NodeList& list) {
  int levels = 0;
  const NodeList* l = &list;
  while (!l->empty() && l->front().c) {
    ++levels;
    l = &*l->front().c;
  }
  return levels;
}

TEST(ReportReader, AllowsAtMost127OpenLevels) {
  const Result<Report> at127 = read_report(nested_report(127));
  ASSERT_TRUE(at127.ok()) << at127.error();
  EXPECT_EQ(folder_levels(at127->tree.bar), 62);
  EXPECT_TRUE(read_report(nested_report(126)).ok());

  const Result<Report> at128 = read_report(nested_report(128));
  ASSERT_FALSE(at128.ok());
  EXPECT_NE(at128.error().find("deep"), std::string::npos) << at128.error();
}

TEST(ReportReader, SkippedMemberMayNestDeeperThanTheLimit) {
  const std::string deep = std::string(100000, '[') + "{\"k\":1e400}" + std::string(100000, ']');
  const Result<Report> r = read_report(nested_report(127, ",\"x\":" + deep));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(folder_levels(r->tree.bar), 62);
  // Still validated: one bracket short fails.
  EXPECT_FALSE(read_report(nested_report(127, ",\"x\":" + deep.substr(1))).ok());
}

}  // namespace
}  // namespace wendle
