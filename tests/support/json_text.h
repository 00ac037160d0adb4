// Reading the JSON texts that tests hand in and get back.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "common/json.h"
#include "formats/json/json_reader.h"

namespace quillmark::testing {

// A JSON text the test expects to be well formed; a fault fails the test and gives null.
inline Json parse_json_text(std::string_view text) {
  auto parsed = formats::json::parse_json_strict(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? parsed->value : Json();
}

}  // namespace quillmark::testing
