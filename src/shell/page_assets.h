// The page the program ships, generated at build time from the page's build output.
#pragma once

#include "shell/asset_table.h"

namespace quillmark::shell {

const EmbeddedPage& page_assets();

}  // namespace quillmark::shell
