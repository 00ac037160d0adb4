#!/usr/bin/env bash
# Tries the README's set-up as a new user would, on a fresh Debian 12: makes a minimal bookworm tree with
# debootstrap, adds git and make (what the README asks for first), gives it the host's trust store, clones
# this checkout's HEAD into it and runs `make test` there as root with CI=true. Not part of `make test` or
# CI: it installs every package from scratch and builds everything, which takes a long while.
#
#   sudo bash scripts/fresh-debian-test.sh [FOLDER]
#
# FOLDER (default /var/tmp/quillmark-fresh-debian) must not exist yet; it is made root's alone, and the
# debootstrap log goes to a private temporary file. The tree is removed after a passing run unless
# KEEP_CHROOT=1, and kept after a failing one, whose message names the step that failed. Needs root and
# debootstrap (apt-get install debootstrap). The TOML conformance files go beside the clone, from
# ../shared/testdata or QM_TESTDATA_DIR.
# Packages come from the Debian mirror the host's apt uses; the trust store is copied from the host, as a
# machine behind a company proxy has its root there, so apt and npm inside trust what the host trusts.
set -euo pipefail
self=$(realpath "$0")
repo=$(cd "$(dirname "$self")/.." && pwd)

say() { echo "fresh-debian: $*"; }

# Runs in a mount namespace of its own, so that nothing mounted for the tree can reach the host's mounts.
# What the exit trap reads is global: it also runs after a failure deep in a function, under set -u.
inside_namespace() {
  root=$1 head=$2 testdata=$3 step="reading the host's apt sources"
  local started=$SECONDS
  trap finish EXIT
  # A signal still ends in the exit trap, so the mounts go however the run ends.
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # Debian's mirrors as the host's apt knows them (sources.list or .sources alike).
  local targets mirror security
  targets=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' | sort -u)
  mirror=$(awk '$1 == "bookworm" {print $2; exit}' <<<"$targets")
  security=$(awk '$1 == "bookworm-security" {print $2; exit}' <<<"$targets")
  if [ -z "$mirror" ]; then
    say "the host's apt has no source for Debian 12 (bookworm) to make the tree from"
    exit 1
  fi

  step=debootstrap
  say "debootstrap --variant=minbase bookworm from $mirror"
  # A private file (mktemp makes it new, readable by root alone), not a fixed name beside the tree that
  # someone else could have put a link at.
  local log
  log=$(mktemp --tmpdir fresh-debian-debootstrap.XXXXXXXX.log)
  debootstrap --variant=minbase --include=git,make bookworm "$root" "$mirror" >"$log" 2>&1 || {
    local status=$?
    tail -n 30 "$log"
    say "its log: $log"
    exit "$status"
  }
  rm -f "$log"
  # The tree's folder was made private so that nobody could slip anything into it first; now that it is a
  # system whose every file is root's, it opens like any root folder (apt downloads as its own user).
  chmod 755 "$root"

  step="giving the tree the host's apt sources and trust store"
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

  step="cloning $head into the tree"
  git clone --quiet "$repo" "$root/root/quillmark"
  git -C "$root/root/quillmark" checkout --quiet --detach "$head"
  say "cloned $(git -C "$root/root/quillmark" log -1 --format='%h %s' | cut -c1-90)"
  if [ -n "$testdata" ]; then
    step="copying the conformance files into the tree"
    mkdir -p "$root/root/shared"
    cp -r "$testdata" "$root/root/shared/testdata"
  fi

  step="mounting /proc, /sys and /dev into the tree"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --make-rslave "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"

  step="make test"
  say "make test inside, as root, with CI=true (tree made in $((SECONDS - started)) s)"
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI=true \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /root/quillmark && make test'
  exit 0
}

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

finish() {
  local status=$?
  trap - EXIT
  unmount_all
  [ "$status" -eq 0 ] || say "$step failed (exit $status)"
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
# The folder it goes in, resolved; the name itself is not, so that a link planted at it is refused below
# rather than followed to wherever it points.
folder=${1:-/var/tmp/quillmark-fresh-debian}
parent=$(realpath -e -- "$(dirname -- "$folder")") || { say "$(dirname -- "$folder") does not exist"; exit 1; }
root=${parent%/}/$(basename -- "$folder")
if [ -e "$root" ] || [ -L "$root" ]; then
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

# Made here, private, and refused when anything already has the name: under a shared folder such as
# /var/tmp, someone else could otherwise make it (or a link by its name) between the check above and now.
if ! mkdir -m 700 -- "$root"; then
  say "cannot make $root as a new folder of root's alone; name one that does not exist, in a folder that does"
  exit 1
fi
started=$SECONDS
status=0
unshare --mount --propagation private bash "$self" --inside-namespace "$root" "$head" "$testdata" || status=$?
elapsed=$((SECONDS - started))
took="$((elapsed / 60)) min $((elapsed % 60)) s"
if [ "$status" -ne 0 ]; then
  say "the fresh Debian 12 run stopped (exit $status) after $took; the tree is kept in $root"
  exit "$status"
fi
say "make test passed in the fresh Debian 12 in $took"
case ${KEEP_CHROOT:-0} in
  1 | true | yes | on) say "the tree is kept in $root" ;;
  # The mounts lived in the namespace, which is gone; --one-file-system still keeps rm out of anything
  # that might be mounted there.
  *) rm -rf --one-file-system "$root" ;;
esac
