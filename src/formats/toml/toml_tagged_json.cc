/*
 * Turns a parsed TOML tree into JSON by recursion: the table overload walks the entries and passes
 * plain values to the value overload, which comes back to the table overload for inline tables.
 * Scalars are decoded from their raw text and written again in one spelling, so 0xFF and 255 give
 * the same output. The tree is only read, and its raw texts must be ones the reader accepted,
 * because the decoders do not validate them.
 */
#include "formats/toml/toml_tagged_json.h"

namespace quillmark::formats::toml {

namespace {

Json tagged(const char* type, std::string value) {
  Json out = Json::object();
  out["type"] = type;
  out["value"] = std::move(value);
  return out;
}

// Date-times in the RFC 3339 spelling: "T" between date and time, upper-case "Z".
std::string date_time_value(std::string_view raw) {
  // A full date takes ten characters, so index 10 is the separator: "1979-05-27 07:32:00z" becomes
  // "1979-05-27T07:32:00Z".
  std::string out(raw);
  if (out.size() > 10 && (out[10] == ' ' || out[10] == 't')) out[10] = 'T';
  if (!out.empty() && out.back() == 'z') out.back() = 'Z';
  return out;
}

}  // namespace

Json to_tagged_json(const ValueNode& value) {
  switch (value.type) {
    case ValueType::String:
      return tagged("string", decode_string(value.raw));
    case ValueType::Integer:
      return tagged("integer", std::to_string(decode_integer(value.raw)));
    case ValueType::Float:
      // Going through a double gives equal numbers one spelling: 1e3 and 1_000.0 both come out as
      // "1000.0".
      return tagged("float", Value::floating(decode_float(value.raw)).scalar_text());
    case ValueType::Boolean:
      return tagged("bool", std::string(value.raw));
    case ValueType::OffsetDateTime:
      return tagged("datetime", date_time_value(value.raw));
    case ValueType::LocalDateTime:
      return tagged("datetime-local", date_time_value(value.raw));
    case ValueType::LocalDate:
      return tagged("date-local", std::string(value.raw));
    case ValueType::LocalTime:
      return tagged("time-local", std::string(value.raw));
    case ValueType::Array: {
      Json out = Json::array();
      for (const ValueNode& e : value.array->elements) out.push_back(to_tagged_json(e));
      return out;
    }
    case ValueType::InlineTable:
      return to_tagged_json(*value.table);
  }
  return Json();
}

Json to_tagged_json(const Table& table) {
  Json out = Json::object();
  for (const Entry& e : table.entries) {
    std::string key(e.key());
    switch (e.node.kind) {
      case NodeKind::Value:
        out[key] = to_tagged_json(e.node.line->value);
        break;
      case NodeKind::Table:
        out[key] = to_tagged_json(*e.node.table);
        break;
      case NodeKind::ArrayOfTables: {
        Json array = Json::array();
        for (const Table* t : e.node.array->tables) array.push_back(to_tagged_json(*t));
        out[key] = std::move(array);
        break;
      }
    }
  }
  return out;
}

}  // namespace quillmark::formats::toml
