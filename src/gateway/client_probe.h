// The installed-client probe: whether a client is installed on this machine, which version it reports, and
// whether an organisation policy makes a local import pointless. The probe never fails; whatever it cannot
// find or read leaves a field empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/client.h"
#include "common/json.h"
#include "common/locations.h"
#include "platform/platform.h"

namespace quillmark::gateway {

struct CompatibilityReport {
  bool installed = false;
  std::optional<std::string> version;  // as the client reported it
  std::vector<std::string> warnings;
  std::optional<std::string> blocked;  // refuses the import

  bool operator==(const CompatibilityReport&) const = default;
};

// {"installed", "version", "warnings", "blocked"}.
Json compatibility_report_to_json(const CompatibilityReport& report);

// Probes one client with its effective locations. Runs the client's "--version" for claude and codex, so
// it may block for up to about two seconds.
CompatibilityReport probe_client_compatibility(const platform::Platform& platform,
                                               const ClientLocations& locations, Client client);

// Where "claude" and "codex" are looked for, in order: the PATH entries (split on ":"), the profile folder's
// ".local/bin", then npm's global folder ($NPM_CONFIG_PREFIX/bin when that is absolute, else the profile
// folder's ".npm-global/bin"). Relative and empty entries are kept here and skipped by the search.
std::vector<std::filesystem::path> executable_search_folders(const platform::Environment& environment,
                                                             const std::filesystem::path& home);

// The first folder's program, skipping every folder that is not an absolute path. Programs here carry no
// extension: the candidate is the bare name.
std::optional<std::filesystem::path> find_client_executable(platform::FileSystem& files,
                                                            const std::vector<std::filesystem::path>& folders,
                                                            std::string_view name);

// The program in one folder when existing_file holds for it.
std::optional<std::filesystem::path> find_in_folder(platform::FileSystem& files,
                                                    const std::filesystem::path& folder,
                                                    std::string_view name);

// True for a regular file (links followed) with an execute bit.
bool existing_file(platform::FileSystem& files, const std::filesystem::path& candidate);

// The version the program prints for "--version", or nothing when it does not start, fails, runs past two
// seconds, prints more than 8,192 bytes or text that is not UTF-8, or prints no version word.
std::optional<std::string> run_version(platform::Processes& processes, const std::filesystem::path& program);

struct ExtensionScan {
  bool installed = false;
  std::optional<std::string> version;  // the greatest package.json version
};

// The Claude Code extension folders under the profile folder's ".vscode/extensions".
ExtensionScan scan_vscode_extensions(platform::FileSystem& files, const std::filesystem::path& home);

// Keeps readable string, expandable-string and DWORD values.
bool is_policy_value_type(const platform::PolicyValue& value);

// True when the first policy hive that holds a value of a kept type names "inferenceProvider" (ASCII case
// ignored); the value's data is never looked at.
bool policy_manages_inference(const platform::PolicySource& policy);

}  // namespace quillmark::gateway
