#include "platform/os/url_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace wendle {
namespace {

// What a browser was seen to store for each address it was told.
TEST(UrlForm, StoredFormsBrowsersWereSeenToKeep) {
  const struct {
    const char* told;
    std::optional<std::string> stored;  // absent: compared as it stands
  } cases[] = {
      {"http://example.com", "http://example.com/"},
      {"HTTP://EXAMPLE.COM/", "http://example.com/"},
      {"HTTP://Example.ORG", "http://example.org/"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"http://example.com/a b", "http://example.com/a%20b"},
      {"https://m\xc3\xbcnchen.example/", "https://xn--mnchen-3ya.example/"},
      {"http://[::1]:80/", "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://a/./b/../c/%2e%2E/d?q=' x#f `", "http://a/d?q=%27%20x#f%20%60"},
      {"", std::nullopt},
      {"not a url", std::nullopt},
      {"javascript:void(open('x y'))", std::nullopt},
      {"file:///home/me/a b.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"mailto:me@example.com", std::nullopt},
      {"~", std::nullopt},
      {"#", std::nullopt},
      {"http://", std::nullopt},
      {"http://a b/", std::nullopt},
      {"http://example.com:99999/", std::nullopt},
      {"http://xn--a/", std::nullopt},  // a broken punycode label
      {"http://bad\xff.com/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_stored_form(c.told), c.stored) << c.told;
}

TEST(UrlForm, CompareFormIsTheAddressItselfWhenAlreadyStored) {
  std::string out = "untouched";
  for (const char* same : {"https://news.example.org/x/1?a=b#c", "http://example.com/", "",
                           "not a url", "javascript:a b", "http://[::1]/", "ws://h/%41"}) {
    EXPECT_FALSE(url_compare_form(same, out)) << same;
    EXPECT_EQ(out, "untouched");
  }
  ASSERT_TRUE(url_compare_form("HTTP://Example.ORG", out));
  EXPECT_EQ(out, "http://example.org/");
  ASSERT_TRUE(url_compare_form("https://example.com/%7e/../a b", out));
  EXPECT_EQ(out, "https://example.com/a%20b");
}

// Addresses built from pieces that exercise each step of the parse: scheme case, slashes,
// user info, host case, percent escapes, IDNA, IPv4 and IPv6 forms, ports, dot segments,
// encode sets of path, query and fragment.
std::vector<std::string> generated_addresses(std::size_t n) {
  std::mt19937 rng(20261216);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  const std::vector<std::string> schemes = {"http", "HTTP", "https", "HtTpS", "ws", "wss",
                                            "ftp", "http", "https"};
  const std::vector<std::string> slashes = {"://", "://", "://", ":", ":/", ":\\\\", ":///"};
  const std::vector<std::string> users = {"", "", "", "", "u@", "u:p@", "a b:c:d@", "@",
                                          "x@y@"};
  const std::vector<std::string> hosts = {
      "example.com", "EXAMPLE.com", "Ex%41mple.org", "m\xc3\xbcnchen.example", "fa\xc3\x9f.de",
      "xn--mnchen-3ya.example", "\xe6\x97\xa5\xe6\x9c\xac.jp", "a..b", "trailing.dot.",
      "127.0.0.1", "0x7f.1", "1.2.3", "010.1", "256.1.1.1", "4294967295", "09.1",
      "[::1]", "[0:0:0:0:0:0:0:1]", "[1:0:0:2:0:0:0:3]", "[::ffff:1.2.3.4]", "[FE80::1]",
      "[1::2::3]", "a b", "a<b", "", "x_y.com", "-lead.com", "a%zz.com", "xn--zz.com",
      "\xef\xbc\xa1.com", "caf\xc3\xa9.fr"};
  const std::vector<std::string> ports = {"", "", "", ":80", ":443", ":21", ":8080", ":",
                                          ":0080", ":65536", ":x1"};
  const std::vector<std::string> segments = {
      "a", "B", "a b", "%7e", "%2e", ".", "..", "%2E%2e", "x.y", "\xc3\xa9", "{}", "`", "^|",
      "\"", "<>", "a\\b", "", "~user", "a%20b", "\t", "semi;colon", "'q'"};
  const std::vector<std::string> queries = {"", "", "?", "?a=b", "?a b", "?'\"<>", "?\xc3\xa9",
                                            "?x=`{}`", "?a#b"};
  const std::vector<std::string> fragments = {"", "", "#", "#frag", "#a b", "#`\"<>", "#\xc3\xa9",
                                              "##", "#{}'"};
  std::vector<std::string> out;
  for (std::size_t k = 0; k < n; ++k) {
    std::string a = pick(schemes) + pick(slashes) + pick(users) + pick(hosts) + pick(ports);
    const auto depth = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int d = 0; d < depth; ++d) a += "/" + pick(segments);
    if (depth > 0 && rng() % 3 == 0) a += "/";
    a += pick(queries) + pick(fragments);
    if (rng() % 10 == 0) a = "  " + a + " ";
    out.push_back(a);
    // Close to a stored form: one character put in, where the quick scan has to notice it.
    std::string near = pick({"https://news.example.org/a/b.html?q=1&r=2#top",
                             "http://docs.example.com/guide/", "wss://x.example/%41?%42#%43"});
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, near.size())(rng);
    near.insert(at, pick({" ", "\t", "\"", "#", "%", "'", ".", ":", "<", "?", "@", "[", "\\",
                          "]", "^", "`", "{", "|", "~", "/", "A", "\xc3\xa9", "0", "x", "/."}));
    out.push_back(near);
  }
  return out;
}

// node's URL class implements the URL standard: for every generated address, it and ours
// agree on whether it parses and on the form it takes.
TEST(UrlForm, AgreesWithNodesUrlClass) {
  test::TempDir dir;
  const std::vector<std::string> addresses = generated_addresses(4000);
  const std::string in = (dir.path() / "in.json").string();
  const std::string out = (dir.path() / "out.json").string();
  std::ofstream(in) << nlohmann::json(addresses).dump();
  const std::string script =
      "const fs=require('fs');const a=JSON.parse(fs.readFileSync(process.argv[1],'utf8'));"
      "fs.writeFileSync(process.argv[2],JSON.stringify(a.map(s=>{try{return new URL(s).href}"
      "catch(e){return null}})))";
  const std::string command = "node -e \"" + script + "\" " + in + " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream reply(out);
  const nlohmann::json hrefs = nlohmann::json::parse(reply);
  ASSERT_EQ(hrefs.size(), addresses.size());
  std::size_t parsed = 0, rewritten = 0;
  for (std::size_t k = 0; k < addresses.size(); ++k) {
    const std::optional<std::string> ours = url_stored_form(addresses[k]);
    // The quick scan never takes an address for its own stored form when it is not.
    std::string form;
    const bool differs = ours && *ours != addresses[k];
    EXPECT_EQ(url_compare_form(addresses[k], form), differs) << addresses[k];
    if (differs) EXPECT_EQ(form, *ours);
    if (hrefs[k].is_null()) {
      EXPECT_EQ(ours, std::nullopt) << addresses[k];
      continue;
    }
    const std::string href = hrefs[k].get<std::string>();
    const std::string scheme = href.substr(0, href.find(':'));
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" &&
        scheme != "ftp") {
      EXPECT_EQ(ours, std::nullopt) << addresses[k];  // kept as given, as browsers keep it
      continue;
    }
    ++parsed;
    rewritten += href != addresses[k] ? 1 : 0;
    EXPECT_EQ(ours, href) << addresses[k];
    // The stored form is its own stored form, and the scan agrees with the full parse.
    std::string again;
    EXPECT_FALSE(url_compare_form(href, again)) << href;
  }
  // The generator reaches both outcomes often.
  EXPECT_GT(parsed, addresses.size() / 3);
  EXPECT_GT(rewritten, parsed / 3);
}

}  // namespace
}  // namespace wendle
