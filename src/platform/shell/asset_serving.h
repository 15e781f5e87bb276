#pragma once
// What a page file is served as: its bytes, its type and its policy header. No toolkit here.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/result.h"
#include "platform/shell/shell.h"

namespace wendle::shell {

struct ServedAsset {
  std::string body;
  std::string content_type;
  std::string csp;
};

// The asset at `path` (begins with "/"), decompressed, with its Content-Type and the policy:
// for an HTML page the script hash sources of the table (and the page's inline-script hashes)
// are appended to script-src. Fails for a path that is not in the table or whose bytes do not
// decompress.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp,
                                std::string_view path);

// The content type by the path's extension, with charset for text.
std::string_view content_type_for(std::string_view path);

// The policy with the hash sources appended to its script-src directive; unchanged when it has
// none (default-src then governs scripts, and leaving hashes out only narrows it).
std::string csp_with_script_hashes(std::string_view csp, const std::vector<std::string>& hashes);

// Brotli (RFC 7932) bytes to their original; fails on a damaged or cut stream.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace wendle::shell
