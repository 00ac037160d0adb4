#!/usr/bin/env bash
# Installs what quillmark needs to build, run and test, and nothing that is already there.
# Safe to run again: every step checks first.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang clang-format clang-19 libclang-rt-19-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev openssl libicu-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-bin fonts-noto-cjk
  xvfb xauth imagemagick xdotool
  libgtest-dev libgmock-dev googletest libbenchmark-dev libtomlplusplus-dev
  nodejs chromium
  jq iproute2 util-linux  # make test-clients: reading the request log, a namespace with loopback only
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tools want a newer Node than some systems ship (Debian 12's has no npm either); where the one
# on PATH does not fit, a pinned one is fetched into .tools/node.
bash scripts/node.sh ensure

# The page's tool chain, pinned by the committed lock file.
if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.quillmark-lock
  if [ ! -f "$stamp" ] || ! cmp -s web/package-lock.json "$stamp"; then
    (cd web && bash ../scripts/node.sh exec npm ci --no-audit --no-fund --loglevel=error)
    cp web/package-lock.json "$stamp"
  fi
fi
echo "setup: ready"
