#!/bin/sh
# The long run of the kill test: doors voting, commenting and rendering verdicts on shared
# users, killed with SIGKILL at random instants, round after round, each round checked.
# Usage: tests/crash_loop.sh [ROUNDS [SEED]]   (builds first; default 300 rounds)
set -eu
cd "$(dirname "$0")/.."
make build JOBS="${JOBS:-4}" >/dev/null
cd build
CRASH_ROUNDS="${1:-300}" CRASH_SEED="${2:-$(date +%s)}" \
  PORCHLIGHT_BIN="$PWD/porchlight" PORCHLIGHT_MKBOARD="$PWD/mkboard" \
  ./e2e_test --gtest_filter='CrashConsistencyTest.DoorsKilledAtRandomInstantsLeaveConsistentFiles'
