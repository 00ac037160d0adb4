// What the fuzz targets share: room for large inputs, and a short way to write a very long one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::fuzz {

// libFuzzer tries inputs of at most 4096 bytes unless told otherwise, which keeps hostile nesting (a
// dotted key of 100,000 parts is 200 KB) out of reach. Call from LLVMFuzzerInitialize: unless the command
// line names -max_len itself, 256 KiB becomes the limit.
inline void allow_large_inputs(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::string_view((*argv)[i]).starts_with("-max_len=")) return;
  }
  static std::vector<char*> args;
  static char max_len[] = "-max_len=262144";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, max_len);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

// An input that starts with a NUL byte (which no TOML or JSON text may hold) is a recipe: NUL, two bytes
// of a count, a piece, NUL, the rest. It stands for the piece written count × 4 times, then the rest, so
// that a small input reaches depths of hundreds of thousands; the repeated text stops at 1 MiB. Any other
// input stands for itself.
inline std::string expand(std::string_view data) {
  if (data.size() < 4 || data[0] != '\0') return std::string(data);
  const std::size_t count =
      4 * ((std::size_t{static_cast<std::uint8_t>(data[1])} << 8) | static_cast<std::uint8_t>(data[2]));
  data.remove_prefix(3);
  const std::size_t end = data.find('\0');
  const std::string_view piece = data.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
  std::string text;
  for (std::size_t i = 0; i < count && text.size() + piece.size() <= (std::size_t{1} << 20); ++i) {
    text.append(piece);
  }
  text.append(rest);
  return text;
}

}  // namespace quillmark::fuzz
