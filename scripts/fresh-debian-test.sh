#!/usr/bin/env bash
# Tries the README's set-up as a new user would, on a fresh Debian 12: makes a minimal bookworm tree with
# debootstrap, adds git and make (what the README asks for first), gives it the host's trust store, clones
# this checkout's HEAD into it and runs `make test` there as root with CI=true. Not part of `make test` or
# CI: it installs every package from scratch and builds everything, which takes a long while.
#
#   sudo bash scripts/fresh-debian-test.sh [FOLDER]
#
# FOLDER (default /var/tmp/quillmark-fresh-debian) must not exist yet. The tree is removed after a passing
# run unless KEEP_CHROOT=1, and kept after a failing one. Needs root and debootstrap (apt-get install
# debootstrap). The TOML conformance files go beside the clone, from ../shared/testdata or QM_TESTDATA_DIR.
# Packages come from the Debian mirror the host's apt uses; the trust store is copied from the host, as a
# machine behind a company proxy has its root there, so apt and npm inside trust what the host trusts.
set -euo pipefail
self=$(realpath "$0")
repo=$(cd "$(dirname "$self")/.." && pwd)

say() { echo "fresh-debian: $*"; }

# Runs in a mount namespace of its own, so that nothing mounted for the tree can reach the host's mounts.
inside_namespace() {
  local root=$1 head=$2 testdata=$3
  local started=$SECONDS

  # Debian's mirrors as the host's apt knows them (sources.list or .sources alike).
  local targets mirror security
  targets=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' | sort -u)
  mirror=$(awk '$1 == "bookworm" {print $2; exit}' <<<"$targets")
  security=$(awk '$1 == "bookworm-security" {print $2; exit}' <<<"$targets")
  if [ -z "$mirror" ]; then
    say "the host's apt has no source for Debian 12 (bookworm) to make the tree from"
    exit 1
  fi

  unmount_all() {
    # Whatever still runs in the tree (a test's virtual display, say) was started by this run.
    local p
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2>/dev/null || true
    done
    local m
    for m in dev sys proc; do
      if mountpoint -q "$root/$m"; then umount -R "$root/$m" || umount -R -l "$root/$m" || true; fi
    done
  }
  trap unmount_all EXIT

  say "debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase --include=git,make bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    tail -n 30 "$root.debootstrap.log"
    say "debootstrap failed; its log: $root.debootstrap.log"
    exit 1
  }
  rm -f "$root.debootstrap.log"
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
  } >"$root/etc/apt/sources.list"

  # The host's trust store, links resolved: the tree has none of the files they point at yet.
  mkdir -p "$root/etc/ssl/certs" "$root/usr/local/share/ca-certificates"
  cp -rL /etc/ssl/certs/. "$root/etc/ssl/certs/"
  if [ -d /usr/local/share/ca-certificates ]; then
    cp -rL /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  fi
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"

  git clone --quiet "$repo" "$root/root/quillmark"
  git -C "$root/root/quillmark" checkout --quiet --detach "$head"
  say "cloned $(git -C "$root/root/quillmark" log -1 --format='%h %s' | cut -c1-90)"
  if [ -n "$testdata" ]; then
    mkdir -p "$root/root/shared"
    cp -r "$testdata" "$root/root/shared/testdata"
  fi

  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --make-rslave "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"

  say "make test inside, as root, with CI=true (tree made in $((SECONDS - started)) s)"
  local status=0
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI=true \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /root/quillmark && make test' || status=$?
  unmount_all
  trap - EXIT
  exit "$status"
}

if [ "${1:-}" = --inside-namespace ]; then
  inside_namespace "$2" "$3" "$4"
fi

if [ "$(id -u)" -ne 0 ]; then
  say "run as root (sudo bash scripts/fresh-debian-test.sh): debootstrap, chroot and mounts need it"
  exit 1
fi
command -v debootstrap >/dev/null || { say "debootstrap is missing: apt-get install debootstrap"; exit 1; }
root=$(realpath -m "${1:-/var/tmp/quillmark-fresh-debian}")
if [ -e "$root" ]; then
  say "$root exists; name a folder that does not, or remove it"
  exit 1
fi
head=$(git -C "$repo" rev-parse HEAD)
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  say "the checkout has changes that are not committed; the tree gets HEAD ($head) without them"
fi

# The TOML conformance files lie beside a clone (../shared/testdata), as on CI; under CI=true their tests
# fail without them, so they go beside the clone in the tree too. QM_TESTDATA_DIR names them elsewhere.
testdata=$(realpath -m "${QM_TESTDATA_DIR:-$repo/../shared/testdata}")
if [ -d "$testdata/toml-test" ]; then
  say "the conformance files from $testdata go beside the clone"
else
  say "no conformance files at $testdata (QM_TESTDATA_DIR names them); their tests fail under CI=true"
  testdata=""
fi

mkdir -p "$root"
started=$SECONDS
status=0
unshare --mount --propagation private bash "$self" --inside-namespace "$root" "$head" "$testdata" || status=$?
elapsed=$((SECONDS - started))
took="$((elapsed / 60)) min $((elapsed % 60)) s"
if [ "$status" -ne 0 ]; then
  say "make test failed in the fresh Debian 12 (exit $status) after $took; the tree is kept in $root"
  exit "$status"
fi
say "make test passed in the fresh Debian 12 in $took"
case ${KEEP_CHROOT:-0} in
  1 | true | yes | on) say "the tree is kept in $root" ;;
  # The mounts lived in the namespace, which is gone; --one-file-system still keeps rm out of anything
  # that might be mounted there.
  *) rm -rf --one-file-system "$root" ;;
esac
