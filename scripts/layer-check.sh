#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own. Each layer may use only those
# below it (or its own); tests, tools, benchmarks and fuzz targets sit outside src/ and may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers, bottom to top; folders named on one line form one layer. Files directly under src/ (the
# process entry) count as the shell's.
readonly LAYERS=(
  "platform common"
  "formats"
  "patch"
  "gateway"
  "store"
  "setup"
  "app"
  "shell"
)

declare -A rank=()
for i in "${!LAYERS[@]}"; do
  for folder in ${LAYERS[$i]}; do rank[$folder]=$i; done
done
order=$(printf '%s < ' "${LAYERS[@]}" | sed 's/ < $//; s/\([a-z]\) \([a-z]\)/\1+\2/g')

failures=0
# A folder the order does not name would escape the check, so it is refused too.
for dir in src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    echo "layer-check: src/$folder/ is in no layer; add it to the order in scripts/layer-check.sh"
    failures=$((failures + 1))
  fi
done

files=0
while IFS= read -r -d '' file; do
  files=$((files + 1))
  relative=${file#src/}
  if [[ $relative == */* ]]; then own_folder=${relative%%/*}; else own_folder=shell; fi
  own=${rank[$own_folder]:-}
  [ -n "$own" ] || continue
  while IFS=: read -r line header; do
    folder=${header%%/*}
    [[ $header == */* && -n "${rank[$folder]+set}" ]] || continue
    if ((rank[$folder] > own)); then
      echo "layer-check: $file:$line includes \"$header\" ($folder is above $own_folder)"
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/' || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z)

if ((failures > 0)); then
  echo "layer-check: $failures include(s) climb; the order, bottom to top: $order"
  exit 1
fi
echo "layer-check: $files files keep the order $order"
