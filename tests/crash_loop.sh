#!/bin/sh
# The long run of the kill test: doors voting, commenting and rendering verdicts on shared
# users, killed with SIGKILL at random instants, round after round, each round checked.  A
# second sweep kills within the first 80 ms, where the verdicts fall.
# Usage: tests/crash_loop.sh [ROUNDS [SEED]]   (builds first; default 300 rounds a sweep)
set -eu
cd "$(dirname "$0")/.."
make build JOBS="${JOBS:-4}" >/dev/null
cd build
seed="${2:-$(date +%s)}"
for delay in 400 80; do
  echo "kills within $delay ms, seed $seed"
  CRASH_ROUNDS="${1:-300}" CRASH_SEED="$seed" CRASH_MAX_DELAY_MS="$delay" \
    PORCHLIGHT_BIN="$PWD/porchlight" PORCHLIGHT_MKBOARD="$PWD/mkboard" \
    ./e2e_test --gtest_filter='CrashConsistencyTest.DoorsKilledAtRandomInstantsLeaveConsistentFiles'
done
