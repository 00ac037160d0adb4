#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer above its own. Each layer may use only those
# below it (or its own); tests, tools, benchmarks and fuzz targets sit outside src/ and may include anything.
#
# An include is judged by the file it names, found the way the compiler finds it: a quoted name first
# beside the including file, then under src/; a name in angle brackets under src/ only. Dot segments and
# links are taken away, so "../store/x.h", <store/x.h> and "platform/../store/x.h" all name src/store/x.h.
# A name found in neither place is a system or library header and is none of this check's business.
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

# Every name a C or C++ source, header or included fragment goes by: a file the check skipped could
# include anything.
readonly EXTENSIONS=(c cc cpp cxx c++ cp C CPP cppm ixx h hh hpp hxx h++ hp H inc inl ipp tpp tcc txx)

declare -A rank=()
for i in "${!LAYERS[@]}"; do
  for folder in ${LAYERS[$i]}; do rank[$folder]=$i; done
done
order=$(printf '%s < ' "${LAYERS[@]}" | sed 's/ < $//; s/\([a-z]\) \([a-z]\)/\1+\2/g')

# Sets folder to the folder under src/ a path relative to src/ lies in; files directly under src/ are the
# shell's.
folder_of() {
  if [[ $1 == */* ]]; then folder=${1%%/*}; else folder=shell; fi
}

climbs=0
strays=0
# A folder the order does not name would escape the check, so it is refused too.
for dir in src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    echo "layer-check: src/$folder/ is in no layer; add it to the order in scripts/layer-check.sh"
    strays=$((strays + 1))
  fi
done

name_tests=()
for extension in "${EXTENSIONS[@]}"; do name_tests+=(-o -name "*.$extension"); done
mapfile -d '' files < <(find src -type f \( "${name_tests[@]:1}" \) -print0 | sort -z)

# Every include of every file: where it stands, how it was written, and the file the compiler would open.
sites=()
spellings=()
found=()
if ((${#files[@]} > 0)); then
  while IFS= read -r -d '' file && IFS= read -r rest; do
    line=${rest%%:*}
    directive=${rest#*:}
    [[ $directive =~ ^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*(\"([^\"]+)\"|\<([^\>]+)\>) ]] || continue
    if [ -n "${BASH_REMATCH[3]}" ]; then
      header=${BASH_REMATCH[3]}
      candidates=("$(dirname "$file")/$header" "src/$header")
    else
      header=${BASH_REMATCH[4]}
      candidates=("src/$header")
    fi
    for candidate in "${candidates[@]}"; do
      if [ -f "$candidate" ]; then
        sites+=("$file:$line")
        spellings+=("${BASH_REMATCH[2]}")
        found+=("$candidate")
        break
      fi
    done
  done < <(grep -HnZ -E '^[[:space:]]*#[[:space:]]*include' -- "${files[@]}" || true)
fi

# One call resolves them all, relative to src/: a path that starts with ../ lies outside it.
resolved=()
((${#found[@]} == 0)) || mapfile -d '' resolved < <(realpath -z -m --relative-to=src -- "${found[@]}")

for i in "${!sites[@]}"; do
  site=${sites[$i]}
  file=${site%:*}
  folder_of "${file#src/}"
  own_folder=$folder
  # A file in a folder of no layer was refused above; what it includes cannot climb from nowhere.
  [ -n "${rank[$own_folder]+set}" ] || continue
  target=${resolved[$i]}
  # The include as written, and the file it names when the spelling does not show it plainly.
  said=${spellings[$i]}
  if [[ $target == ../* ]]; then
    echo "layer-check: $site includes $said, that is $(realpath -m --relative-to=. "${found[$i]}"), which is outside src/ and so in no layer"
    strays=$((strays + 1))
    continue
  fi
  [ "${said:1:-1}" = "$target" ] || said+=", that is src/$target"
  folder_of "$target"
  if [ -z "${rank[$folder]+set}" ]; then
    echo "layer-check: $site includes $said, which is in src/$folder/, a folder of no layer"
    strays=$((strays + 1))
  elif ((rank[$folder] > rank[$own_folder])); then
    echo "layer-check: $site includes $said ($folder is above $own_folder)"
    climbs=$((climbs + 1))
  fi
done

((strays == 0)) || echo "layer-check: $strays folder(s) or include(s) in no layer"
((climbs == 0)) || echo "layer-check: $climbs include(s) climb; the order, bottom to top: $order"
((strays + climbs == 0)) || exit 1
echo "layer-check: ${#files[@]} files keep the order $order"
