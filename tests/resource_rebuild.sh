#!/usr/bin/env bash
# A change to the manifest, then to the icon, rebuilds the executable with
# it: in a copy of the sources, built once, each change is made and the
# tool rebuilt, and its bytes must change each time (the manifest's new
# text must be in them).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "resource_rebuild: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
"$src/scripts/copy-sources" "$work/src"
cd "$work/src"
exe=build/shell/DesabilitarDaruma.exe
build() {
  cmake --build --preset default --target DesabilitarDaruma -j "$(nproc)" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "the build failed"; }
}
cmake --preset default -DBUILD_TESTING=OFF >/dev/null
build
before=$(sha256sum <"$exe")

# A real change: comments do not reach the executable.
manifest=resources/DesabilitarDaruma.manifest
marker="Desabilitar DarumaFramework, recompilado"
grep -q "<description>Desabilitar DarumaFramework</description>" "$manifest" ||
  fail "$manifest has no description to change"
sed -i "s|<description>Desabilitar DarumaFramework</description>|<description>$marker</description>|" "$manifest"
build
after_manifest=$(sha256sum <"$exe")
[ "$after_manifest" != "$before" ] || fail "the executable did not change with the manifest"
grep -qF "$marker" "$exe" || fail "the executable changed, but not to the new manifest"

# One byte of the icon's pictures, far from its headers.
icon=resources/mainicon.ico
size=$(stat -c %s "$icon")
offset=$((size - 64))
byte=x
[ "$(od -An -c -j "$offset" -N1 "$icon" | tr -d ' ')" != x ] || byte=y
printf '%s' "$byte" | dd of="$icon" bs=1 seek="$offset" conv=notrunc 2>/dev/null
build
after_icon=$(sha256sum <"$exe")
[ "$after_icon" != "$after_manifest" ] || fail "the executable did not change with the icon"
echo "resource_rebuild: the executable changed with the manifest and with the icon"
