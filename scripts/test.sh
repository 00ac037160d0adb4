#!/usr/bin/env bash
# Installs what is missing, checks format and layers, builds, and runs every test (native, page, window)
# through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/format-check.sh
bash scripts/layer-check.sh
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" "$@"
