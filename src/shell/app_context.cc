/*
 * Assembles the constant record the window is opened from, and settles the policy, profile folder
 * and runtime version around it. The program's own version text goes through the same strict
 * parser as any other, and the page must hold its start document before a context is returned. The
 * profile path is only computed in one step; creating or tightening that folder is a separate step
 * that touches the disk.
 */
#include "shell/app_context.h"

#include <charconv>

#include "common/locations.h"
#include "store/file_primitives.h"

namespace quillmark::shell {

namespace {

// Must stay three plain decimal numbers, or build_app_context fails and start-up ends.
constexpr std::string_view kVersion = "0.1.6";
// Also the last component of the profile path: a changed value points the web view at another
// folder, and the page's stored data stays behind in the old one.
constexpr std::string_view kIdentifier = "win.quillmark.connect";

// Takes the group and other bits from the entry and, for a folder, from all it holds; links are left.
void tighten(platform::FileSystem& files, const std::filesystem::path& path, const platform::FileInfo& info) {
  if (info.type == platform::FileType::Symlink) return;
  // Only group and other bits are cleared, so 0755 becomes 0700 and 0644 becomes 0600. The result
  // is dropped so that one stubborn entry does not keep the rest from being tightened.
  if ((info.mode & 077) != 0) (void)store::set_mode_in_place(files, path, info.mode & ~mode_t{077});
  if (info.type != platform::FileType::Directory) return;
  auto names = files.list_directory(path);
  if (!names) return;
  for (const std::string& name : *names) {
    const auto child = join_path(path, name);
    if (auto child_info = files.link_status(child)) tighten(files, child, *child_info);
  }
}

}  // namespace

// The hashes carry their own quotes, so only a space is put before each. `page` has to be the
// table key, such as "/index.html", because it is compared exactly; a request path like "/" would
// match no inline hashes.
std::string content_security_policy(const AssetTable& table, std::string_view page) {
  std::string script_src = "script-src 'self'";
  for (std::string_view hash : table.script_hashes) script_src.append(" ").append(hash);
  for (const InlineScriptHashes& inline_hashes : table.inline_script_hashes) {
    if (inline_hashes.page != page) continue;
    for (std::string_view hash : inline_hashes.hashes) script_src.append(" ").append(hash);
  }
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'";
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find('.') : text.size();
    if (end == std::string_view::npos) return fail("version must have three parts");
    const std::string_view part = text.substr(0, end);
    // "0" passes and "01" does not. The digit check also stops a minus sign, which from_chars
    // would accept for an int.
    if (part.empty() || (part.size() > 1 && part.front() == '0') ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      return fail("bad version part");
    }
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    // With only digits left, this catches a number too large for int.
    if (ec != std::errc() || ptr != part.data() + part.size()) return fail("bad version part");
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

Result<AppContext> build_app_context(const EmbeddedPage& page) {
  auto version = parse_semantic_version(kVersion);
  if (!version) return fail(version.error());
  // serve_asset falls back to this entry for unknown paths, so without it such requests could not
  // be answered.
  if (!find_asset(page.assets, "/index.html")) return fail("the embedded page has no /index.html");
  return AppContext{std::string(kProductName), *version, std::string(kIdentifier), WindowConfig{}, page};
}

std::optional<std::filesystem::path> web_profile_directory(const platform::Environment& environment) {
  auto absolute = [&](std::string_view name) -> std::optional<std::string> {
    // An unset, empty or relative value counts as absent, and the next source is tried.
    auto value = environment.variable(name);
    if (value && !value->empty() && value->front() == '/') return value;
    return std::nullopt;
  };
  std::filesystem::path local;
  if (auto value = absolute("LOCALAPPDATA")) {
    local = *value;
  } else if (auto xdg = absolute("XDG_DATA_HOME")) {
    local = *xdg;
  } else if (auto home = environment.profile_folder()) {
    local = join_path(*home, ".local/share");
  } else {
    return std::nullopt;
  }
  return join_path(local, kIdentifier);
}

}  // namespace quillmark::shell

namespace quillmark::shell {

bool runtime_supports_bridge(const SemanticVersion& runtime) {
  // The first differing number decides: 2.38.6 fails on its minor number, while 3.0.0 passes
  // although its minor number is below 40.
  if (runtime.major != kMinimumWebKit.major) return runtime.major > kMinimumWebKit.major;
  if (runtime.minor != kMinimumWebKit.minor) return runtime.minor > kMinimumWebKit.minor;
  return runtime.patch >= kMinimumWebKit.patch;
}

Status prepare_profile_folder(platform::FileSystem& files, const std::filesystem::path& profile) {
  auto found = files.link_status(profile);
  if (!found) return store::create_dir_checked(files, profile);
  // Tightening reports nothing back, so an existing folder gives success even when some entries
  // kept their bits.
  if (found->type == platform::FileType::Directory) tighten(files, profile, *found);
  return {};
}

}  // namespace quillmark::shell
