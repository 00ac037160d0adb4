/*
 * Answers the page's requests from the embedded table. A request path is first resolved to a table
 * entry; that entry's own path, not the requested one, then decides the content type, the policy
 * and the name in any error. The body is decompressed anew for each request and nothing is cached,
 * so the table is only read.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "shell/app_context.h"

namespace quillmark::shell {

// The binary search relies on the entries being sorted in byte order; in an unsorted table it
// could miss a path that is there.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                             [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  if (it == table.entries.end() || it->path != path) return nullptr;
  return &*it;
}

namespace {

// Tries "/help/" as "/help", "/help.html" and "/help/index.html", in that order. A path that
// matches nothing gets the start page, so a misspelt script name yields HTML rather than an error.
// The result is null only when "/index.html" itself is absent.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (path.ends_with('/')) path.pop_back();
  if (path.empty()) path = "/index.html";
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const AssetEntry* entry = find_asset(table, candidate)) return entry;
  }
  return find_asset(table, "/index.html");
}

std::string_view content_type_for(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

Result<std::string> decompress_brotli(std::span<const std::uint8_t> stream) {
  // The deleter frees the decoder on every return below, including the failures.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("brotli: out of memory");
  std::string out;
  // The input position lives outside the loop because each round continues where the last one
  // stopped; the output chunk is reused from its start.
  size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  BrotliDecoderResult result;
  do {
    std::uint8_t chunk[64 * 1024];
    size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                           nullptr);
    // Appends just the bytes written this round. A body of 150 KiB does not fit in one chunk, so
    // the loop runs again while the decoder reports more output.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Only a stream that ends exactly where the entry ends is whole: a stream still wanting input was cut
  // short, and bytes after its end mean the entry is not what the build wrote.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    // The whole entry was offered at once, so there is no further input to supply and this can
    // only be an error.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("brotli: stream is truncated");
    return fail(std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
  if (available_in != 0) return fail("brotli: data after the end of the stream");
  return out;
}

}  // namespace

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  const AssetEntry* entry = resolve_asset(table, request_path);
  if (!entry) return fail("asset table has no /index.html");
  auto body = decompress_brotli(entry->brotli);
  if (!body) return fail(std::string(entry->path) + ": " + body.error());
  ServedAsset served{std::string(entry->path), std::string(content_type_for(entry->path)), std::nullopt,
                     std::move(*body)};
  // The entry's path is used so that a request answered by the fallback gets the start page's
  // inline hashes. Other types carry no policy, and the field stays empty.
  if (entry->path.ends_with(".html")) {
    served.content_security_policy = content_security_policy(table, entry->path);
  }
  return served;
}

}  // namespace quillmark::shell
