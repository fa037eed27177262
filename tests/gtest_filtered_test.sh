#!/usr/bin/env bash
# gtest_filtered.sh on a fake GoogleTest program (tests/fake_gtest.sh): it
# passes a filter whose every case passes or skips, and fails one with a
# pattern that matches nothing (a renamed case), one that selects a case
# that then does not run, a failing case, and a filter that selects nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/checks.sh
source "$here/checks.sh"

# Rows: the outcome expected, what the row is, the filter.
cases=(
  passes "every case selected passes" 'Suite.Passes:Other.*'
  passes "the only case selected skips" 'Suite.Skips'
  passes "negative patterns leave out the failing and the missing case" 'Suite.*:Other.*-Suite.Fails:Suite.NeverRuns'
  fails "a pattern matches nothing" 'Suite.Passes:Renamed.*'
  fails "a case selected does not run" 'Suite.Passes:Suite.NeverRuns'
  fails "a case selected fails" 'Suite.Fails'
  fails "the filter selects nothing" 'Nothing.*'
)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
trap 'exit 1' INT TERM
as_expected() {
  local expected=$1 filter=$2 outcome=passes
  "$here/gtest_filtered.sh" "$filter" "$here/fake_gtest.sh" >"$log" 2>&1 || outcome=fails
  [ "$outcome" = "$expected" ] && return 0
  sed 's/^/    /' "$log"
  return 1
}
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  check "${cases[i]} where ${cases[i + 1]} ('${cases[i + 2]}')" as_expected "${cases[i]}" "${cases[i + 2]}"
done

checks_done
