// Reading the version texts that clients print and that extensions declare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::setup {

using VersionThreshold = std::array<std::uint32_t, 3>;

// Below this Claude Code has no native tool-search switch.
inline constexpr VersionThreshold kClaudeToolSearchVersion = {2, 1, 14};
// Below this Claude Code has no full custom model menu.
inline constexpr VersionThreshold kClaudeModelMenuVersion = {2, 1, 242};

// True only when the text is exactly three pieces that all parse and, compared piece by piece, lie below
// the threshold. "2.1", "2.1.14.1" and "2.1.x" are never older than anything.
bool version_older_than(std::string_view version, const VersionThreshold& threshold);

// Orders two versions by their pieces read leniently; when one list of pieces is a prefix of the other,
// the longer one is greater. Negative, zero or positive.
int compare_versions_lenient(std::string_view a, std::string_view b);

// The first white-space-separated word that starts with an ASCII digit and holds a ".", as printed; the
// text must be well-formed UTF-8.
std::optional<std::string> first_version_word(std::string_view output);

}  // namespace quillmark::setup
