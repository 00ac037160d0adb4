#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it (the repository's .clang-format).
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cc' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
  grep -o '^[^:]*' "$report" | sort -u | sed 's/^/format-check: differs: /'
  echo "format-check: run 'make format' to fix"
  exit 1
fi
echo "format-check: ${#files[@]} files formatted"
