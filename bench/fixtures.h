// The large configuration files that the engines' benchmarks read: a config.toml and a settings.json of
// realistic shape, grown to any size.
#pragma once

#include <cstddef>
#include <string>

namespace quillmark::bench {

// A config.toml as a heavy user might grow it: comments, providers with dotted and inline keys, servers
// with arrays and inline tables, arrays of tables, strings of every kind and dates.
inline std::string make_config(std::size_t bytes) {
  std::string out =
      "# Codex configuration\n# Managed partly by hand.\n\nmodel = \"gpt-5-codex\"\nmodel_provider = "
      "\"main\"\n"
      "approval_policy = \"on-request\"\nsandbox_mode = \"workspace-write\"\n"
      "notify = [\"notify-send\", \"Codex\"]\n\n";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    out += "# Provider " + n + ": kept for the team in region " + std::to_string(i % 17) + "\n";
    out += "[model_providers.p" + n + "]\n";
    out += "name = \"Provider " + n + "\"\n";
    out += "base_url = \"https://gateway-" + n + ".example.com/v1\"   # regional\n";
    out += "wire_api = \"responses\"\n";
    out += "env_key = 'PROVIDER_" + n + "_KEY'\n";
    out += "query_params = { \"api-version\" = \"2025-01-01\", retries = " + std::to_string(i % 5) + " }\n";
    out += "http_headers.X-Trace = \"on\"\nhttp_headers.\"X-Client\" = \"quillmark\\u0021\"\n";
    out +=
        "stream_idle_timeout_ms = 300_000\nrequest_max_retries = 0x" + std::to_string(10 + i % 80) + "\n\n";
    out += "[mcp_servers.server_" + n + "]\n";
    out += "  command = \"npx\"\n";
    out += "  args = [\n    \"-y\",\n    \"@scope/server-" + n + "\", # the package\n    \"--port\", \"" +
           std::to_string(8000 + i % 1000) + "\",\n  ]\n";
    out += "  env = { NODE_ENV = \"production\", DEBUG = false, LEVEL = 3 }\n";
    out += "  startup_timeout_sec = 12.5\n  tool_timeout_sec = 6e1\n\n";
    out += "[[profiles.team_" + std::to_string(i % 50) + ".rules]]\n";
    out += "pattern = '''C:\\work\\repo-" + n + "\\**'''\nenabled = true\nupdated = 2024-05-27T07:32:00Z\n";
    out += "note = \"\"\"\nReviewed on 2024-05-27.\nNothing to add.\"\"\"\n\n";
  }
  return out;
}

// A settings.json of about `bytes` bytes: many top-level settings, one wide environment object, colour
// tables, arrays and a few nested objects; with `comments`, a comment line every so often.
inline std::string make_settings(std::size_t bytes, bool comments) {
  std::string out = "{\n";
  out += "    \"env\": {\n        \"FOO\": \"bar\",\n        \"ANTHROPIC_MODEL\": \"old\"\n    },\n";
  std::size_t i = 0;
  const std::size_t half = bytes / 2;
  while (out.size() < half) {
    if (comments && i % 50 == 0) out += "    // group " + std::to_string(i / 50) + "\n";
    const std::string n = std::to_string(i);
    switch (i % 6) {
      case 0:
        out += "    \"extension" + n + ".enable\": true,\n";
        break;
      case 1:
        out += "    \"editor.setting" + n + ".size\": " + n + ",\n";
        break;
      case 2:
        out += "    \"files.option" + n + "\": \"some value text for " + n + "\",\n";
        break;
      case 3:
        out += "    \"workbench.ratio" + n + "\": " + std::to_string(i * 0.37) + ",\n";
        break;
      case 4:
        out += "    \"search.exclude" + n + "\": [\"**/node_modules\", \"**/dist\", \"**/out" + n + "\"],\n";
        break;
      default:
        out += "    \"language" + n +
               "\": {\n        \"editor.tabSize\": 4,\n        \"editor.formatOnSave\": false\n    },\n";
    }
    ++i;
  }
  out += "    \"terminal.integrated.env.linux\": {\n";
  std::size_t k = 0;
  while (out.size() < bytes) {
    if (comments && k % 80 == 0) out += "        /* block " + std::to_string(k) + " */\n";
    out += "        \"VARIABLE_NAME_" + std::to_string(k) + "\": \"/usr/local/lib/path/" + std::to_string(k) +
           "\",\n";
    ++k;
  }
  out += "        \"LAST\": \"x\"\n    },\n    \"final.setting\": null\n}\n";
  return out;
}

}  // namespace quillmark::bench
