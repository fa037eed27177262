#!/usr/bin/env bash
# Runs a GoogleTest program on a filter and fails where the filter names
# more than it ran: every pattern of the filter must match at least one
# test, and the run must pass (or skip) exactly as many tests as the filter matches.
# (GoogleTest itself passes a filter that matches nothing: "0 tests".)
#
#   gtest_filtered.sh FILTER COMMAND [ARGS...]
#
# COMMAND ARGS is the test program, with whatever runs it (Wine); the
# filter is GoogleTest's: patterns separated by ':', negative ones after '-'.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: gtest_filtered.sh FILTER COMMAND [ARGS...]" >&2; exit 2; }
filter=$1
shift

fail() {
  echo "gtest_filtered: $*" >&2
  exit 1
}

# The tests the filter selects, as Suite.Name.
listing=$("$@" --gtest_list_tests "--gtest_filter=$filter" | tr -d '\r') ||
  fail "could not list the tests of $*"
selected=()
suite=""
while IFS= read -r line; do
  case "$line" in
    "" | "Note: "*) ;;
    " "*) name=${line#"${line%%[! ]*}"}; selected+=("$suite${name%% *}") ;;
    *) suite=${line%% *} ;;
  esac
done <<<"$listing"

IFS=: read -r -a patterns <<<"${filter%%-*}"
for pattern in "${patterns[@]}"; do
  [ -n "$pattern" ] || continue
  found=no
  for test in "${selected[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    if [[ $test == $pattern ]]; then found=yes; break; fi
  done
  [ "$found" = yes ] || fail "'$pattern' matches no test of $*"
done

output=$("$@" "--gtest_filter=$filter" 2>&1 | tr -d '\r') && status=0 || status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || exit "$status"
count() { sed -n "s/^\\[  $1 \\] \\([0-9]*\\) tests\\{0,1\\}[.,].*/\\1/p" <<<"$output" | head -n 1; }
passed=$(count "PASSED ")
skipped=$(count SKIPPED)
ran=$((${passed:-0} + ${skipped:-0}))
[ "$ran" -eq "${#selected[@]}" ] || fail "the filter selects ${#selected[@]} tests, but $ran ran"
