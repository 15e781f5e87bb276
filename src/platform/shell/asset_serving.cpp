#include "platform/shell/asset_serving.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace wendle::shell {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr std::array<Kind, 9> kinds = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const Kind& k : kinds)
    if (ends_with(path, k.ext)) return k.type;
  return "application/octet-stream";
}

std::string csp_with_script_hashes(std::string_view csp, const std::vector<std::string>& hashes) {
  std::string out;
  bool found = false;
  std::string_view rest = csp;
  while (true) {
    std::size_t semi = rest.find(';');
    std::string_view directive = trim(rest.substr(0, semi));
    if (!directive.empty()) {
      if (!out.empty()) out += "; ";
      out += directive;
    }
    if (!found && (directive == "script-src" || directive.starts_with("script-src "))) {
      found = true;
      for (const std::string& h : hashes) {
        out += ' ';
        out += h;
      }
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return out;
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return fail("cannot create a Brotli decoder");
  std::string out;
  std::array<unsigned char, 16384> chunk{};
  std::size_t in_left = compressed.size();
  const unsigned char* in = compressed.data();
  while (true) {
    std::size_t out_left = chunk.size();
    unsigned char* next_out = chunk.data();
    BrotliDecoderResult rc =
        BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - out_left);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      if (in_left != 0) return fail("bytes after the end of the Brotli stream");
      return out;
    }
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("the Brotli stream is cut short");
    return fail(std::string("damaged Brotli stream: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp,
                                std::string_view path) {
  for (const EmbeddedAsset& asset : table.files) {
    if (asset.path != path) continue;
    auto body = brotli_decompress(asset.brotli);
    if (!body) return fail(std::string(path) + ": " + body.error());
    ServedAsset served{std::move(*body), std::string(content_type_for(path)), std::string(csp)};
    if (ends_with(path, ".html")) {
      std::vector<std::string> hashes = table.script_hashes;
      for (const auto& [page, inline_hashes] : table.inline_script_hashes)
        if (page == path) hashes.insert(hashes.end(), inline_hashes.begin(), inline_hashes.end());
      served.csp = csp_with_script_hashes(csp, hashes);
    }
    return served;
  }
  return fail("no such page file: " + std::string(path));
}

}  // namespace wendle::shell
