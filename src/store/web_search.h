// The web-search setting that a Codex import writes, shared by the preview and the Codex writer.
#pragma once

#include <string>

#include "common/client.h"
#include "common/result.h"
#include "formats/toml/toml_document.h"

namespace quillmark::store {

// The value for the root `web_search` of config.toml: the chosen mode's word; with "preserve", the word the
// file already holds ("disabled" when it holds none), or the sentence when what it holds is not one of the
// three words exactly.
Result<std::string> effective_web_search(WebSearchMode option, const formats::toml::Document& config);

}  // namespace quillmark::store
