// The page's files as the executable carries them, and how one request for them is answered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::shell {

// One file of the page: its path (always starting with "/") and its bytes as one Brotli stream.
struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

// The inline-script hashes of one HTML document.
struct InlineScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// The table generated from the page's build output, with the policy's hash lists made beside it.
struct AssetTable {
  std::span<const AssetEntry> entries;              // sorted by path, byte order
  std::span<const std::string_view> script_hashes;  // "'sha256-...'" of every module script
  std::span<const InlineScriptHashes> inline_script_hashes;
};

// One window icon image (a PNG file).
struct IconImage {
  int size;
  std::span<const std::uint8_t> png;
};

// Everything the build embeds for the window: the page and the icon list.
struct EmbeddedPage {
  AssetTable assets;
  std::span<const IconImage> icons;
};

// The answer to one request of the page for its own files.
struct ServedAsset {
  std::string path;  // the table key that answered
  std::string content_type;
  std::optional<std::string> content_security_policy;  // only on ".html" answers
  std::string body;                                    // decompressed
};

// The entry with exactly this path, or nothing.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// Answers one request: the key that answers `request_path` (one trailing "/" dropped, empty meaning
// "/index.html"; then the path itself, the path + ".html", the path + "/index.html", and last
// "/index.html"), its one complete Brotli stream decompressed (a truncated, corrupt or over-long stream is
// an error), the content type by extension ("text/html", "text/javascript", "text/css", "image/svg+xml",
// anything else "application/octet-stream"), and the policy header for ".html".
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace quillmark::shell
