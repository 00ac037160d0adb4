// The installed-client probe: whether a client is installed on this machine, which version it reports, and
// whether an organisation policy makes a local import pointless. The probe never fails; whatever it cannot
// find or read leaves a field empty.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/client.h"
#include "common/json.h"
#include "common/locations.h"
#include "platform/platform.h"

namespace quillmark::setup {

// The largest VS Code extension manifest (package.json) that the probe reads; a larger one counts as
// unreadable. The extension's own is a few dozen kilobytes.
inline constexpr std::size_t kMaxExtensionManifestBytes = 1'048'576;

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

}  // namespace quillmark::setup
