/*
 * Feeds capability documents as JSON text through read_route_capabilities and checks what is
 * accepted, how it is stored and how route_capabilities_to_json writes it out again. Reading is
 * all or nothing: a document gives either a complete RouteCapabilities or no value, and one bad
 * entry refuses the whole. Left-out parts are filled with the unknown state and an empty reason,
 * while a part that is present with the wrong shape is an error. The separate unverified value
 * carries a warning and no models.
 */
#include "gateway/route_capabilities.h"

#include <gtest/gtest.h>

#include "formats/json/json_reader.h"
#include "support/json_text.h"

namespace quillmark::gateway {
namespace {

// No value means that the document was refused. The text itself must be valid JSON, since the
// cases here are about shape and not about syntax.
std::optional<RouteCapabilities> read(std::string_view text) {
  return read_route_capabilities(testing::parse_json_text(text));
}

// Splices models in as raw JSON text, not as a string value, so a caller can pass null or [] to
// test a wrong type under a correct envelope.
std::string document(std::string_view models) {
  return R"({"object":"harbelon.connect_capabilities","schema_version":1,"models":)" + std::string(models) +
         "}";
}

TEST(RouteCapabilities, ReadsAFullDocument) {
  auto capabilities = read(document(R"({
    "zeta":{"messages":{"status":"supported","reason":"ok"},"claude_tool_search":{"status":"unsupported","reason":"no"}},
    "alpha":{"messages":{"status":"unknown"},"description":"ignored"},
    "mid":{}
  })"));
  ASSERT_TRUE(capabilities.has_value());
  // A document that was read carries no warning; only the unverified value below sets one.
  EXPECT_FALSE(capabilities->unverified_warning.has_value());
  ASSERT_EQ(capabilities->models.size(), 3u);
  const auto& zeta = capabilities->models.at("zeta");
  EXPECT_EQ(zeta.messages, (Capability{State::Supported, "ok"}));
  EXPECT_EQ(zeta.claude_tool_search, (Capability{State::Unsupported, "no"}));
  // An empty object is a valid entry and keeps the model in the map with both capabilities at
  // their defaults.
  EXPECT_EQ(capabilities->models.at("mid"), ModelCapabilities{});
  // A status without a reason reads as an empty reason, and the unknown key description beside it
  // is ignored.
  EXPECT_EQ(capabilities->models.at("alpha").messages, (Capability{State::Unknown, ""}));
  // The page receives the ids in byte order, whatever order the station used.
  EXPECT_EQ(
      route_capabilities_to_json(*capabilities).dump(),
      R"({"models":{"alpha":{"messages":{"status":"unknown","reason":""},"claude_tool_search":{"status":"unknown","reason":""}},)"
      R"("mid":{"messages":{"status":"unknown","reason":""},"claude_tool_search":{"status":"unknown","reason":""}},)"
      R"("zeta":{"messages":{"status":"supported","reason":"ok"},"claude_tool_search":{"status":"unsupported","reason":"no"}}}})");
}

// Absent and null differ throughout: no models key is accepted but "models":null is not, and the
// same holds for messages, status and reason. The version must be the integer 1, so 1.0 and "1"
// are refused. A model may also be an array of at most two parts, and a capability an array of at
// most two, so a third element refuses the document. A status may be an object with exactly one
// key, whose value is null.
TEST(RouteCapabilities, AcceptanceTable) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::string head = R"("object":"harbelon.connect_capabilities","schema_version":1)";
  const std::vector<Case> cases = {
      {"{" + head + "}", true},
      {R"({"object":"harbelon.connect_capabilities","schema_version":1,"extra":[1,2]})", true},
      {R"({"schema_version":1})", false},
      {R"({"object":"Harbelon.Connect_Capabilities","schema_version":1})", false},
      {R"({"object":"harbelon.connect_capabilities"})", false},
      {R"({"object":"harbelon.connect_capabilities","schema_version":1.0})", false},
      {R"({"object":"harbelon.connect_capabilities","schema_version":"1"})", false},
      {R"({"object":"harbelon.connect_capabilities","schema_version":2})", false},
      {R"({"object":"harbelon.connect_capabilities","schema_version":-1})", false},
      {R"({"object":5,"schema_version":1})", false},
      {R"([{"object":"harbelon.connect_capabilities","schema_version":1}])", false},
      {"null", false},
      {document("null"), false},
      {document("[]"), false},
      {document(R"({"m":null})"), false},
      {document(R"({"m":{"messages":null}})"), false},
      {document(R"({"m":{"messages":{"status":"Supported"}}})"), false},
      {document(R"({"m":{"messages":{"status":null}}})"), false},
      {document(R"({"m":{"messages":{"reason":null}}})"), false},
      {document(R"({"m":{"messages":{"reason":3}}})"), false},
      {document(R"({"m":{"messages":{"status":"supported"}},"n":{"claude_tool_search":{"status":"yes"}}})"),
       false},
      {document(R"({"m":{"messages":{"status":{"supported":null}}}})"), true},
      {document(R"({"m":{"messages":{"status":{"supported":1}}}})"), false},
      {document(R"({"m":{"messages":{"status":{"supported":null,"unknown":null}}}})"), false},
      {document(R"({"m":{"messages":{"status":{}}}})"), false},
      {document(R"({"m":[["supported","r"],["unsupported"]]})"), true},
      {document(R"({"m":[[]]})"), true},
      {document(R"({"m":[{},{},{}]})"), false},
      {document(R"({"m":{"messages":["supported","r","x"]}})"), false},
      {document(R"({"m":{"messages":"supported"}})"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text).has_value(), c.accepted) << c.text;
}

// Array elements are taken by position. ["supported","r"] stands first, so it is messages with its
// status and reason; [{"unsupported":null}] stands second, so it is claude_tool_search, and its
// missing reason becomes empty.
TEST(RouteCapabilities, RecordAndVariantForms) {
  auto capabilities = read(document(R"({"m":[["supported","r"],[{"unsupported":null}]]})"));
  ASSERT_TRUE(capabilities.has_value());
  EXPECT_EQ(capabilities->models.at("m").messages, (Capability{State::Supported, "r"}));
  EXPECT_EQ(capabilities->models.at("m").claude_tool_search, (Capability{State::Unsupported, ""}));
}

// The last value wins at both levels: for the model id m and for status inside a capability.
TEST(RouteCapabilities, RepeatedKeysCountWithTheirLastValue) {
  auto capabilities = read(document(
      R"({"m":{"messages":{"status":"supported","status":"unsupported"}},"m":{"messages":{"status":"unknown","reason":"last"}}})"));
  ASSERT_TRUE(capabilities.has_value());
  ASSERT_EQ(capabilities->models.size(), 1u);
  EXPECT_EQ(capabilities->models.at("m").messages, (Capability{State::Unknown, "last"}));
  // The winning value is the one that is checked, so the valid "supported" before it does not save
  // the document.
  EXPECT_FALSE(read(document(R"({"m":{"messages":{"status":"supported","status":"bad"}}})")).has_value());
}

TEST(RouteCapabilities, UnverifiedCarriesTheWarningAndNoModels) {
  const RouteCapabilities unverified = unverified_route_capabilities();
  EXPECT_EQ(unverified.unverified_warning, "中转站未返回有效的线路能力验证信息，按未验证处理。");
  EXPECT_TRUE(unverified.models.empty());
  // The warning is not part of this JSON, so code that shows it has to take it from the struct.
  EXPECT_EQ(route_capabilities_to_json(unverified).dump(), R"({"models":{}})");
}

}  // namespace
}  // namespace quillmark::gateway
