// Any text the TOML reader accepts prints back byte for byte (a leading byte-order mark aside).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.h"
#include "formats/toml/toml_reader.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillmark::fuzz::allow_large_inputs(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = quillmark::fuzz::expand({reinterpret_cast<const char*>(data), size});
  std::string_view text = input;
  auto doc = quillmark::formats::toml::parse_toml(text);
  if (!doc) return 0;
  text = quillmark::skip_byte_order_mark(text);
  if (doc->print() != text) std::abort();
  return 0;
}
