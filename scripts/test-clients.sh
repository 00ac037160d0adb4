#!/usr/bin/env bash
# Imports into the real Claude Code and Codex CLI and runs each once against the fake station, to see that
# the clients accept what an import writes. Each client, on a fresh home and on a home with settings of its
# own, must exit 0, print no settings warning, send the written key and the chosen model to the station and
# print the station's answer.
#
# The clients are installed at pinned versions from the npm registry into a cache folder outside the
# repository, with every install script switched off (the platform binaries come as npm packages). They run
# only inside a network namespace that has nothing but loopback, together with the station and the import;
# where no such namespace can be made, this script stops before any client starts.
#
# The homes, the outputs and the station's request log of a run go into a work folder under the build
# folder, never into the cache: a cache may well lie under /tmp, and Codex declines to set up its helper
# commands in a home there and says so on standard error. KEEP_WORK=1 keeps the work folder.
set -euo pipefail
# The namespace runs this file again after the folder has changed, so its path is taken first.
self=$(realpath "$0")
cd "$(dirname "$self")/.."

claude_version=2.1.328
codex_version=0.169.0
cache=${QUILLMARK_CLIENTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmark/clients}
build_dir=$(realpath -m "${BUILD_DIR:-build}")
qmdev=$build_dir/tests/qmdev

say() { echo "test-clients: $*"; }

case ${KEEP_WORK:-0} in
  1 | true | yes | on) keep_work=1 ;;
  0 | false | no | off | "") keep_work=0 ;;
  *) say "KEEP_WORK is \"$KEEP_WORK\"; 1 keeps the work folder, 0 removes it"; exit 1 ;;
esac

# Runs inside the namespace (as its first process): the station, the imports and the clients.
inside() {
  local bin=$1 work=$2
  ip link set lo up
  if [ -n "$(ip -o link show | awk -F': ' '$2 != "lo"')" ]; then
    say "the namespace has an interface other than loopback; the clients are not started"
    exit 1
  fi

  local answer="Station answer $RANDOM$RANDOM, relayed by the fake station."
  "$qmdev" station --models "$work/models.json" --requests "$work/requests.jsonl" --answer "$answer" \
    --seconds 900 >"$work/station.out" &
  local station_pid=$! url=""
  for _ in $(seq 100); do
    url=$(head -n1 "$work/station.out" 2>/dev/null || true)
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { say "the station did not start"; exit 1; }

  local failures=0 case
  for case in claude:fresh claude:own codex:fresh codex:own; do
    run_case "${case%%:*}" "${case##*:}" "$bin" "$work" "$url" "$answer" || failures=$((failures + 1))
  done
  kill "$station_pid"
  if [ "$failures" -ne 0 ]; then
    say "$failures of 4 runs failed"
    exit 1
  fi
  say "all 4 runs passed"
}

# A home with the client's own settings, which the import must keep and the client must still accept.
seed_home() {
  local client=$1 home=$2
  case $client in
    claude)
      mkdir -p "$home/.claude"
      cat >"$home/.claude/settings.json" <<EOF
{
  "permissions": {
    "allow": ["Bash(git status:*)", "Read(~/notes/**)"],
    "deny": ["Read(./.env)"],
    "defaultMode": "default"
  },
  "hooks": {
    "SessionStart": [
      {"hooks": [{"type": "command", "command": "touch '$home/session-hook-ran'"}]}
    ],
    "PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "true"}]}
    ]
  },
  "env": {"MY_OWN_SETTING": "kept"}
}
EOF
      ;;
    codex)
      mkdir -p "$home/.codex"
      cat >"$home/mcp-notes.js" <<'EOF'
// A small MCP server on standard input and output: one tool, which the run does not call.
const rl = require("readline").createInterface({ input: process.stdin });
const send = (id, result) => process.stdout.write(JSON.stringify({ jsonrpc: "2.0", id, result }) + "\n");
rl.on("line", (line) => {
  const m = JSON.parse(line);
  if (m.id === undefined) return;
  if (m.method === "initialize")
    send(m.id, { protocolVersion: m.params.protocolVersion, capabilities: { tools: {} },
                 serverInfo: { name: "notes", version: "1.0.0" } });
  else if (m.method === "tools/list")
    send(m.id, { tools: [{ name: "list_notes", description: "Lists the notes.",
                           inputSchema: { type: "object", properties: {} } }] });
  else send(m.id, {});
});
EOF
      cat >"$home/.codex/config.toml" <<EOF
# my own settings
approval_policy = "on-request"
sandbox_mode = "workspace-write"

[mcp_servers.notes]
command = "node"
args = ["$home/mcp-notes.js"]
startup_timeout_sec = 20

[profiles.careful]
approval_policy = "untrusted"
model_reasoning_summary = "concise"
EOF
      ;;
  esac
}

# The import, as the page would make it: discover, preview, import on one application state.
import_into() {
  local client=$1 home=$2 bin=$3 url=$4 key=$5 model=$6
  local selection="{\"input\":{\"discoveryId\":\"\$discoveryId\",\"selectedModels\":[\"$model\"],\"defaultModel\":\"$model\"}}"
  env -i HOME="$home" PATH="$bin:/usr/local/bin:/usr/bin:/bin" "$qmdev" session >"$home/import.out" <<EOF
discover_models {"input":{"client":"$client","apiKey":"$key","baseUrl":"$url"}}
preview_config $selection
import_config $selection
EOF
}

# Starts the client with nothing of the caller's environment, only the home, so that the key, the station
# and the model can come from nowhere but the files the import wrote.
run_client() {
  local client=$1 home=$2 bin=$3
  local common=(env -i HOME="$home" PATH="$bin:/usr/local/bin:/usr/bin:/bin" TERM=dumb NO_COLOR=1 LANG=C.UTF-8)
  mkdir -p "$home/work"
  cd "$home/work"
  case $client in
    claude)
      # Switches that keep it from updating itself and reporting home: nothing could leave the namespace
      # anyway, but a failed attempt would end up on standard error.
      timeout 180 "${common[@]}" DISABLE_AUTOUPDATER=1 DISABLE_TELEMETRY=1 DISABLE_ERROR_REPORTING=1 \
        CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 claude -p "say hi" </dev/null
      ;;
    codex)
      timeout 180 "${common[@]}" codex exec --skip-git-repo-check --strict-config --ephemeral "say hi" </dev/null
      ;;
  esac
}

check() {
  local what=$1
  shift
  if "$@"; then
    echo "  ok      $what"
  else
    echo "  FAILED  $what"
    return 1
  fi
}

# True when every request that reached PATH since line FROM of the log carried the key as a bearer token
# and asked for the model, and there was at least one.
station_saw() {
  local log=$1 from=$2 path=$3 key=$4 model=$5
  tail -n +"$from" "$log" | jq -s -e --arg path "$path" --arg auth "Bearer $key" --arg model "$model" '
    map(select(.method == "POST" and .path == $path)) as $turns
    | ($turns | length) > 0
      and all($turns[];
              ([.headers[] | select(.[0] | ascii_downcase == "authorization") | .[1]] == [$auth])
              and ((.body | fromjson | .model) == $model))' >/dev/null
}

kept_codex_settings() {
  grep -q -F -x '[mcp_servers.notes]' "$1" && grep -q -F -x '[profiles.careful]' "$1" &&
    grep -q -F -x 'sandbox_mode = "workspace-write"' "$1"
}

offered_tool() {
  tail -n +"$2" "$1" | jq -s -e --arg tool "$3" 'any(.[]; .path == "/v1/responses" and (.body | contains($tool)))' \
    >/dev/null
}

kept_claude_settings() {
  jq -e '(.hooks.SessionStart | length) == 1 and .hooks.PreToolUse[0].matcher == "Bash"
         and .permissions.deny == ["Read(./.env)"] and .env.MY_OWN_SETTING == "kept"' "$1" >/dev/null
}

no_settings_warning() {
  ! grep -E -i -q 'skipped|ignored|invalid|unknown|unrecognized|not recognized|deprecated|failed|warning|error' "$1"
}

run_case() {
  local client=$1 kind=$2 bin=$3 work=$4 url=$5 answer=$6
  local home=$work/$client-$kind key="sk-test-$client-$kind-$RANDOM" model path
  case $client in
    claude) model=claude-sonnet-4-5 path=/v1/messages ;;
    codex) model=sample-codex path=/v1/responses ;;
  esac
  mkdir -p "$home"
  [ "$kind" = own ] && seed_home "$client" "$home"
  echo "== $client, $( [ "$kind" = own ] && echo "a home with settings of its own" || echo "a fresh home")"

  local ok=0
  if ! check "import through qmdev session" import_into "$client" "$home" "$bin" "$url" "$key" "$model"; then
    sed 's/^/    /' "$home/import.out"
    return 1
  fi

  local from=$(($(wc -l <"$work/requests.jsonl") + 1)) status=0
  (run_client "$client" "$home" "$bin" >"$home/client.out" 2>"$home/client.err") || status=$?
  echo "    standard output: $(head -c 400 "$home/client.out" | tr '\n' ' ')"
  check "exit code 0 (was $status)" test "$status" -eq 0 || ok=1
  check "no settings warning on standard error" no_settings_warning "$home/client.err" || ok=1
  check "the station saw POST $path with the written key as bearer and model $model" \
    station_saw "$work/requests.jsonl" "$from" "$path" "$key" "$model" || ok=1
  check "the station's answer printed" grep -q -F "$answer" "$home/client.out" || ok=1
  if [ "$kind" = own ]; then
    case $client in
      claude)
        check "own hooks, permissions and env kept" kept_claude_settings "$home/.claude/settings.json" || ok=1
        check "the SessionStart hook ran" test -e "$home/session-hook-ran" || ok=1
        ;;
      codex)
        check "own MCP server and profile kept" kept_codex_settings "$home/.codex/config.toml" || ok=1
        check "the own MCP server started: its tool was offered to the model" \
          offered_tool "$work/requests.jsonl" "$from" list_notes || ok=1
        ;;
    esac
  fi
  if [ "$ok" -ne 0 ]; then
    echo "    standard error:"
    sed 's/^/      /' "$home/client.err" | head -n 60
    echo "    requests since the run:"
    tail -n +"$from" "$work/requests.jsonl" | jq -c '{method, target, body: (.body | .[0:300])}' | sed 's/^/      /'
  fi
  return "$ok"
}

if [ "${1:-}" = --inside ]; then
  qmdev=$4
  inside "$2" "$3"
  exit
fi

# Outside: check where the homes go, build qmdev, install the clients, make the namespace, and run the
# rest inside it.
runs=$build_dir/test-clients
case $runs/ in
  /tmp/*)
    say "the homes would lie under /tmp ($runs), where Codex declines to set up its helper commands;"
    say "use a build folder outside /tmp (BUILD_DIR)"
    exit 1
    ;;
esac
# unshare, ip, jq and the Node with its npm come with the project's own prerequisites.
bash scripts/setup.sh
mkdir -p "$cache" "$runs"
[ -f "$build_dir/build.ninja" ] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --target qmdev

case $(uname -m) in
  x86_64) arch=x64 ;;
  aarch64 | arm64) arch=arm64 ;;
  *) say "no client build for $(uname -m)"; exit 1 ;;
esac
installed() { jq -r .version "$cache/node_modules/$1/package.json" 2>/dev/null || true; }
if [ "$(installed @anthropic-ai/claude-code-linux-$arch)" != "$claude_version" ] ||
  [ "$(installed @openai/codex-linux-$arch)" != "$codex_version-linux-$arch" ]; then
  say "installing Claude Code $claude_version and the Codex CLI $codex_version into $cache"
  bash scripts/node.sh exec npm install --prefix "$cache" --ignore-scripts --no-audit --no-fund --loglevel=error \
    "@anthropic-ai/claude-code@$claude_version" "@openai/codex@$codex_version"
fi
claude_bin=$cache/node_modules/@anthropic-ai/claude-code-linux-$arch/claude
codex_js=$cache/node_modules/@openai/codex/bin/codex.js
for file in "$claude_bin" "$codex_js"; do
  [ -f "$file" ] || { say "$file is missing after the install"; exit 1; }
done

work=$(mktemp -d "$runs/run.XXXXXX")
if [ "$keep_work" = 1 ]; then say "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work/bin"
ln -s "$claude_bin" "$work/bin/claude"
ln -s "$codex_js" "$work/bin/codex"
# The Codex CLI and the home's MCP server are Node programs: they run on the page's Node too.
ln -s "$(bash scripts/node.sh exec sh -c 'command -v node')" "$work/bin/node"
cat >"$work/models.json" <<'EOF'
{"object": "list", "data": [
  {"id": "claude-sonnet-4-5", "display_name": "Claude Sonnet 4.5"},
  {"id": "sample-codex", "context_window": 200000, "max_context_window": 200000}
]}
EOF

if ! unshare --net --pid --fork --kill-child sh -c 'ip link set lo up' 2>"$work/unshare.err"; then
  say "cannot make a network namespace with nothing but loopback ($(head -n1 "$work/unshare.err"));"
  say "the real clients only ever run inside one, so none was started"
  exit 1
fi
say "Claude Code $claude_version and the Codex CLI $codex_version, in a network namespace with loopback only"
unshare --net --pid --fork --kill-child bash "$self" --inside "$work/bin" "$work" "$qmdev"
