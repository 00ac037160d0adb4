/*
 * Follows a request path through the asset table to the answer: which entry is chosen, how its
 * Brotli stream is unpacked, and which content type and policy go with it. Some tests use the
 * probe page, while others build small tables in memory with the helpers here. Such a table only
 * views its entries, and these only view their compressed bytes, so the arrays behind them must
 * outlive each request.
 */
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "shell/app_context.h"

namespace quillmark::shell {
const EmbeddedPage& probe_page();
}

namespace quillmark::shell {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  // The size goes in as the room available and comes back as the bytes written. The resize below
  // depends on that: leftover bytes after the stream would make it invalid for serve_asset.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // A 32-byte digest becomes 44 base64 characters, and EVP_EncodeBlock adds a terminating NUL, so
  // 45 of the 64 bytes are used and the buffer can be read as a C string.
  unsigned char base64[64];
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

// A table whose every file names itself, so that the answer shows which try matched.
struct NamedTable {
  std::vector<std::string> paths;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<AssetEntry> entries;
  AssetTable table;

  // The table is set last because adding to entries may move them and leave the table viewing
  // freed memory. A copy of this struct would still view the entries of the original.
  explicit NamedTable(std::vector<std::string> sorted_paths) : paths(std::move(sorted_paths)) {
    for (const auto& path : paths) streams.push_back(compress(path));
    for (size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], streams[i]});
    table.entries = entries;
  }
};

TEST(AssetTable, LookupOrder) {
  NamedTable named({"/a", "/a.html", "/b.html", "/c/index.html", "/d/index.html", "/d.html", "/index.html"});
  // The list above is not in byte order: '.' comes before '/', so "/d.html" belongs ahead of
  // "/d/index.html".
  std::sort(named.entries.begin(), named.entries.end(),
            [](const AssetEntry& x, const AssetEntry& y) { return x.path < y.path; });
  named.table.entries = named.entries;
  // An exact match beats the .html form, which beats the folder's index.html; what matches nothing
  // gets "/index.html". One trailing slash is dropped, so "/a/" finds "/a", but "/a//" still ends
  // in a slash and falls through to the index.
  struct Case {
    std::string request;
    std::string served;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/a", "/a"},
      {"/a/", "/a"},
      {"/b", "/b.html"},
      {"/c", "/c/index.html"},
      {"/c/", "/c/index.html"},
      {"/d", "/d.html"},
      {"/settings", "/index.html"},
      {"/a//", "/index.html"},
      {"index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(named.table, c.request);
    ASSERT_TRUE(served) << c.request << ": " << served.error();
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->body, c.served) << c.request;
  }
}

TEST(AssetTable, ProbePageServesTypesAndPolicyOnlyOnHtml) {
  const AssetTable& table = probe_page().assets;
  // Type and policy follow the file served, not the path asked for: "/settings" has no extension,
  // yet it is answered as HTML with a policy.
  struct Case {
    std::string request, path, type;
    bool policy;
  } cases[] = {
      {"/settings", "/index.html", "text/html", true},
      {"/", "/index.html", "text/html", true},
      {"/assets/probe.js", "/assets/probe.js", "text/javascript", false},
      {"/assets/probe.css", "/assets/probe.css", "text/css", false},
      {"/quillmark.svg", "/quillmark.svg", "image/svg+xml", false},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->path, c.path);
    EXPECT_EQ(served->content_type, c.type);
    EXPECT_EQ(served->content_security_policy.has_value(), c.policy) << c.request;
  }
}

TEST(AssetTable, PolicyNamesTheHashOfTheServedScript) {
  const AssetTable& table = probe_page().assets;
  auto script = serve_asset(table, "/assets/probe.js");
  ASSERT_TRUE(script);
  // The hash is taken over the unpacked body, because a browser hashes the script text it receives
  // and not the stored stream.
  const std::string hash = script_hash(script->body);
  // Eight characters of "'sha256-", 44 of base64 and the closing quote make 53.
  EXPECT_EQ(hash.size(), 53u);
  auto index = serve_asset(table, "/index.html");
  ASSERT_TRUE(index);
  // The policy is compared as a whole string, so a change to any directive, or to their order, has
  // to be made here too.
  EXPECT_EQ(*index->content_security_policy,
            "default-src 'self'; script-src 'self' " + hash +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'");
}

TEST(AssetTable, ContentTypes) {
  NamedTable named({"/index.html", "/x.bin", "/x.css", "/x.html", "/x.js", "/x.svg"});
  const std::pair<const char*, const char*> cases[] = {
      {"/x.html", "text/html"},    {"/x.js", "text/javascript"},           {"/x.css", "text/css"},
      {"/x.svg", "image/svg+xml"}, {"/x.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    auto served = serve_asset(named.table, path);
    ASSERT_TRUE(served) << path << ": " << served.error();
    // An unmatched path would be answered with the index page, so the served path is checked
    // before its type tells anything.
    EXPECT_EQ(served->path, path);
    EXPECT_EQ(served->content_type, type) << path;
  }
}

TEST(AssetTable, OnlyAWholeBrotliStreamDecompresses) {
  const auto serve_stream = [](std::span<const std::uint8_t> stream) {
    const AssetEntry entries[] = {{"/index.html", stream}};
    return serve_asset(AssetTable{entries, {}, {}}, "/");
  };
  // A long run of one letter packs into a very small stream, so the output far outgrows the input;
  // the "end" after it shows that the tail is not lost.
  const std::string text(100000, 'q');
  auto stream = compress(text + "end");
  auto whole = serve_stream(stream);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body, text + "end");

  const std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 1);
  // One byte longer than the stream and filled with zeros, so the copy leaves a single stray zero
  // after a complete stream.
  std::vector<std::uint8_t> trailing(stream.size() + 1, 0);
  std::copy(stream.begin(), stream.end(), trailing.begin());
  std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
  // An empty stream is an error as well, not an empty file, and each message names the entry
  // before the decoder's complaint.
  for (const auto& bad : {truncated, trailing, garbage, std::vector<std::uint8_t>{}}) {
    auto served = serve_stream(bad);
    ASSERT_FALSE(served) << bad.size();
    EXPECT_TRUE(served.error().starts_with("/index.html: brotli: ")) << served.error();
  }
}

TEST(AssetTable, BrokenEntryIsAnErrorNotAnEmptyAnswer) {
  const std::uint8_t cut[] = {0x1b, 0x03};
  const AssetEntry entries[] = {{"/index.html", cut}};
  AssetTable table{entries, {}, {}};
  auto served = serve_asset(table, "/");
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().find("/index.html"), std::string::npos);
  // With no entries even the fallback to the index page finds nothing, and the result is an error.
  EXPECT_FALSE(serve_asset(AssetTable{}, "/"));
}

}  // namespace
}  // namespace quillmark::shell
