// Build step: turns the page's build output into a C++ source holding the asset table (each file as one
// Brotli stream), the script-hash list of the content security policy and the window icons.
//
//   embed_page --dist DIR --function NAME --out FILE.cc [--icon SIZE=PNG]...
//
// The output file is rewritten only when its text changes, so an unchanged page does not relink.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Status 1 is what makes the build step fail. The exit does not unwind the stack, so destructors
// of the callers' locals do not run.
[[noreturn]] void die(const std::string& message) {
  std::cerr << "embed_page: " << message << "\n";
  std::exit(1);
}

// Binary mode keeps the bytes exactly as they are on disk, which the script hashes and the
// comparison with the old output depend on.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string brotli_compress(const std::string& data) {
  // The size goes into the encoder as the buffer's capacity and comes back as the number of bytes
  // written. A bound of zero means the library could give none, so the input size plus some slack
  // is tried instead.
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    die("brotli compression failed");
  }
  // Cuts off the unused tail, which would otherwise be embedded as zero bytes after the stream.
  out.resize(size);
  return out;
}

// "'sha256-" + standard Base64 of the digest + "'".
std::string script_hash_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // A 32-byte digest gives 4 * 11 = 44 characters, and the last place is for the terminating NUL
  // that EVP_EncodeBlock adds and the string built below relies on.
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(8) const std::uint8_t " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    // The inner cast comes first because char may be signed: byte 0xE2 would then be -30 and print
    // as 4294967266 instead of 226. The outer cast makes the stream print a number, not a
    // character.
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n};\n";
}

// Escapes only quotes and backslashes, so the text must fit on one line to form a valid literal.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The page's build output must be exactly index.html, quillmark.svg and one script and one style sheet
// under assets/; anything else would be served without the policy knowing it.
std::map<std::string, fs::path> collect_page(const fs::path& dist) {
  // The map keeps its keys sorted, so the generated text does not depend on the order in which the
  // directory is listed.
  std::map<std::string, fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) die("not a regular file: " + it->path().string());
    // The key is the path below dist with a leading slash: DIR/assets/a.js becomes /assets/a.js.
    files["/" + it->path().lexically_relative(dist).generic_string()] = it->path();
  }
  if (ec) die("cannot list " + dist.string() + ": " + ec.message());
  int scripts = 0, styles = 0;
  for (const auto& [key, path] : files) {
    // 8 is the length of "/assets/", so a further slash means a subfolder: /assets/a.js passes,
    // /assets/x/a.js does not.
    const bool in_assets = key.starts_with("/assets/") && key.find('/', 8) == std::string::npos;
    if (key == "/index.html" || key == "/quillmark.svg") continue;
    if (in_assets && key.ends_with(".js")) {
      ++scripts;
    } else if (in_assets && key.ends_with(".css")) {
      ++styles;
    } else {
      die("unexpected file in the page's build output: " + key);
    }
  }
  if (!files.contains("/index.html") || !files.contains("/quillmark.svg") || scripts != 1 || styles != 1 ||
      files.size() != 4) {
    die("the page's build output must hold index.html, quillmark.svg, one assets/*.js and one assets/*.css");
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, out_path;
  std::string function;
  std::vector<std::pair<int, fs::path>> icons;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--dist") {
      dist = value;
    } else if (flag == "--out") {
      out_path = value;
    } else if (flag == "--function") {
      function = value;
    } else if (flag == "--icon") {
      const auto eq = value.find('=');
      if (eq == std::string::npos) die("--icon wants SIZE=PNG");
      // Splits at the first equals sign, so the path may hold others. Each --icon adds an entry,
      // while a repeated --dist, --out or --function replaces the earlier value.
      icons.emplace_back(std::stoi(value.substr(0, eq)), value.substr(eq + 1));
    } else {
      die("unknown option " + flag);
    }
  }
  if (dist.empty() || out_path.empty() || function.empty()) {
    die("usage: embed_page --dist DIR --function NAME --out FILE.cc [--icon SIZE=PNG]...");
  }

  const auto files = collect_page(dist);
  const std::string index = read_file(files.at("/index.html"));
  std::vector<std::string> script_hashes;
  for (const auto& [key, path] : files) {
    if (key.ends_with(".js") || key.ends_with(".css")) {
      // A plain text search, so a relative ./assets/a.js in the document matches the key as well.
      if (index.find(key) == std::string::npos) die("index.html does not refer to " + key);
    }
    // The hash covers the uncompressed script, because that is what the browser checks against the
    // policy.
    if (key.ends_with(".js")) script_hashes.push_back(script_hash_source(read_file(path)));
  }
  // The document's inline-script hash list is empty, so an inline script would be refused at run time;
  // better to stop the build than to ship a page that cannot run.
  for (size_t at = index.find("<script"); at != std::string::npos; at = index.find("<script", at + 1)) {
    const size_t end = index.find('>', at);
    if (index.substr(at, end - at).find("src=") == std::string::npos)
      die("index.html holds an inline script");
  }

  std::ostringstream out;
  out << "// Generated at build time from the page's build output; never edited by hand.\n"
      << "#include \"shell/asset_table.h\"\n\nnamespace quillmark::shell {\nnamespace {\n\n";
  // Both loops number the files in the map's order, which ties each array to its key: the two
  // assets come first, then /index.html is kAsset2 and /quillmark.svg is kAsset3.
  int n = 0;
  for (const auto& [key, path] : files)
    write_bytes(out, "kAsset" + std::to_string(n++), brotli_compress(read_file(path)));
  out << "\nconst AssetEntry kEntries[] = {\n";
  n = 0;
  for (const auto& [key, path] : files) out << "    {" << quoted(key) << ", kAsset" << n++ << "},\n";
  out << "};\n\nconst std::string_view kScriptHashes[] = {\n";
  for (const auto& hash : script_hashes) out << "    " << quoted(hash) << ",\n";
  out << "};\n\nconst InlineScriptHashes kInlineScriptHashes[] = {{\"/index.html\", {}}};\n\n";
  // Sorting makes the output independent of the order of the options. Sizes must differ, since
  // each one names its array.
  std::sort(icons.begin(), icons.end());
  for (const auto& [size, path] : icons) write_bytes(out, "kIcon" + std::to_string(size), read_file(path));
  out << "\nconst IconImage kIcons[] = {\n";
  for (const auto& [size, path] : icons) out << "    {" << size << ", kIcon" << size << "},\n";
  // C++ allows no empty array, so a placeholder fills it; the span below is given a count of zero
  // and never shows it.
  if (icons.empty()) out << "    {0, {}},\n";
  out << "};\n\n}  // namespace\n\nconst EmbeddedPage& " << function << "() {\n"
      << "  static const EmbeddedPage page{{kEntries, kScriptHashes, kInlineScriptHashes},\n"
      << "                                 std::span<const IconImage>(kIcons, " << icons.size() << ")};\n"
      << "  return page;\n}\n\n}  // namespace quillmark::shell\n";

  const std::string text = out.str();
  std::error_code ec;
  // Returning before any write leaves the file's modification time alone.
  if (fs::exists(out_path, ec) && read_file(out_path) == text) return 0;
  // An error here is not checked: a folder that is really missing makes the write below fail.
  fs::create_directories(out_path.parent_path(), ec);
  // The temporary file sits beside the output, so the rename stays on one file system and a failed
  // write leaves the old output whole.
  const fs::path temp = out_path.string() + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << text;
    // This one check also catches a failed open, and the enclosing block closes the file before it
    // is renamed.
    if (!file.flush()) die("cannot write " + temp.string());
  }
  fs::rename(temp, out_path, ec);
  if (ec) die("cannot replace " + out_path.string() + ": " + ec.message());
  return 0;
}
