#!/usr/bin/env bash
# The Node and npm that every step of the page runs on (npm ci, the build, Vitest, the browser tests, the
# page's benchmark, the client check).
#
# A Node on PATH is used as it is when it satisfies the engines of every package in web/package-lock.json
# that installs here and an npm sits beside it. Otherwise a pinned Node and npm from the npm registry live
# in .tools/node (ignored by git): fetched with whatever npm there is (Debian's npm package when there is
# none) by `ensure` or `exec` whenever it is missing or does not run, each tarball checked against the
# integrity pinned below before anything of it is unpacked.
# QUILLMARK_NODE=pinned takes the pinned pair even where the Node on PATH would do.
#
#   scripts/node.sh ensure        fetches the pinned pair when it is needed and not ready; says which runs
#   scripts/node.sh exec CMD...   runs CMD with the chosen Node's folder first on PATH
#   scripts/node.sh describe      prints the version and folder of the chosen Node
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

readonly node_version=24.24.0
readonly npm_version=11.21.3
readonly npm_integrity=sha512-5Cf+jE+XctbhH/zjOOqXC+ity7eec/Tkk4Ql38tf6w+1htp2wYPHmE4c1R1Es3DY227Ac14+SLrlYJwkBicbTg==
declare -A node_integrity=(
  [x64]=sha512-xYN4A7XAcYxmqIBttSk7fqc+bJzsZoID7vOkRt0Q15P21Sjc9NdoOQWk94YYs8LQNaCUhN7P0Kz0quC7Q6+/TA==
  [arm64]=sha512-pxQg6NSyNSbDkc/kp1M+AiVWL5piml+GwA7qVlho/cwdJ/7EHbxWGlyM4rnaDtsSN6opRIRQb3mt0tzoslDotQ==
)

pinned=$root/.tools/node
lock=$root/web/package-lock.json
stamp_text="node $node_version, npm $npm_version"

say() { echo "node: $*" >&2; }

# True when the Node on PATH fits the lock file and has an npm beside it on PATH.
path_fits() {
  command -v node >/dev/null && command -v npm >/dev/null && node "$root/scripts/node-fits.cjs" "$lock" >/dev/null 2>&1
}

# The pinned pair is ready when both answer with their pinned versions. The stamp alone is not enough: a node
# emptied or cut short (an interrupted copy, a full disk) or a removed npm leaves it in place.
pinned_ready() {
  [ -x "$pinned/bin/node" ] && [ "$(cat "$pinned/.pinned" 2>/dev/null)" = "$stamp_text" ] &&
    [ "$("$pinned/bin/node" --version 2>/dev/null)" = "v$node_version" ] &&
    [ "$(NPM_CONFIG_UPDATE_NOTIFIER=false "$pinned/bin/npm" --version 2>/dev/null)" = "$npm_version" ]
}

# Prints the folder to put first on PATH, or nothing when PATH is to be left as it is.
choose() {
  case ${QUILLMARK_NODE:-auto} in
    auto | "") ;;
    pinned) echo "$pinned/bin"; return ;;
    *) say "QUILLMARK_NODE is \"$QUILLMARK_NODE\"; \"pinned\" takes the pinned Node, unset takes a fitting one on PATH"; exit 1 ;;
  esac
  if path_fits; then return; fi
  echo "$pinned/bin"
}

# The pinned Node ships its own certificate list, not the machine's; a machine that trusts more (a company
# proxy's root, say) has said so in its own store, so the pinned Node reads that store too.
# Its npm is pinned as well, so a notice that a newer one is out is only noise.
pinned_env() {
  [ -n "${NODE_USE_SYSTEM_CA+set}" ] || export NODE_USE_SYSTEM_CA=1
  [ -n "${NPM_CONFIG_UPDATE_NOTIFIER+set}" ] || export NPM_CONFIG_UPDATE_NOTIFIER=false
}

sri() { echo "sha512-$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }

# Fetches NAME@VERSION's tarball into DIR with the npm given and checks it against INTEGRITY; prints its path.
fetch() {
  local npm=$1 spec=$2 integrity=$3 dir=$4 file
  file=$(cd "$dir" && "$npm" pack "$spec" --ignore-scripts --loglevel=error --no-audit --no-fund | tail -n1)
  [ -f "$dir/$file" ] || { say "npm pack $spec left no tarball"; exit 1; }
  local got
  got=$(sri "$dir/$file")
  if [ "$got" != "$integrity" ]; then
    say "$spec: the tarball's integrity is $got, not the pinned $integrity; nothing was unpacked"
    exit 1
  fi
  echo "$dir/$file"
}

# An npm to fetch with: the one on PATH, else Debian's, installed for this.
fetching_npm() {
  if command -v npm >/dev/null && npm --version >/dev/null 2>&1; then
    command -v npm
    return
  fi
  say "no npm to fetch the pinned Node with; installing Debian's npm package"
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # --no-remove: where a Node from elsewhere already claims npm's place, refuse rather than take it away.
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-remove \
    --no-install-recommends npm >&2
  hash -r
  command -v npm
}

install_pinned() {
  local arch
  case $(uname -m) in
    x86_64) arch=x64 ;;
    aarch64 | arm64) arch=arm64 ;;
    *) say "no pinned Node for $(uname -m); put a Node that fits web/package-lock.json on PATH"; exit 1 ;;
  esac
  mkdir -p "$root/.tools"
  # Two set-ups at once (make run beside make test) fetch it once; the second finds it there.
  exec 9>"$root/.tools/node.lock"
  flock 9
  if pinned_ready; then return; fi
  local npm
  npm=$(fetching_npm)
  say "fetching Node $node_version and npm $npm_version into .tools/node"
  # Not local: the trap that removes it may run after this function has returned.
  work=$(mktemp -d "$root/.tools/node.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  local node_tgz npm_tgz
  node_tgz=$(fetch "$npm" "node-linux-$arch@$node_version" "${node_integrity[$arch]}" "$work")
  npm_tgz=$(fetch "$npm" "npm@$npm_version" "$npm_integrity" "$work")
  local tree=$work/tree
  mkdir -p "$tree/bin" "$tree/lib/node_modules/npm"
  tar -xzf "$node_tgz" -C "$work" package/bin/node
  mv "$work/package/bin/node" "$tree/bin/node"
  tar -xzf "$npm_tgz" -C "$tree/lib/node_modules/npm" --strip-components=1
  local tool
  for tool in npm npx; do
    printf '#!/bin/sh\n# npm, run by the Node beside it.\nhere=$(dirname "$(readlink -f "$0")")\nexec "$here/node" "$here/../lib/node_modules/npm/bin/%s-cli.js" "$@"\n' \
      "$tool" >"$tree/bin/$tool"
    chmod +x "$tree/bin/$tool"
  done
  local fits
  if ! fits=$("$tree/bin/node" "$root/scripts/node-fits.cjs" "$lock"); then
    say "the pinned $fits; pin a newer one in scripts/node.sh"
    exit 1
  fi
  echo "$stamp_text" >"$tree/.pinned"
  rm -rf "$pinned"
  mv "$tree" "$pinned"
  rm -rf "$work"
  trap - EXIT
  pinned_ready || { say "the fetched Node $node_version and npm $npm_version do not both run here"; exit 1; }
}

# Fetches the pinned pair when it is not ready, saying why the Node on PATH does not do.
provide_pinned() {
  pinned_ready && return
  if command -v node >/dev/null && [ "${QUILLMARK_NODE:-auto}" != pinned ]; then
    local why
    why=$(node "$root/scripts/node-fits.cjs" "$lock" 2>&1) || true
    [ -n "$why" ] || why="it has no npm beside it"
    say "the page's tools cannot run on the Node on PATH: $why"
  elif ! command -v node >/dev/null; then
    say "no Node on PATH"
  fi
  if [ -e "$pinned" ]; then
    say "the pinned pair in .tools/node does not answer as Node $node_version and npm $npm_version"
  fi
  install_pinned
  # The lock is the fetch's: a command run after it must not hold it for as long as it runs.
  exec 9>&-
}

describe() {
  local dir
  dir=$(choose)
  if [ -z "$dir" ]; then
    echo "Node $(node --version) and npm $(npm --version) from PATH ($(dirname "$(command -v node)"))"
  else
    if ! pinned_ready; then
      say "the pinned Node in .tools/node is missing or does not run; scripts/node.sh ensure fetches it"
      return 1
    fi
    echo "the pinned Node $("$dir/node" --version) and npm $npm_version from $dir"
  fi
}

case ${1:-} in
  ensure)
    dir=$(choose)
    [ -z "$dir" ] || provide_pinned
    say "the page's tools run on $(describe)"
    ;;
  exec)
    shift
    dir=$(choose)
    if [ -n "$dir" ]; then
      provide_pinned
      pinned_env
      export PATH="$dir:$PATH"
    fi
    exec "$@"
    ;;
  describe) describe ;;
  *)
    say "usage: scripts/node.sh ensure | exec COMMAND [ARGUMENT...] | describe"
    exit 1
    ;;
esac
