#!/usr/bin/env bash
# The guide test's line width is counted in characters, as Notepad's
# columns are, not in bytes: the guide with one line more, a line of 78
# characters with accents (more than 78 bytes), passes; with one of 79, it
# fails.
#
#   guide_width_test.sh GUIDE TOOL_EXE
set -euo pipefail
guide=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/checks.sh
source "$here/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# A line of $1 characters, accented letters among them.
line_of() {
  local text=""
  while [ "${#text}" -lt "$1" ]; do text+="Configuração já concluída, não é? "; done
  printf '%s' "${text:0:$1}"
}
export LC_ALL=C.UTF-8

# Rows: the outcome expected, what the line is, its length in characters,
# what ends it.
cases=(
  passes "78 characters with accents" 78 $'\n'
  passes "78 characters with accents, then CRLF" 78 $'\r\n'
  fails "79 characters with accents" 79 $'\n'
)
as_expected() {
  local expected=$1 length=$2 end=$3 outcome=passes
  [ "$(line_of "$length" | wc -c)" -gt 78 ] || return 1  # more bytes than columns
  { cat "$guide"; line_of "$length"; printf '%s' "$end"; } >"$work/LEIAME.txt"
  "$here/guide_test.sh" "$work/LEIAME.txt" "$exe" >"$work/log" 2>&1 || outcome=fails
  [ "$outcome" = "$expected" ] && return 0
  grep -v '^ok: ' "$work/log" | sed 's/^/    /'
  return 1
}
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  check "the guide test ${cases[i]} with a line of ${cases[i + 1]}" \
    as_expected "${cases[i]}" "${cases[i + 2]}" "${cases[i + 3]}"
done

checks_done
