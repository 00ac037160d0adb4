// The two JSON documents behind the Codex catalogue, embedded into the program when it is built.
#pragma once

#include <string_view>

namespace quillmark::gateway {

// The object every catalogue entry starts from.
std::string_view codex_entry_template_text();

// Model id -> the model's default reasoning level, levels and context sizes.
std::string_view codex_model_defaults_text();

}  // namespace quillmark::gateway
