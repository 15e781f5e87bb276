// Differential test of the Report and State readers against nlohmann-json. nlohmann only
// parses; the record rules are applied to its events by the code below, written apart
// from the readers. Inputs are varied encodings of random records, then byte mutations
// of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/report_json.h"
#include "model/state_json.h"

namespace wendle {
namespace {

// ---- The oracle's document: kept with every member, duplicates included. ----

struct Doc {
  enum Kind { null, boolean, unsigned_int, signed_int, real, string, array, object } kind = null;
  bool b = false;
  std::uint64_t u = 0;
  std::string s;
  std::vector<Doc> items;
  std::vector<std::pair<std::string, Doc>> members;
};

Doc of(Doc::Kind kind) {
  Doc d;
  d.kind = kind;
  return d;
}

class DocBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Doc root;
  bool overflow = false;  // nlohmann cannot even skip 1e400: such inputs are not judged

  bool null() override { return add(Doc{}); }
  bool boolean(bool v) override {
    Doc d = of(Doc::boolean);
    d.b = v;
    return add(std::move(d));
  }
  bool number_integer(number_integer_t) override { return add(of(Doc::signed_int)); }
  bool number_unsigned(number_unsigned_t v) override {
    Doc d = of(Doc::unsigned_int);
    d.u = v;
    return add(std::move(d));
  }
  bool number_float(number_float_t, const string_t&) override { return add(of(Doc::real)); }
  bool string(string_t& v) override {
    Doc d = of(Doc::string);
    d.s = v;
    return add(std::move(d));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(of(Doc::object)); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(of(Doc::array)); }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    overflow = std::string(e.what()).find("number overflow") != std::string::npos;
    return false;
  }

 private:
  Doc* place(Doc d) {
    if (open_.empty()) {
      root = std::move(d);
      return &root;
    }
    Doc& top = *open_.back();
    if (top.kind == Doc::array) {
      top.items.push_back(std::move(d));
      return &top.items.back();
    }
    top.members.emplace_back(key_, std::move(d));
    return &top.members.back().second;
  }
  bool add(Doc d) {
    place(std::move(d));
    return true;
  }
  bool open(Doc d) {
    open_.push_back(place(std::move(d)));
    return true;
  }
  std::vector<Doc*> open_;
  std::string key_;
};

// ---- The record rules over a Doc. Any breach throws Refused. ----

struct Refused {};

class Rules {
 public:
  explicit Rules(int max_open) : max_open_(max_open) {}

  // The values of a record's fields by name (nullptr: missing), from either form.
  template <std::size_t N>
  std::array<const Doc*, N> fields(const Doc& d, int level,
                                   const std::array<const char*, N>& names) const {
    if (level > max_open_) throw Refused{};
    std::array<const Doc*, N> out{};
    if (d.kind == Doc::array) {
      if (d.items.size() > N) throw Refused{};
      for (std::size_t i = 0; i < d.items.size(); ++i) out[i] = &d.items[i];
    } else if (d.kind == Doc::object) {
      for (const auto& [key, value] : d.members) {
        for (std::size_t i = 0; i < N; ++i) {
          if (key != names[i]) continue;
          if (out[i]) throw Refused{};
          out[i] = &value;
        }
      }
    } else {
      throw Refused{};
    }
    return out;
  }

  static bool is_null(const Doc* d) { return d && d->kind == Doc::null; }
  static const Doc& need(const Doc* d) {
    if (!d) throw Refused{};
    return *d;
  }
  static std::string text(const Doc* d) {
    if (need(d).kind != Doc::string) throw Refused{};
    return d->s;
  }
  static std::uint64_t number(const Doc* d) {
    if (need(d).kind != Doc::unsigned_int) throw Refused{};
    return d->u;
  }
  static bool flag(const Doc* d) {
    if (need(d).kind != Doc::boolean) throw Refused{};
    return d->b;
  }

  NodeList nodes(const Doc& d, int level) const {
    if (level > max_open_ || d.kind != Doc::array) throw Refused{};
    NodeList out;
    for (const Doc& e : d.items) {
      const auto f = fields<3>(e, level + 1, {"t", "u", "c"});
      Node n;
      n.t = text(f[0]);
      if (f[1] && !is_null(f[1])) n.u = text(f[1]);
      if (f[2] && !is_null(f[2])) n.c = nodes(*f[2], level + 2);
      out.push_back(std::move(n));
    }
    return out;
  }

  Tree tree(const Doc& d, int level) const {
    const auto f = fields<2>(d, level, {"bar", "other"});
    Tree t;
    if (f[0]) t.bar = nodes(*f[0], level + 1);
    if (f[1]) t.other = nodes(*f[1], level + 1);
    return t;
  }

  Report report(const Doc& d) const {
    const auto f = fields<3>(d, 1, {"id", "browser", "tree"});
    return Report{text(f[0]), text(f[1]), tree(need(f[2]), 2)};
  }

  State state(const Doc& d) const {
    const auto f = fields<4>(d, 1, {"g", "clients", "rev", "paused"});
    State s;
    if (f[0] && !is_null(f[0])) s.g = tree(*f[0], 2);
    if (f[1]) {
      if (f[1]->kind != Doc::array) throw Refused{};
      for (const Doc& e : f[1]->items) s.clients.push_back(client(e, 3));
    }
    if (f[2]) s.rev = number(f[2]);
    if (f[3]) s.paused = flag(f[3]);
    return s;
  }

  Client client(const Doc& d, int level) const {
    const auto f = fields<11>(d, level,
                              {"id", "browser", "label", "enabled", "first_seen", "last_seen",
                               "last_sync", "count", "base", "pending", "force"});
    Client c;
    c.id = text(f[0]);
    c.browser = text(f[1]);
    c.label = text(f[2]);
    c.enabled = flag(f[3]);
    c.first_seen = number(f[4]);
    c.last_seen = number(f[5]);
    if (f[6] && !is_null(f[6])) c.last_sync = number(f[6]);
    if (f[7]) c.count = number(f[7]);
    if (f[8] && !is_null(f[8])) c.base = tree(*f[8], level + 1);
    if (f[9] && !is_null(f[9])) {
      const auto p = fields<4>(*f[9], level + 1, {"gone", "total", "at", "cur"});
      c.pending = Pending{number(p[0]), number(p[1]), number(p[2]), tree(need(p[3]), level + 2)};
    }
    if (f[10]) c.force = flag(f[10]);
    return c;
  }

 private:
  int max_open_;
};

enum class Verdict { refused, unjudged };

// The oracle's reading of `bytes`: the record, or why there is none.
template <typename T, typename Read>
std::variant<T, Verdict> oracle(const std::string& bytes, Read read) {
  // nlohmann drops a leading byte-order mark; the rules do not allow one.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return Verdict::refused;
  DocBuilder sax;
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &sax)) {
    return sax.overflow ? Verdict::unjudged : Verdict::refused;
  }
  try {
    return read(sax.root);
  } catch (const Refused&) {
    return Verdict::refused;
  }
}

// ---- Inputs: random records in varied but valid encodings. ----

class Encoder {
 public:
  explicit Encoder(unsigned seed) : rng_(seed) {}

  // Now and then repeat a member of a record, which makes the input invalid.
  bool duplicates = false;

  bool coin(int in = 2) { return rng_() % static_cast<unsigned>(in) == 0; }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::mt19937& rng() { return rng_; }

  std::string ws() {
    static const char* kWs[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    return kWs[pick(7)];
  }

  // A random text and one of its encodings as a JSON string.
  std::pair<std::string, std::string> text() {
    struct Piece {
      std::string value;
      std::vector<std::string> forms;
    };
    static const std::vector<Piece> kPieces = {
        {"a", {"a", "\\u0061"}},
        {"t", {"t", "\\u0074"}},
        {"\"", {"\\\"", "\\u0022"}},
        {"\\", {"\\\\", "\\u005C"}},
        {"/", {"/", "\\/"}},
        {"\t", {"\\t", "\\u0009"}},
        {"\n", {"\\n"}},
        {std::string(1, '\0'), {"\\u0000"}},
        {"\x7f", {"\x7f", "\\u007f"}},
        {"\xC3\xA9", {"\xC3\xA9", "\\u00e9", "\\u00E9"}},
        {"\xE2\x82\xAC", {"\xE2\x82\xAC", "\\u20ac"}},
        {"\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"}},
        {"1", {"1"}},
        {" ", {" "}},
    };
    std::string value, form = "\"";
    const int n = pick(5);
    for (int i = 0; i < n; ++i) {
      const Piece& p = kPieces[static_cast<std::size_t>(pick(static_cast<int>(kPieces.size())))];
      value += p.value;
      form += p.forms[static_cast<std::size_t>(pick(static_cast<int>(p.forms.size())))];
    }
    return {value, form + "\""};
  }

  std::string key(const std::string& name) {
    if (name.size() == 1 && coin(6)) {
      static const char* kHex = "0123456789abcdef";
      const unsigned char c = static_cast<unsigned char>(name[0]);
      return std::string("\"\\u00") + kHex[c >> 4] + kHex[c & 15] + "\"";
    }
    return "\"" + name + "\"";
  }

  std::string number(std::uint64_t& out) {
    switch (pick(4)) {
      case 0:
        out = 0;
        break;
      case 1:
        out = 18446744073709551615ull;
        break;
      case 2:
        out = rng_() % 100;
        break;
      default:
        out = (std::uint64_t{rng_()} << 32) | rng_();
        break;
    }
    return std::to_string(out);
  }

  // A well-formed value for an unknown member.
  std::string junk(int depth = 0) {
    switch (pick(depth > 2 ? 6 : 8)) {
      case 0:
        return "null";
      case 1:
        return "true";
      case 2:
        return "-12.5e+3";
      case 3:
        return coin(40) ? "1e400" : "1e40";
      case 4:
        return text().second;
      case 5:
        return "0";
      case 6:
        return "[" + junk(depth + 1) + "," + ws() + junk(depth + 1) + "]";
      default:
        return "{\"k\":" + junk(depth + 1) + ",\"t\":" + junk(depth + 1) + "}";
    }
  }

  struct Field {
    std::string name;
    std::optional<std::string> value;  // nullopt: absent
    bool null_ok;                      // absent may be written as null
    bool omit_ok;                      // may be left out (absent, or equal to its default)
  };

  // One record in object or array form.
  std::string record(std::vector<Field> fields) {
    if (coin(3)) {
      std::size_t last = 0;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].value || !fields[i].omit_ok) last = i + 1;
      }
      if (coin()) last = fields.size();
      std::string out = "[" + ws();
      for (std::size_t i = 0; i < last; ++i) {
        if (i) out += "," + ws();
        out += fields[i].value ? *fields[i].value : "null";
      }
      return out + ws() + "]";
    }
    std::vector<std::string> members;
    for (const Field& f : fields) {
      if (f.value && (!f.omit_ok || !coin(4))) {
        members.push_back(key(f.name) + ws() + ":" + ws() + *f.value);
      } else if (!f.value && f.null_ok && coin()) {
        members.push_back(key(f.name) + ":null");
      }
    }
    if (duplicates && !members.empty() && coin(8))
      members.push_back(members[static_cast<std::size_t>(pick(static_cast<int>(members.size())))]);
    const int unknown = coin() ? pick(3) : 0;
    for (int i = 0; i < unknown; ++i) {
      static const char* kNames[] = {"\"T\"", "\"x\"", "\"\"", "\"id \"", "\"bar2\""};
      members.push_back(std::string(kNames[pick(5)]) + ":" + junk());
    }
    std::shuffle(members.begin(), members.end(), rng_);
    std::string out = "{" + ws();
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," + ws() : "") + members[i];
    return out + ws() + "}";
  }

  std::string nodes(int depth) {
    std::string out = "[";
    const int n = pick(4);
    for (int i = 0; i < n; ++i) {
      std::vector<Field> f;
      f.push_back({"t", text().second, false, false});
      f.push_back({"u", coin() ? std::optional(text().second) : std::nullopt, true, true});
      f.push_back(
          {"c", depth > 0 && coin() ? std::optional(nodes(depth - 1)) : std::nullopt, true, true});
      out += (i ? "," : "") + ws() + record(std::move(f));
    }
    return out + "]";
  }

  std::string tree(int depth) {
    return record({{"bar", nodes(depth), false, true}, {"other", nodes(depth), false, true}});
  }

  std::string report() {
    return ws() +
           record({{"id", text().second, false, false},
                   {"browser", text().second, false, false},
                   {"tree", tree(3), false, false}}) +
           ws();
  }

  std::string client() {
    std::uint64_t n;
    auto num = [&] { return number(n); };
    auto boolean = [&] { return std::string(coin() ? "true" : "false"); };
    std::vector<Field> f = {
        {"id", text().second, false, false},
        {"browser", text().second, false, false},
        {"label", text().second, false, false},
        {"enabled", boolean(), false, false},
        {"first_seen", num(), false, false},
        {"last_seen", num(), false, false},
        {"last_sync", coin() ? std::optional(num()) : std::nullopt, true, true},
        {"count", num(), false, n == 0},
        {"base", coin() ? std::optional(tree(2)) : std::nullopt, true, true},
        {"pending", std::nullopt, true, true},
        {"force", boolean(), false, false},
    };
    if (coin()) {
      f[9].value = record({{"gone", num(), false, false},
                           {"total", num(), false, false},
                           {"at", num(), false, false},
                           {"cur", tree(2), false, false}});
    }
    f[10].omit_ok = *f[10].value == "false";
    return record(std::move(f));
  }

  std::string state() {
    std::string clients = "[";
    const int n = pick(3);
    for (int i = 0; i < n; ++i) clients += (i ? "," : "") + client();
    clients += "]";
    std::uint64_t rev;
    const std::string rev_text = number(rev);
    const std::string paused = coin() ? "true" : "false";
    return ws() +
           record({{"g", coin() ? std::optional(tree(3)) : std::nullopt, true, true},
                   {"clients", clients, false, n == 0},
                   {"rev", rev_text, false, rev == 0},
                   {"paused", paused, false, paused == "false"}}) +
           ws();
  }

  // Byte mutations that reach the rules: structure, numbers, escapes and UTF-8.
  std::string mutate(std::string s) {
    static const std::string kBytes =
        std::string("{}[],:\"\\ \t\n0123456789-+.eEtrufalsnT") + '\0' +
        "\x1f\x7f\x80\x8F\x90\xBF\xC0\xC1\xC3\xA9\xE0\xED\xA0\xEF\xBB\xF0\xF4\xF5\xFF";
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
      const std::size_t at = s.empty() ? 0 : static_cast<std::size_t>(rng_() % s.size());
      const char b = kBytes[static_cast<std::size_t>(pick(static_cast<int>(kBytes.size())))];
      switch (pick(5)) {
        case 0:
          if (!s.empty()) s[at] = b;
          break;
        case 1:
          s.insert(at, 1, b);
          break;
        case 2:
          if (!s.empty()) s.erase(at, 1 + static_cast<std::size_t>(pick(3)));
          break;
        case 3: {  // copy a slice elsewhere: duplicated members, extra elements
          const std::size_t len = static_cast<std::size_t>(pick(12));
          const std::string slice = s.substr(at, len);
          s.insert(s.empty() ? 0 : static_cast<std::size_t>(rng_() % s.size()), slice);
          break;
        }
        default: {
          static const char* kWords[] = {"null",
                                         "-0",
                                         "01",
                                         "1.0",
                                         "1e2",
                                         "18446744073709551616",
                                         "\\ud800",
                                         "\\udc00",
                                         "\\u00",
                                         "\xEF\xBB\xBF",
                                         "\"u\":\"\"",
                                         "\"t\":\"\"",
                                         "\xED\xA0\x80",
                                         "\xED\x9F\xBF",
                                         "\xE0\x80\xAF",
                                         "\xE0\xA0\x80",
                                         "\xF0\x8F\xBF\xBF",
                                         "\xF0\x90\x80\x80",
                                         "\xF4\x8F\xBF\xBF",
                                         "\xF4\x90\x80\x80",
                                         "\xC1\xBF",
                                         "\xC2\x80"};
          s.insert(at, kWords[pick(22)]);
        }
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

template <typename T>
std::string show(const std::variant<T, Verdict>& v) {
  if (std::holds_alternative<T>(v)) return "a record";
  return std::get<Verdict>(v) == Verdict::refused ? "refused" : "unjudged";
}

struct Tally {
  int accepted = 0, refused = 0, unjudged = 0;
};

template <typename T, typename Ours, typename Theirs>
void compare(const std::string& input, Ours ours, Theirs theirs, Tally& tally) {
  const Result<T> mine = ours(input);
  const std::variant<T, Verdict> expected = oracle<T>(input, theirs);
  if (std::holds_alternative<Verdict>(expected) &&
      std::get<Verdict>(expected) == Verdict::unjudged) {
    ++tally.unjudged;
    return;
  }
  ASSERT_EQ(mine.ok(), std::holds_alternative<T>(expected))
      << "input: " << nlohmann::json(std::vector<unsigned char>(input.begin(), input.end())).dump()
      << "\nours: " << (mine.ok() ? std::string("a record") : mine.error())
      << "\noracle: " << show(expected);
  if (mine.ok()) {
    ASSERT_TRUE(mine.value() == std::get<T>(expected)) << input;
    ++tally.accepted;
  } else {
    ++tally.refused;
  }
}

TEST(JsonOracle, ReportReaderAgreesWithNlohmannOnMutatedReports) {
  Encoder enc(4711);
  const Rules rules(static_cast<int>(kReportMaxDepth));
  Tally valid, mutated;
  for (int i = 0; i < 10000; ++i) {
    const std::string doc = enc.report();
    auto theirs = [&](const Doc& d) { return rules.report(d); };
    compare<Report>(doc, read_report, theirs, valid);
    for (int m = 0; m < 4; ++m) compare<Report>(enc.mutate(doc), read_report, theirs, mutated);
    enc.duplicates = true;
    compare<Report>(enc.report(), read_report, theirs, mutated);
    enc.duplicates = false;
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(valid.refused, 0);
  EXPECT_GT(valid.accepted, 9000);  // 1e400 in a skipped member leaves a few unjudged
  // The mutations must land on both sides of the line to mean anything.
  EXPECT_GT(mutated.accepted, 2000);
  EXPECT_GT(mutated.refused, 20000);
}

TEST(JsonOracle, StateReaderAgreesWithNlohmannOnMutatedStates) {
  Encoder enc(815);
  const Rules rules(static_cast<int>(kStateMaxDepth));
  Tally valid, mutated;
  for (int i = 0; i < 4000; ++i) {
    const std::string doc = enc.state();
    auto theirs = [&](const Doc& d) { return rules.state(d); };
    compare<State>(doc, read_state, theirs, valid);
    for (int m = 0; m < 4; ++m) compare<State>(enc.mutate(doc), read_state, theirs, mutated);
    enc.duplicates = true;
    compare<State>(enc.state(), read_state, theirs, mutated);
    enc.duplicates = false;
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(valid.refused, 0);
  EXPECT_GT(valid.accepted, 3500);
  EXPECT_GT(mutated.accepted, 1000);
  EXPECT_GT(mutated.refused, 8000);
}

TEST(JsonOracle, AgreesAroundTheNestingLimits) {
  // Folders nested around the limit, with and without a deeper skipped member.
  for (const bool state : {false, true}) {
    const Rules rules(static_cast<int>(state ? kStateMaxDepth : kReportMaxDepth));
    Tally tally;
    for (int levels = 58; levels <= 66; ++levels) {
      for (const bool empty_innermost : {false, true}) {
        for (const bool skipped : {false, true}) {
          std::string open, close;
          for (int i = 0; i < levels; ++i) {
            const bool last = i == levels - 1;
            open += std::string(R"({"t":"f")") +
                    (last ? (empty_innermost ? R"(,"c":[])" : "") : R"(,"c":[)");
            close = (last ? std::string("}") : std::string("]}")) + close;
          }
          if (skipped) open += R"(,"x":[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]])";
          const std::string tree = R"({"bar":[)" + open + close + "]}";
          if (state) {
            const std::string doc =
                R"({"clients":[["a","B","L",true,1,2,null,0,null,[1,2,3,)" + tree + "]]]}";
            compare<State>(
                doc, read_state, [&](const Doc& d) { return rules.state(d); }, tally);
          } else {
            const std::string doc = R"(["a","B",)" + tree + "]";
            compare<Report>(
                doc, read_report, [&](const Doc& d) { return rules.report(d); }, tally);
          }
          if (HasFatalFailure()) return;
        }
      }
    }
    EXPECT_GT(tally.accepted, 0);
    EXPECT_GT(tally.refused, 0);
  }
}

}  // namespace
}  // namespace wendle
