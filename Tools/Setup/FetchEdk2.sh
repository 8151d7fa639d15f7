#!/usr/bin/env bash
# Prints the path of a ready EDK II 2022.11 tree: Debian's source package with BaseTools built.
#
# The tree is kept in a cache outside the work tree. Several checkouts may ask at once: a lock lets one of them
# prepare it, in a private folder that is renamed into place only when it is complete.
set -euo pipefail

cache="${QZ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qz-platform}"
tree="$cache/edk2-2022.11"
mkdir -p "$cache"

ready() { [ -f "$tree/.ready" ]; }
ready && { echo "$tree"; exit 0; }

exec 9>"$cache/edk2.lock"
flock 9
ready && { echo "$tree"; exit 0; }
# A folder in the tree's place that this script did not finish would swallow the new tree (mv moves into it).
[ ! -e "$tree" ] || {
  echo "error: $tree exists but was not prepared by this script; remove it to fetch EDK II again" >&2
  exit 1
}

work=$(mktemp -d "$cache/edk2.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT

# apt-get source needs a deb-src list. Derive a private one from the machine's own sources, changing nothing
# system-wide.
mkdir -p "$work/apt/parts" "$work/apt/lists/partial"
shopt -s nullglob
for sources in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$sources" >"$work/apt/parts/$(basename "$sources")"
done
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && grep -E '^deb ' "$list" | sed 's/^deb /deb-src /' >>"$work/apt/parts/derived.list" || true
done
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o APT::Sandbox::User=root)

echo "Fetching the EDK II 2022.11 source (apt-get source edk2) into $cache" >&2
apt-get -qq "${apt_options[@]}" update >&2
(cd "$work" && apt-get -qq "${apt_options[@]}" source edk2 >"$work/source.log" 2>&1) || {
  cat "$work/source.log" >&2
  echo "error: apt-get source edk2 failed" >&2
  exit 1
}
source_dir=$(find "$work" -maxdepth 1 -type d -name 'edk2-*' | head -n1)
grep -q 'edk2-stable202211' "$source_dir/debian/changelog" 2>/dev/null ||
  grep -q '^edk2 (2022.11' "$source_dir/debian/changelog" || {
  echo "error: apt-get source edk2 did not give EDK II 2022.11" >&2
  exit 1
}

echo "Building EDK II BaseTools" >&2
make -s -C "$source_dir/BaseTools" -j"$(nproc)" >"$work/basetools.log" 2>&1 || {
  tail -n 40 "$work/basetools.log" >&2
  echo "error: building EDK II BaseTools failed" >&2
  exit 1
}

touch "$source_dir/.ready"
mv "$source_dir" "$tree"
echo "$tree"
