// Strict decoding of the commands' arguments. A failure carries the reader's reason, which the dispatcher
// wraps into the shell's invalid-arguments text. No reason ever quotes a text value.
//
// A call's arguments are read with `parse_json_keeping_repeats`, so that a key given twice, in the argument
// object or at any depth of a record, is refused as a duplicate field instead of taking its last value.
#pragma once

#include <string>
#include <string_view>

#include "app/command_inputs.h"
#include "common/client.h"
#include "common/json.h"
#include "common/result.h"

namespace quillmark::app {

// Values, not argument keys: `value` is the JSON of one argument.
Result<Client> decode_client(const Json& value);
Result<SetupOptions> decode_setup_options(const Json& value);

// One argument by key from the call's argument object. An absent key gives the reason
// "command {command} missing required key {key}".
Result<DiscoveryInput> parse_discovery_input(const Json& args, std::string_view command);
Result<SelectionInput> parse_selection_input(const Json& args, std::string_view command);
Result<Client> parse_client_argument(const Json& args, std::string_view command);
Result<std::string> parse_text_argument(const Json& args, std::string_view command, std::string_view key);
Result<bool> parse_bool_argument(const Json& args, std::string_view command, std::string_view key);

}  // namespace quillmark::app
