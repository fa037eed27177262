#!/usr/bin/env bash
# Every shell script of the project (the files of scripts/, tests/ and .ci/
# that start with a shell's #! line) passes shellcheck. Prints each finding
# as FILE:LINE:COLUMN, then which scripts have findings; fails when any has,
# or when it finds no script at all.
#
#   tests/shellcheck.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

fail() {
  echo "shellcheck: $*" >&2
  exit 1
}

command -v shellcheck >/dev/null || fail "shellcheck is not installed (scripts/bootstrap installs it)"
scripts=()
for file in scripts/* tests/* .ci/*; do
  [ -f "$file" ] || continue
  IFS= read -r first <"$file" || true
  case "$first" in
    "#!"*[/\ ]sh | "#!"*[/\ ]bash | "#!"*[/\ ]"sh "* | "#!"*[/\ ]"bash "*) scripts+=("$file") ;;
  esac
done
[ "${#scripts[@]}" -gt 0 ] || fail "no shell script found in $PWD"

failed=()
for script in "${scripts[@]}"; do
  shellcheck --external-sources --format=gcc "$script" || failed+=("$script")
done
[ "${#failed[@]}" -eq 0 ] || fail "${#failed[@]} of ${#scripts[@]} scripts have findings: ${failed[*]}"
echo "shellcheck: ${#scripts[@]} scripts, no findings"
