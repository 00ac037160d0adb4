// The fixed record the window is opened from: the program's identity, the window "main", the content
// security policy and the embedded page. Every value is a constant of the executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "shell/asset_table.h"

namespace quillmark::shell {

inline constexpr std::string_view kProductName = "quillmark";

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct WindowConfig {
  std::string label = "main";
  std::string title = std::string(kProductName);
  std::string page = "/index.html";
  int width = 740;
  int height = 800;
  int min_width = 380;
  int min_height = 620;
  bool centered = true;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
};

struct AppContext {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  WindowConfig window;
  EmbeddedPage page;
};

// The policy of one HTML page of the table: the fixed directives, with the table's script hashes and the
// page's inline-script hashes added to script-src. The bridge is a script message handler, not a network
// endpoint, so connect-src admits nothing.
std::string content_security_policy(const AssetTable& table, std::string_view page);

// Parses "MAJOR.MINOR.PATCH" (decimal, no sign, no leading zeros but "0").
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Builds the context around the embedded page; fails only when a constant does not parse.
Result<AppContext> build_app_context(const EmbeddedPage& page);

// Where the web view keeps its profile: the local application-data folder (LOCALAPPDATA when set and
// absolute, else XDG_DATA_HOME when absolute, else the profile folder's ".local/share") + the identifier.
// Nothing when no folder can be found; the web view then keeps its default location.
std::optional<std::filesystem::path> web_profile_directory(const platform::Environment& environment);

// Makes the web view's profile folder ready before WebKit touches it: the profile holds the page's local
// storage (the station list) and, like the program's own files, is for the owner alone. A missing folder
// is made owner-only, with any missing parent; one left by an earlier run under a looser umask is
// tightened with all it holds. A link there is the user's own arrangement and is left alone, and so is
// anything below that cannot be listed or tightened: only a folder that cannot be made stops the start.
Status prepare_profile_folder(platform::FileSystem& files, const std::filesystem::path& profile);

// The reply-carrying script message handlers the bridge relies on came with WebKitGTK 2.40.
inline constexpr SemanticVersion kMinimumWebKit{2, 40, 0};

// Whether a WebKitGTK runtime of this version can carry the bridge (`kMinimumWebKit` or newer).
bool runtime_supports_bridge(const SemanticVersion& runtime);

}  // namespace quillmark::shell
