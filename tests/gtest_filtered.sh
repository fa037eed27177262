#!/usr/bin/env bash
# Runs a GoogleTest program on a filter and fails where the filter names
# more than it ran: every pattern of the filter must match at least one
# test, and every test the filter selects must start and pass (or skip).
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
[ "${#selected[@]}" -gt 0 ] || fail "the filter selects no test of $*"

# The run's output shows as it comes (a run cut short by a timeout still
# shows how far it got), and is kept to see which tests started.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
trap 'exit 1' INT TERM
status=0
"$@" "--gtest_filter=$filter" 2>&1 | tr -d '\r' | tee "$log" || status=$?
[ "$status" -eq 0 ] || exit "$status"
started=" $(sed -n 's/^\[ RUN      \] \([^ ]*\).*/\1/p' "$log" | tr '\n' ' ')"
missing=()
for test in "${selected[@]}"; do
  [[ $started == *" $test "* ]] || missing+=("$test")
done
[ "${#missing[@]}" -eq 0 ] ||
  fail "the filter selects ${#selected[@]} tests, but ${#missing[@]} did not run (disabled?): ${missing[*]}"
