#!/usr/bin/env bash
# Installs what is missing, builds, and starts quillmark. Without a display it runs inside a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
program=${BUILD_DIR:-build}/quillmark
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$program"
fi
exec "$program"
