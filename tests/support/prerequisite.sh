# shellcheck shell=bash
# Sourced by shell tests. What a test needs from outside the project (Xvfb,
# the drag source, ...): where it is missing, the test is skipped on a
# developer's machine (exit 77, which ctest counts as skipped) but fails
# under CI (CI=true), so that no test there goes unrun unseen. The same rule
# as tests/support/Prerequisite.h for C++ tests.

# missing <what>: ends the test, saying what is missing.
missing() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $* (under CI every prerequisite must be there)"
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}
