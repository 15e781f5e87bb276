// The property-list codec against python3's plistlib, and against hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/plist/plist.h"
#include "support/plist_oracle.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using namespace plist;
using test::describe;
using test::plistlib_describe;

constexpr auto dict = test::plist_dict;

// One of every kind and every width the binary form distinguishes.
Value every_kind() {
  Array ints;
  for (std::uint64_t v :
       {0ULL, 255ULL, 256ULL, 65535ULL, 65536ULL, 4294967295ULL, 4294967296ULL,
        9223372036854775807ULL, 9223372036854775808ULL, 18446744073709551615ULL}) {
    ints.push_back(Value(Integer::from_unsigned(v)));
  }
  for (std::int64_t v :
       {std::int64_t{-1}, std::int64_t{-256}, std::numeric_limits<std::int64_t>::min()})
    ints.push_back(Value(Integer::from_signed(v)));
  ints.push_back(Value(Integer{-1, 5}));             // -2^64 + 5: needs 16 bytes
  ints.push_back(Value(Integer{1LL << 40, 12345}));  // far past 64 bits
  Array reals;
  for (double d : {0.5, -0.0, 1e300, -2.25, std::numeric_limits<double>::infinity(), 5e-324})
    reals.push_back(Value(Real{d}));
  Array strings;
  for (const char* s :
       {"", "plain", "exactly fifteen", "sixteen chars!!!", "caf\xc3\xa9", "\xf0\x9f\x98\x80 emoji",
        "\xe4\xb8\xad\xe6\x96\x87 longer than fifteen units"}) {
    strings.push_back(Value(std::string(s)));
  }
  strings.push_back(Value(std::string("nul\0inside", 10)));
  Array many;  // more than 255 objects: two-byte references
  for (int i = 0; i < 300; ++i) many.push_back(Value("item " + std::to_string(i)));
  Dict big;  // past the size where dictionaries index their keys
  for (int i = 40; i > 0; --i)
    big.insert("k" + std::to_string(i),
               Value(Integer::from_unsigned(static_cast<std::uint64_t>(i))));
  return dict({
      {"z first", Value(true)},
      {"a second", Value(false)},
      {"ints", Value(ints)},
      {"reals", Value(reals)},
      {"dates", Value(Array{Value(Date{0}), Value(Date{-978307200}), Value(Date{788918400})})},
      {"data", Value(Array{Value(Data{""}), Value(Data{std::string(300, '\xfe')})})},
      {"strings", Value(strings)},
      {"uids", Value(Array{Value(Uid{0}), Value(Uid{255}), Value(Uid{1ULL << 40})})},
      {"\xc3\xa9t\xc3\xa9 key", Value(Array{})},
      {"empty dict", Value(Dict{})},
      {"shared", Value(Array{Value("same"), Value("same"), dict({{"same", Value("same")}})})},
      {"many", Value(many)},
      {"big", Value(big)},
      {"nested",
       Value(Array{Value(Array{Value(Array{dict({{"deep", Value(Integer::from_signed(-7))}})})})})},
  });
}

TEST(PlistCodec, WhatWeWritePlistlibReadsTheSameAndSoDoWe) {
  test::TempDir dir;
  Value doc = every_kind();
  auto bytes = write_binary_plist(doc);
  ASSERT_TRUE(bytes) << bytes.error();
  test::write_file(dir / "a.plist", *bytes);
  EXPECT_EQ(plistlib_describe(dir / "a.plist"), describe(doc));
  auto back = read_plist(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(*back == doc);
}

TEST(PlistCodec, WhatPlistlibWritesWeReadTheSame) {
  test::TempDir dir;
  const char* script = R"PY(
import datetime, plistlib, sys
doc = {
  'z': True, 'a': False, 'ints': [0, 255, 256, 65536, 2**32, 2**63 - 1, 2**63, 2**64 - 1, -1, -2**63],
  'reals': [0.5, -0.0, 1e300, float('inf'), 5e-324],
  'dates': [datetime.datetime(2001, 1, 1), datetime.datetime(1970, 1, 1), datetime.datetime(2026, 12, 15, 20, 1, 2)],
  'data': [b'', bytes(range(256)) * 3],
  'strings': ['', 'plain', 'caf\u00e9', '\U0001F600', '<&>"\'', ' \t ', 'line\nbreak', 'x' * 70000],
  '\u00e9t\u00e9': {}, 'list': [[], [[{'deep': -7}]]],
  'many': ['item %d' % i for i in range(70000)],
}
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
if fmt == plistlib.FMT_BINARY: doc['uids'] = [plistlib.UID(0), plistlib.UID(2**40)]
with open(sys.argv[1], 'wb') as f: plistlib.dump(doc, f, fmt=fmt, sort_keys=False)
)PY";
  for (const char* form : {"binary", "xml"}) {
    SCOPED_TRACE(form);
    auto path = dir / (std::string(form) + ".plist");
    auto made = run_process("python3", {"-c", script, path.string(), form});
    ASSERT_TRUE(made && made->succeeded()) << (made ? made->err : made.error());
    auto doc = read_plist(test::read_file(path));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(describe(*doc), plistlib_describe(path));
  }
}

// A binary property list from raw object bytes, with the given trailer fields.
struct Raw {
  std::vector<std::string> objects;
  unsigned ref_size = 1;
  unsigned offset_size = 1;
  std::uint64_t top = 0;
  std::optional<std::uint64_t> count;  // default: objects.size()
  std::optional<std::uint64_t> table;  // default: where the table is written
  std::vector<std::uint64_t> offsets;  // default: where the objects are written

  std::string bytes() const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> at;
    for (const auto& o : objects) {
      at.push_back(out.size());
      out += o;
    }
    if (!offsets.empty()) at = offsets;
    std::uint64_t where = out.size();
    auto be = [&](std::uint64_t v, unsigned n) {
      for (unsigned k = n; k-- > 0;) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    for (auto a : at) be(a, offset_size);
    out.append(6, '\0');
    out.push_back(static_cast<char>(offset_size));
    out.push_back(static_cast<char>(ref_size));
    be(count.value_or(objects.size()), 8);
    be(top, 8);
    be(table.value_or(where), 8);
    return out;
  }
};

Raw raw(std::vector<std::string> objects) {
  Raw r;
  r.objects = std::move(objects);
  return r;
}

std::string s(std::initializer_list<int> b) {
  std::string out;
  for (int c : b) out.push_back(static_cast<char>(c));
  return out;
}

// An array of n references to object `to`, with one-byte references.
std::string array_of(std::size_t n, int to) {
  std::string o = n < 15 ? s({0xA0 | static_cast<int>(n)})
                         : s({0xAF, 0x11, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)});
  return o + std::string(n, static_cast<char>(to));
}

TEST(PlistCodec, HostileBinaryFilesFailWithAMessage) {
  std::vector<std::string> explode;  // 15^8 values from 9 objects
  for (int i = 0; i < 8; ++i) explode.push_back(array_of(15, i + 1));
  explode.push_back(s({0x08}));
  std::vector<std::string> shared_text = {array_of(3000, 1),
                                          s({0x5F, 0x11, 0x03, 0xE8}) + std::string(1000, 'x')};
  Raw deep_raw;  // each array holds the next one
  for (int i = 1; i <= 600; ++i) deep_raw.objects.push_back(s({0xA1, i >> 8, i & 0xFF}));
  deep_raw.objects.push_back(s({0x08}));
  deep_raw.ref_size = 2;
  deep_raw.offset_size = 2;

  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;  // part of the message
  } cases[] = {
      {"too short", "bplist00", "too short"},
      {"wrong version", raw({s({0x08})}).bytes().replace(6, 2, "01"), "header"},
      {"offset size 3",
       [] {
         Raw r = raw({s({0x08})});
         r.offset_size = 3;
         return r.bytes();
       }(),
       "offset size"},
      {"reference size 0",
       [] {
         Raw r = raw({s({0x08})});
         r.ref_size = 0;
         return r.bytes();
       }(),
       "reference size"},
      {"no objects",
       [] {
         Raw r = raw({s({0x08})});
         r.count = 0;
         return r.bytes();
       }(),
       "no objects"},
      {"top past the objects",
       [] {
         Raw r = raw({s({0x08})});
         r.top = 1;
         return r.bytes();
       }(),
       "top object"},
      {"huge object count",
       [] {
         Raw r = raw({s({0x08})});
         r.count = 1ULL << 60;
         return r.bytes();
       }(),
       "do not fit"},
      {"table past the trailer",
       [] {
         Raw r = raw({s({0x08})});
         r.table = 1ULL << 62;
         return r.bytes();
       }(),
       "offset table"},
      {"offset inside the header",
       [] {
         Raw r = raw({s({0x08})});
         r.offsets = {3};
         return r.bytes();
       }(),
       "outside"},
      {"offset past the objects",
       [] {
         Raw r = raw({s({0x08})});
         r.offsets = {200};
         return r.bytes();
       }(),
       "outside"},
      {"reference past the objects", raw({s({0xA1, 0x07})}).bytes(), "reference 7"},
      {"array refers to itself", raw({s({0xA1, 0x00})}).bytes(), "cycle"},
      {"cycle through a dictionary",
       raw({s({0xA1, 0x01}), s({0xD1, 0x02, 0x00}), s({0x51, 'k'})}).bytes(), "cycle"},
      {"huge array count", raw({s({0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})}).bytes(), "runs past"},
      {"huge string count", raw({s({0x6F, 0x13, 0x7F, 0, 0, 0, 0, 0, 0, 0})}).bytes(), "runs past"},
      {"truncated integer", raw({s({0x13, 0x01})}).bytes(), "runs past"},
      {"integer of 32 bytes", raw({s({0x15, 0x01})}).bytes(), "integer"},
      {"bad length marker", raw({s({0x5F, 0x21, 0x01})}).bytes(), "length marker"},
      {"null marker", raw({s({0x00})}).bytes(), "marker 0x00"},
      {"set marker", raw({s({0xC0})}).bytes(), "marker 0xC0"},
      {"four-byte date", raw({s({0x32, 0, 0, 0, 0})}).bytes(), "marker 0x32"},
      {"uid of 9 bytes", raw({s({0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0})}).bytes(), "uid"},
      {"key that is not a string", raw({s({0xD1, 0x01, 0x01}), s({0x10, 0x05})}).bytes(),
       "not a string"},
      {"high byte in an ASCII string", raw({s({0x52, 'a', 0x80})}).bytes(), "ASCII"},
      {"tiny file, shared containers", raw(explode).bytes(), "shared references"},
      {"one long string shared 3000 times",
       [&] {
         Raw r = raw(shared_text);
         r.offset_size = 2;
         return r.bytes();
       }(),
       "shared references"},
      {"600 levels of arrays", deep_raw.bytes(), "nesting deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_plist(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.expect), std::string::npos) << r.error();
  }
}

TEST(PlistCodec, EveryTruncationAndByteFlipOfASmallFileIsHandled) {
  Value doc = dict({{"Children", Value(Array{dict({{"Title", Value("Bar \xc3\xa9")},
                                                   {"n", Value(Integer::from_signed(-3))}})})},
                    {"Data", Value(Data{"\x01\x02"})}});
  std::string good = *write_binary_plist(doc);
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(read_plist(good.substr(0, n))) << "prefix of " << n << " bytes";
  }
  // Flipped bytes may give another valid document; they must only never crash.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
      auto r = read_plist(bad);
      if (!r) {
        EXPECT_FALSE(r.error().empty());
      }
    }
  }
}

TEST(PlistCodec, NestingLimitIsTheSameForReadersAndWriter) {
  auto nest = [](std::size_t levels) {
    Value v = Value(Array{});
    for (std::size_t i = 1; i < levels; ++i) v = Value(Array{std::move(v)});
    return v;
  };
  auto ok = write_binary_plist(nest(kMaxDepth));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(read_plist(*ok));
  auto too_deep = write_binary_plist(nest(kMaxDepth + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().find("nesting"), std::string::npos);

  std::string xml = "<plist>";
  for (std::size_t i = 0; i < kMaxDepth + 1; ++i) xml += "<array>";
  for (std::size_t i = 0; i < kMaxDepth + 1; ++i) xml += "</array>";
  xml += "</plist>";
  auto r = read_plist(xml);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nesting"), std::string::npos);
}

TEST(PlistCodec, XmlReadingAndItsFailures) {
  auto good = read_plist(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
      "1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>\n"
      "<key>b</key><integer>-170141183460469231731687303715884105728</integer>\n"
      "<key>a</key><string>  </string><key>h</key><integer>0x1F</integer>"
      "<key>d</key><date>2001-01-02T00:00:01Z</date><key>y</key><date>1970Z</date>"
      "<key>r</key><real>-1.5e3</real><key>x</key><data>AAEC\n/w==</data>"
      "<key>b</key><true/><key>e</key><array/></dict></plist>");
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(*good ==
              dict({{"b", Value(true)},  // a repeated key keeps its place, takes the last value
                    {"a", Value("  ")},
                    {"h", Value(Integer::from_unsigned(31))},
                    {"d", Value(Date{86401})},
                    {"y", Value(Date{-978307200})},
                    {"r", Value(Real{-1500})},
                    {"x", Value(Data{std::string("\x00\x01\x02\xff", 4)})},
                    {"e", Value(Array{})}}));
  EXPECT_TRUE(
      *read_plist("<plist><integer>170141183460469231731687303715884105727</integer></plist>") ==
      Value(Integer{std::numeric_limits<std::int64_t>::max(), ~0ULL}));
  EXPECT_TRUE(
      *read_plist("<plist><integer>-170141183460469231731687303715884105728</integer></plist>") ==
      Value(Integer{std::numeric_limits<std::int64_t>::min(), 0}));

  struct Case {
    const char* xml;
    const char* expect;
  } cases[] = {
      {"", "document element"},
      {"<plist><dict><key>a</key></dict></plist>", "without a value"},
      {"<plist><dict><string>a</string></dict></plist>", "where a <key>"},
      {"<plist><integer>12a</integer></plist>", "bad integer"},
      {"<plist><integer>170141183460469231731687303715884105728</integer></plist>", "bad integer"},
      {"<plist><real>1.5x</real></plist>", "bad real"},
      {"<plist><date>2001-13-01T00:00:00Z</date></plist>", "bad date"},
      {"<plist><data>A$==</data></plist>", "bad base64"},
      {"<plist><set/></plist>", "unknown element <set>"},
      {"<plist></plist>", "empty"},
      {"<plist><array><string>x</array></plist>", "plist xml:"},
      // Text the binary form cannot hold as it is; read, it would leave the shared tree
      // with titles that no JSON reader of ours accepts again.
      {"<plist><string>caf\xe9</string></plist>", "not UTF-8"},
      {"<plist><string>&#xD800;</string></plist>", "not UTF-8"},
      {"<plist><dict><key>\xc3</key><true/></dict></plist>", "not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    auto r = read_plist(c.xml);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.expect), std::string::npos) << r.error();
  }
}

TEST(PlistValue, DictionaryKeepsOrderAndRemoveMovesTheLastKey) {
  for (int size : {5, 40}) {  // linear search and hashed index
    SCOPED_TRACE(size);
    Dict d;
    for (int i = 0; i < size; ++i)
      d.insert("k" + std::to_string(i), Value(Integer::from_signed(i)));
    d.insert("k1", Value("replaced"));
    EXPECT_EQ(d.at(1).key, "k1");
    EXPECT_TRUE(*d.find("k1") == Value("replaced"));
    EXPECT_EQ(d.size(), static_cast<std::size_t>(size));

    EXPECT_TRUE(d.remove("k1"));
    EXPECT_FALSE(d.remove("k1"));
    EXPECT_EQ(d.at(1).key, "k" + std::to_string(size - 1));
    EXPECT_EQ(d.find("k1"), nullptr);
    ASSERT_NE(d.find("k" + std::to_string(size - 1)), nullptr);
    EXPECT_TRUE(*d.find("k" + std::to_string(size - 1)) == Value(Integer::from_signed(size - 1)));
    d.insert("new", Value(true));
    EXPECT_EQ(d.at(d.size() - 1).key, "new");

    Dict copy = d;  // deep: changing the copy leaves the original alone
    copy.insert("k0", Value("changed"));
    copy.remove("k2");
    EXPECT_TRUE(*d.find("k0") == Value(Integer::from_signed(0)));
    ASSERT_NE(d.find("k2"), nullptr);
    EXPECT_NE(copy.find("new"), nullptr);
  }
}

}  // namespace
}  // namespace wendle
