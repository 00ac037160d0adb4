// qmdev asset PATH, qmdev assets: the embedded page as the window's asset scheme serves it.
#include <openssl/sha.h>

#include <cstdio>
#include <iostream>

#include "qmdev.h"
#include "shell/asset_table.h"
#include "shell/page_assets.h"

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  for (unsigned char byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Prints the answer as the scheme gives it: status line, the key that answered, content type, the
// policy header when there is one, and the digest of the body.
int asset(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cout << "usage: qmdev asset PATH\n";
    return 1;
  }
  auto served = quillmark::shell::serve_asset(quillmark::shell::page_assets().assets, args[0]);
  if (!served) {
    std::cout << served.error() << "\n";
    return 1;
  }
  std::cout << "200 OK\n"
            << "Path: " << served->path << "\n"
            << "Content-Type: " << served->content_type << "\n";
  if (served->content_security_policy) {
    std::cout << "Content-Security-Policy: " << *served->content_security_policy << "\n";
  }
  std::cout << "SHA-256: " << sha256_hex(served->body) << "\n";
  return 0;
}

int assets(const std::vector<std::string>&) {
  for (const auto& entry : quillmark::shell::page_assets().assets.entries) {
    std::cout << entry.path << " " << entry.brotli.size() << "\n";
  }
  return 0;
}

qmdev::Registration register_asset("asset", "PATH", &asset);
qmdev::Registration register_assets("assets", "", &assets);

}  // namespace
