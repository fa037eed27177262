#!/usr/bin/env bash
# Sourced by the shell tests: one line for each check, and a count at the
# end, so that a run goes on past a failed check and says what failed.
#
#   check WHAT COMMAND...   runs COMMAND; "ok: WHAT" or "FAILED: WHAT"
#   checks_done             "N passed, N failed"; fails if any failed
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
checks_done() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
