#!/usr/bin/env bash
# scripts/node.sh with QUILLMARK_NODE=pinned, on a copy of the scripts with a pinned pair of small stand-ins:
# a pair that answers with its pinned versions runs the command; one that is missing, emptied, cut short,
# another version or without its npm is fetched again before anything runs. The fetcher here is an npm that
# reaches no registry, so the fetch shows as its first line and a failure, without the network.
set -euo pipefail
repo=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

tree=$scratch/repo
pinned=$tree/.tools/node
mkdir -p "$tree/scripts" "$tree/web" "$scratch/bin"
cp "$repo/scripts/node.sh" "$repo/scripts/node-fits.cjs" "$tree/scripts/"
cp "$repo/web/package-lock.json" "$tree/web/"
node_version=$(sed -n 's/^readonly node_version=//p' "$repo/scripts/node.sh")
npm_version=$(sed -n 's/^readonly npm_version=//p' "$repo/scripts/node.sh")

cat >"$scratch/bin/npm" <<'NPM'
#!/bin/sh
case $1 in
  --version) echo 10.0.0 ;;
  *) echo "npm: no registry here" >&2; exit 1 ;;
esac
NPM
chmod +x "$scratch/bin/npm"

# A pair as a fetch leaves it, with scripts standing in for node and npm.
plant_pair() {
  rm -rf "$pinned"
  mkdir -p "$pinned/bin"
  printf '#!/bin/sh\necho v%s\n' "$node_version" >"$pinned/bin/node"
  printf '#!/bin/sh\necho %s\n' "$npm_version" >"$pinned/bin/npm"
  chmod +x "$pinned/bin/node" "$pinned/bin/npm"
  echo "node $node_version, npm $npm_version" >"$pinned/.pinned"
}

# name | what is done to the planted pair | whether the command runs on it (else a fetch comes first)
readonly CASES="
as fetched|true|runs
missing|rm -rf '$pinned'|fetches
node emptied|: >'$pinned/bin/node'|fetches
node cut short|truncate -s 5 '$pinned/bin/node'|fetches
another node|printf '#!/bin/sh\necho v18.20.4\n' >'$pinned/bin/node'|fetches
npm removed|rm '$pinned/bin/npm'|fetches
npm broken|printf '#!/bin/sh\nexit 1\n' >'$pinned/bin/npm'|fetches
"
fetching="node: fetching Node $node_version and npm $npm_version into .tools/node"

# Whether the run went as the case expects: the command's own output and no fetch, or a fetch before it.
went_as() {
  if [ "$1" = runs ]; then
    [ "$status" -eq 0 ] && [ "$(cat "$scratch/out")" = "v$node_version" ] && ! grep -q fetching "$scratch/err"
  else
    [ "$status" -ne 0 ] && [ ! -s "$scratch/out" ] && grep -qxF "$fetching" "$scratch/err"
  fi
}

failures=0
while IFS='|' read -r name damage expected; do
  [ -n "$name" ] || continue
  plant_pair
  eval "$damage"
  status=0
  PATH="$scratch/bin:$PATH" QUILLMARK_NODE=pinned bash "$tree/scripts/node.sh" exec node --version \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  if ! went_as "$expected"; then
    echo "FAIL $name: expected it $expected; exit $status, out: $(cat "$scratch/out"), err: $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
done <<<"$CASES"
[ "$failures" -eq 0 ] || exit 1
echo "node.sh: every pinned pair case holds"
