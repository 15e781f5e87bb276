// Serving the packed page files: their bytes, types and policy, and the packing tool's table of
// ui/ checked against the files themselves, with python3's hashlib as the independent oracle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/process.h"
#include "platform/shell/asset_serving.h"
#include "platform/shell/ui_assets.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

// One python3 run for all files: its start-up is the slow part.
std::vector<std::string> hash_sources_by_python(const std::vector<std::string>& files) {
  std::vector<std::string> args = {
      "-c",
      "import base64,hashlib,sys\n"
      "for f in sys.argv[1:]:\n"
      "  print(\"'sha256-\"+base64.b64encode(hashlib.sha256(open(f,'rb').read()).digest())"
      ".decode()+\"'\")"};
  args.insert(args.end(), files.begin(), files.end());
  auto out = run_process("python3", args);
  if (!out || !out->succeeded()) return {"python3 failed"};
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out->out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out->out.substr(start, nl - start));
  return lines;
}

TEST(ShellAssets, PolicyGetsTheHashSourcesInItsScriptSrcOnly) {
  const std::vector<std::string> hashes = {"'sha256-a'", "'sha256-b'"};
  struct Case {
    std::string csp, expected;
  };
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'",
       "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'"},
      {"script-src-elem 'self';script-src 'self' ; img-src data:;",
       "script-src-elem 'self'; script-src 'self' 'sha256-a' 'sha256-b'; img-src data:"},
      {"default-src 'self'", "default-src 'self'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::csp_with_script_hashes(c.csp, hashes), c.expected);
}

TEST(ShellAssets, TableFilesAreServedWhole_OtherPathsNot) {
  shell::AssetTable table = test::shell_page_assets();
  const std::string dir = std::string(WENDLE_SOURCE_DIR) + "/tests/fixtures/shell_page/";
  ASSERT_EQ(table.script_hashes, hash_sources_by_python({dir + "probe.js"}));

  auto page = shell::serve_asset(table, test::TEST_CSP, "/index.html");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->body, test::read_file(dir + "index.html"));
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page->csp, shell::csp_with_script_hashes(test::TEST_CSP, table.script_hashes));

  auto script = shell::serve_asset(table, test::TEST_CSP, "/probe.js");
  ASSERT_TRUE(script.ok()) << script.error();
  EXPECT_EQ(script->body, test::read_file(dir + "probe.js"));
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(shell::serve_asset(table, test::TEST_CSP, "/probe.css")->content_type,
            "text/css; charset=utf-8");

  for (const char* path : {"/", "index.html", "/missing.js", "/index.html/", "/../index.html"})
    EXPECT_FALSE(shell::serve_asset(table, test::TEST_CSP, path).ok()) << path;
}

TEST(ShellAssets, DamagedOrCutBrotliIsRefused) {
  shell::AssetTable table = test::shell_page_assets();
  std::vector<unsigned char> packed(table.files[0].brotli.begin(), table.files[0].brotli.end());
  ASSERT_TRUE(shell::brotli_decompress(packed).ok());
  std::vector<unsigned char> cut(packed.begin(), packed.end() - 3);
  EXPECT_FALSE(shell::brotli_decompress(cut).ok());
  std::vector<unsigned char> longer = packed;
  longer.push_back(0);
  EXPECT_FALSE(shell::brotli_decompress(longer).ok());
  std::vector<unsigned char> damaged = packed;
  for (std::size_t i = 0; i < damaged.size(); i += 7) damaged[i] ^= 0x5a;
  EXPECT_FALSE(shell::brotli_decompress(damaged).ok());
}

TEST(ShellAssets, TheProgramsTableHoldsTheFiveFilesOfUiAndTheirScriptHashes) {
  shell::AssetTable table = shell::ui_assets();
  const std::string ui = std::string(WENDLE_SOURCE_DIR) + "/ui/";
  std::vector<std::string> paths;
  for (const shell::EmbeddedAsset& asset : table.files) {
    paths.emplace_back(asset.path);
    auto body = shell::brotli_decompress(asset.brotli);
    ASSERT_TRUE(body.ok()) << asset.path;
    EXPECT_EQ(*body, test::read_file(ui + std::string(asset.path.substr(1)))) << asset.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/app.js", "/mock.js", "/app.css", "/index.html",
                                             "/i18n.js"}));
  EXPECT_EQ(table.script_hashes,
            hash_sources_by_python({ui + "mock.js", ui + "app.js", ui + "i18n.js"}));
  for (const std::string& hash : table.script_hashes) EXPECT_EQ(hash.size(), 53U) << hash;
  ASSERT_EQ(table.inline_script_hashes.size(), 1U);
  EXPECT_EQ(table.inline_script_hashes[0].first, "/index.html");
  EXPECT_TRUE(table.inline_script_hashes[0].second.empty());
}

}  // namespace
}  // namespace wendle
