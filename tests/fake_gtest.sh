#!/usr/bin/env bash
# A GoogleTest program's outside, for the test of gtest_filtered.sh: it
# lists and runs five cases as GoogleTest does (its listing, its [ RUN ],
# [       OK ], [  SKIPPED ] and [  FAILED  ] lines, and its exit code), on
# GoogleTest's --gtest_filter (patterns separated by ':', negative ones
# after '-').
#
#   Suite.Passes, Suite.Skips (GTEST_SKIP), Suite.Fails,
#   Suite.NeverRuns (listed, but the run leaves it out), Other.Passes
set -euo pipefail
tests=(Suite.Passes Suite.Skips Suite.Fails Suite.NeverRuns Other.Passes)
list=no
filter='*'
for argument in "$@"; do
  case "$argument" in
    --gtest_list_tests) list=yes ;;
    --gtest_filter=*) filter=${argument#--gtest_filter=} ;;
    *) echo "fake_gtest: unknown argument $argument" >&2; exit 2 ;;
  esac
done

# Whether `test` matches one of the ':'-separated glob patterns.
matches() {
  local test=$1 pattern patterns
  IFS=: read -r -a patterns <<<"$2"
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    [[ $test == $pattern ]] && return 0
  done
  return 1
}
positive=${filter%%-*}
negative=
[[ $filter != *-* ]] || negative=${filter#*-}
selected=()
for test in "${tests[@]}"; do
  if matches "$test" "${positive:-*}" && ! matches "$test" "$negative"; then selected+=("$test"); fi
done

if [ "$list" = yes ]; then
  suite=""
  for test in "${selected[@]}"; do
    [ "${test%%.*}." = "$suite" ] || { suite=${test%%.*}.; echo "$suite"; }
    echo "  ${test#*.}"
  done
  exit 0
fi
echo "Note: Google Test filter = $filter"
status=0
for test in "${selected[@]}"; do
  case "$test" in
    Suite.NeverRuns) continue ;;
    Suite.Skips) printf '[ RUN      ] %s\n[  SKIPPED ] %s (0 ms)\n' "$test" "$test" ;;
    Suite.Fails) printf '[ RUN      ] %s\n[  FAILED  ] %s (0 ms)\n' "$test" "$test"; status=1 ;;
    *) printf '[ RUN      ] %s\n[       OK ] %s (0 ms)\n' "$test" "$test" ;;
  esac
done
exit "$status"
