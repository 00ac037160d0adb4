#!/usr/bin/env bash
# scripts/layer-check.sh against a small tree with the real layer folders: each case plants one include in
# one file and expects the check's verdict and its line about it. Then the real tree must pass.
set -euo pipefail
repo=$(realpath "$(dirname "$0")/../..")
check=$repo/scripts/layer-check.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The tree every case starts from: a header in most layers, a header directly under src/ (the shell's), a
# fragment with a non-header name, and a header outside src/.
base=$scratch/base
mkdir -p "$base/scripts" "$base/tests/support"
cp "$check" "$base/scripts/"
for header in platform/files.h common/text.h formats/url.h patch/key_path.h gateway/plan.h store/commit.h \
  store/table.inc setup/import.h app/state.h shell/window.h main.h; do
  mkdir -p "$base/src/$(dirname "$header")"
  echo "#pragma once" >"$base/src/$header"
done
printf '#include "gateway/plan.h"\n' >"$base/src/gateway/plan.cc"
printf '#include "app/state.h"\n' >"$base/src/main.cc"
echo "#pragma once" >"$base/tests/support/fake_home.h"

# file (under src/) | the planted line | a further file to create (under src/) | the line the check must
# print about it, empty when it must pass | the last line it must print. The planted line is line 2.
readonly CASES='
gateway/plan.cc|#include "../store/commit.h"||src/gateway/plan.cc:2 includes "../store/commit.h", that is src/store/commit.h (store is above gateway)|1 include(s) climb
gateway/plan.cc|#include <store/commit.h>||src/gateway/plan.cc:2 includes <store/commit.h> (store is above gateway)|1 include(s) climb
gateway/plan.cc|#include "platform/../store/commit.h"||src/gateway/plan.cc:2 includes "platform/../store/commit.h", that is src/store/commit.h (store is above gateway)|1 include(s) climb
gateway/plan.cc|#include "./setup/import.h"||src/gateway/plan.cc:2 includes "./setup/import.h", that is src/setup/import.h (setup is above gateway)|1 include(s) climb
store/commit.cc|  #  include "gateway/../setup/import.h"||src/store/commit.cc:2 includes "gateway/../setup/import.h", that is src/setup/import.h (setup is above store)|1 include(s) climb
setup/import.cc|#include "../main.h"||src/setup/import.cc:2 includes "../main.h", that is src/main.h (shell is above setup)|1 include(s) climb
gateway/plan.cc|#include "store/table.inc"||src/gateway/plan.cc:2 includes "store/table.inc" (store is above gateway)|1 include(s) climb
gateway/plan.hpp|#include "store/commit.h"||src/gateway/plan.hpp:2 includes "store/commit.h" (store is above gateway)|1 include(s) climb
gateway/plan.hh|#include "store/commit.h"||src/gateway/plan.hh:2 includes|1 include(s) climb
gateway/plan.hxx|#include "store/commit.h"||src/gateway/plan.hxx:2 includes|1 include(s) climb
gateway/plan.h++|#include "store/commit.h"||src/gateway/plan.h++:2 includes|1 include(s) climb
gateway/plan.H|#include "store/commit.h"||src/gateway/plan.H:2 includes|1 include(s) climb
gateway/plan.inc|#include "store/commit.h"||src/gateway/plan.inc:2 includes|1 include(s) climb
gateway/plan.inl|#include "store/commit.h"||src/gateway/plan.inl:2 includes|1 include(s) climb
gateway/plan.ipp|#include "store/commit.h"||src/gateway/plan.ipp:2 includes|1 include(s) climb
gateway/plan.tpp|#include "store/commit.h"||src/gateway/plan.tpp:2 includes|1 include(s) climb
gateway/plan.cpp|#include "store/commit.h"||src/gateway/plan.cpp:2 includes|1 include(s) climb
gateway/plan.cxx|#include "store/commit.h"||src/gateway/plan.cxx:2 includes|1 include(s) climb
gateway/plan.c++|#include "store/commit.h"||src/gateway/plan.c++:2 includes|1 include(s) climb
gateway/plan.C|#include "store/commit.h"||src/gateway/plan.C:2 includes|1 include(s) climb
gateway/plan.c|#include "store/commit.h"||src/gateway/plan.c:2 includes|1 include(s) climb
gateway/plan.cc|#include "../../tests/support/fake_home.h"||src/gateway/plan.cc:2 includes "../../tests/support/fake_home.h", that is tests/support/fake_home.h, which is outside src/ and so in no layer|1 folder(s) or include(s) in no layer
gateway/plan.cc|#include <extra/thing.h>|extra/thing.h|src/gateway/plan.cc:2 includes <extra/thing.h>, which is in src/extra/, a folder of no layer|2 folder(s) or include(s) in no layer
gateway/plan.cc|#include "common/text.h"|extra/thing.h|src/extra/ is in no layer; add it to the order|1 folder(s) or include(s) in no layer
gateway/plan.cc|#include <vector>|||files keep the order
gateway/plan.cc|#include <nlohmann/json.hpp>|||files keep the order
gateway/plan.cc|#include "plan.h"|||files keep the order
gateway/plan.cc|#include "gateway/plan.h"|||files keep the order
gateway/plan.cc|#include "../platform/files.h"|||files keep the order
gateway/plan.cc|#include <common/text.h>|||files keep the order
gateway/plan.cc|#include "store/commit.h"|gateway/store/commit.h||files keep the order
main.cc|#include "shell/window.h"|||files keep the order
'

failures=0
n=0
while IFS='|' read -r file planted extra message summary; do
  [ -n "$file" ] || continue
  n=$((n + 1))
  tree=$scratch/case-$n
  cp -r "$base" "$tree"
  mkdir -p "$(dirname "$tree/src/$file")"
  printf '// planted\n%s\n' "$planted" >"$tree/src/$file"
  if [ -n "$extra" ]; then
    mkdir -p "$(dirname "$tree/src/$extra")"
    echo "#pragma once" >"$tree/src/$extra"
  fi
  status=0
  output=$(bash "$tree/scripts/layer-check.sh" 2>&1) || status=$?
  wrong=()
  if [ -n "$message" ]; then
    [ "$status" -eq 1 ] || wrong+=("exit code $status, not 1")
    grep -q -F -- "layer-check: $message" <<<"$output" || wrong+=("no line \"$message\"")
  else
    [ "$status" -eq 0 ] || wrong+=("exit code $status, not 0")
  fi
  [[ $(tail -n1 <<<"$output") == *"$summary"* ]] || wrong+=("last line without \"$summary\"")
  if ((${#wrong[@]} == 0)); then
    echo "ok      $file: $planted"
  else
    echo "FAILED  $file: $planted"
    printf '  %s\n' "${wrong[@]}"
    echo "  the check said:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  fi
done <<<"$CASES"

if bash "$check" >"$scratch/real.out" 2>&1; then
  echo "ok      the real tree keeps the order"
else
  echo "FAILED  the real tree:"
  sed 's/^/    /' "$scratch/real.out"
  failures=$((failures + 1))
fi

if ((failures > 0)); then
  echo "$failures of $((n + 1)) cases failed"
  exit 1
fi
echo "all $((n + 1)) cases passed"
