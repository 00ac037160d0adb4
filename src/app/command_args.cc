/*
 * Turns the JSON arguments of a command into typed inputs, or into one line of text that says why
 * not. Each public parse function passes a key and a decoder to `parse_argument`, which finds the
 * value, runs the decoder and wraps its reason with the key and the command. Records go through
 * `decode_record`, driven by a table of fields whose decoders write straight into the struct being
 * built. Decoding stops at the first failure, and the half-filled struct is dropped with it.
 */
#include "app/command_args.h"

#include <functional>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"

namespace quillmark::app {

namespace {

std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::number_float:
      return "floating point number";
    // Signed and unsigned whole numbers are separate types in the JSON library; both land here.
    default:
      return "integer";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + json_kind(value) + ", expected " + std::string(expected);
}

// Keys are the page's names, never secrets, so the repeated one is named.
std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + to_valid_utf8(key) + "`";
}

// "`a`, `b` or `c`": the names as the reader lists what it expected.
template <class Names>
std::string one_of(const Names& names) {
  // Works on any sized range of names, here an initializer list or a vector. A single name comes
  // out alone, with no separator.
  std::string out;
  std::size_t i = 0;
  for (std::string_view name : names) {
    if (i > 0) out += (i + 1 == names.size()) ? " or " : ", ";
    out += "`" + std::string(name) + "`";
    ++i;
  }
  return out;
}

// `from_name` alone decides what is accepted; `names` only words the messages. A new variant must
// therefore be added in both places, or the text will list the wrong choices.
template <typename E>
Result<E> decode_variant(const Json& value, std::optional<E> (*from_name)(std::string_view),
                         std::initializer_list<std::string_view> names) {
  if (!value.is_string()) return fail(invalid_type(value, "one of " + one_of(names)));
  const auto& text = value.get_ref<const std::string&>();
  if (auto found = from_name(text)) return *found;
  // Variant names are never secret, so the unknown one is named as the reader would.
  return fail("unknown variant `" + to_valid_utf8(text) + "`, expected one of " + one_of(names));
}

Result<std::string> decode_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// A strict record: its fields in table order, each with a decoder into the target. A field that is not
// required and is absent leaves the target as it was, which is its default.
struct Field {
  std::string_view name;
  bool required;
  // Runs only when the field is present. An explicit null counts as present: `"toolSearch": null`
  // is refused as an invalid type and does not give the default.
  std::function<Status(const Json&)> decode;
};

// Accepts a record as an object or as an array. The order of `fields` is part of the contract,
// since it gives array elements their meaning and decides which missing field is reported first.
Status decode_record(const Json& value, std::string_view record_name, const std::vector<Field>& fields) {
  if (value.is_array()) {
    // The reader's positional form: values in field order; missing trailing ones take their defaults.
    if (value.size() > fields.size()) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < value.size()) {
        if (auto status = fields[i].decode(value[i]); !status) return status;
      } else if (fields[i].required) {
        // Example: `[]` for DiscoveryInput stops at the first field with "invalid length 0,
        // expected struct DiscoveryInput with 3 elements". Three elements are enough for
        // SelectionInput, whose last two fields are optional.
        return fail("invalid length " + std::to_string(value.size()) + ", expected struct " +
                    std::string(record_name) + " with " + std::to_string(fields.size()) + " elements");
      }
    }
    return {};
  }
  if (!value.is_object()) return fail(invalid_type(value, "struct " + std::string(record_name)));
  // One mark per field, used twice: to refuse a repeated key during the walk, and to find the
  // missing required fields after it.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.items()) {
    // `fields.size()` stands for "no such field" until a name matches.
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == key) index = i;
    }
    if (index == fields.size()) {
      std::vector<std::string_view> names;
      for (const Field& field : fields) names.push_back(field.name);
      // A stray key `x` in SetupOptions gives "unknown field `x`, expected one of `claudeModels`,
      // `artifactMode` or `webSearch`".
      return fail("unknown field `" + to_valid_utf8(key) + "`, expected " +
                  (fields.size() > 1 ? "one of " : "") + one_of(names));
    }
    // Checked before decoding, so a repeated key is refused even when both values are good, and
    // the second never overwrites the first.
    if (seen[index]) return fail(duplicate_field(fields[index].name));
    seen[index] = true;
    if (auto status = fields[index].decode(member); !status) return status;
  }
  // Runs after all members are read, so an unknown, repeated or badly typed member is reported
  // ahead of a missing one.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].required) return fail("missing field `" + std::string(fields[i].name) + "`");
  }
  return {};
}

// Adapts a decoder that returns a value to one that stores it. The result keeps a reference to
// `target`, so it must not outlive it; the callers build the table inside the `decode_record`
// call, while their `out` is alive. On failure `target` is left untouched.
template <typename T>
std::function<Status(const Json&)> into(T& target, Result<T> (*decode)(const Json&)) {
  return [&target, decode](const Json& value) -> Status {
    auto decoded = decode(value);
    if (!decoded) return fail(decoded.error());
    target = std::move(*decoded);
    return {};
  };
}

Result<ToolSearchMode> decode_tool_search(const Json& value) {
  return decode_variant<ToolSearchMode>(value, &tool_search_mode_from_name, {"auto", "disabled", "enabled"});
}
Result<ArtifactMode> decode_artifact_mode(const Json& value) {
  return decode_variant<ArtifactMode>(value, &artifact_mode_from_name, {"preserve", "disabled", "enabled"});
}
Result<WebSearchMode> decode_web_search(const Json& value) {
  return decode_variant<WebSearchMode>(value, &web_search_mode_from_name,
                                       {"preserve", "disabled", "cached", "live"});
}

Result<std::map<std::string, std::string>> decode_role_map(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string()) return fail(invalid_type(member, "a string"));
    // `emplace` keeps the first entry and reports false for a key already there, which is how a
    // repeated role is noticed.
    if (!out.emplace(key, member.get<std::string>()).second) return fail(duplicate_field(key));
  }
  return out;
}

Result<std::vector<std::string>> decode_string_list(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return fail(invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The argument under `key`, or null when there is none; `repeated` tells whether the call gave it twice.
const Json* find_argument(const Json& args, std::string_view key, bool& repeated) {
  repeated = false;
  // Arguments that are not an object hold no keys, so the caller reports the key as missing and
  // not as a wrong type.
  if (!args.is_object()) return nullptr;
  const Json* found = nullptr;
  for (auto it = args.begin(); it != args.end(); ++it) {
    // Other keys are passed over without complaint, unlike unknown fields inside a record.
    if (it.key() != key) continue;
    if (found != nullptr) {
      repeated = true;
      break;
    }
    // Points into `args`, so it is valid only as long as `args` is.
    found = &*it;
  }
  return found;
}

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fill("invalid args `{}` for command `{}`: {}", {key, command, reason});
}

// Every failure leaves here in the same wrapping, so decoders return only the bare reason and need
// not know the key or the command.
template <typename T>
Result<T> parse_argument(const Json& args, std::string_view command, std::string_view key,
                         Result<T> (*decode)(const Json&)) {
  bool repeated = false;
  const Json* value = find_argument(args, key, repeated);
  if (value == nullptr) {
    // The inner text names the command first, the outer one the key first. For key `client` and
    // command `c` the whole reads "invalid args `client` for command `c`: command c missing
    // required key client".
    return fail(invalid_args_text(key, command, fill("command {} missing required key {}", {command, key})));
  }
  if (repeated) return fail(invalid_args_text(key, command, duplicate_field(key)));
  auto decoded = decode(*value);
  if (!decoded) return fail(invalid_args_text(key, command, decoded.error()));
  return decoded;
}

Result<bool> decode_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

}  // namespace

Result<Client> decode_client(const Json& value) {
  return decode_variant<Client>(value, &client_from_id,
                                {"claude", "codex", "claude-desktop", "claude-vscode", "codex-desktop"});
}

// Every field is optional, so `{}` and `[]` both give the default options. It also decodes the
// `options` field of SelectionInput, where its reason is passed up unchanged, without naming the
// outer field.
Result<SetupOptions> decode_setup_options(const Json& value) {
  SetupOptions out;
  auto status = decode_record(value, "SetupOptions",
                              {{"claudeModels", false, into(out.claude_models, &decode_role_map)},
                               {"artifactMode", false, into(out.artifact_mode, &decode_artifact_mode)},
                               {"webSearch", false, into(out.web_search, &decode_web_search)}});
  if (!status) return fail(status.error());
  return out;
}

namespace {

Result<DiscoveryInput> decode_discovery_input(const Json& value) {
  DiscoveryInput out;
  auto status = decode_record(value, "DiscoveryInput",
                              {{"client", true, into(out.client, &decode_client)},
                               {"apiKey", true, into(out.api_key, &decode_string)},
                               {"baseUrl", true, into(out.base_url, &decode_string)}});
  if (!status) return fail(status.error());
  return out;
}

// The first three fields are required and the last two keep the defaults set in the struct. An
// optional field added before a required one would break the array form, which can only leave out
// trailing values.
Result<SelectionInput> decode_selection_input(const Json& value) {
  SelectionInput out;
  auto status = decode_record(value, "SelectionInput",
                              {{"discoveryId", true, into(out.discovery_id, &decode_string)},
                               {"selectedModels", true, into(out.selected_models, &decode_string_list)},
                               {"defaultModel", true, into(out.default_model, &decode_string)},
                               {"toolSearch", false, into(out.tool_search, &decode_tool_search)},
                               {"options", false, into(out.options, &decode_setup_options)}});
  if (!status) return fail(status.error());
  return out;
}

}  // namespace

Result<DiscoveryInput> parse_discovery_input(const Json& args, std::string_view command) {
  return parse_argument<DiscoveryInput>(args, command, "input", &decode_discovery_input);
}

Result<SelectionInput> parse_selection_input(const Json& args, std::string_view command) {
  return parse_argument<SelectionInput>(args, command, "input", &decode_selection_input);
}

Result<Client> parse_client_argument(const Json& args, std::string_view command) {
  return parse_argument<Client>(args, command, "client", &decode_client);
}

Result<std::string> parse_text_argument(const Json& args, std::string_view command, std::string_view key) {
  return parse_argument<std::string>(args, command, key, &decode_string);
}

Result<bool> parse_bool_argument(const Json& args, std::string_view command, std::string_view key) {
  return parse_argument<bool>(args, command, key, &decode_bool);
}

}  // namespace quillmark::app
