#!/bin/sh
# The long run of the kill test: nine nodes a round on the same users (four voters voting and
# commenting, the same candidate on two nodes and two more rendering verdicts that rewrite the
# answers file, an applicant appending his questionnaire to it), killed with SIGKILL at
# random instants, round after round, every file they leave checked: whole records, no
# voter twice, each verdict counted and logged at most once and only after its level, whole
# answers entries, node status files naming a process gone.  A second sweep kills within the
# first 80 ms, where the verdicts fall.
# Usage: tests/crash_loop.sh [ROUNDS [SEED]]   (builds first; default 300 rounds a sweep)
set -eu
cd "$(dirname "$0")/.."
make build JOBS="${JOBS:-6}" >/dev/null
cd build
seed="${2:-$(date +%s)}"
for delay in 400 80; do
  echo "kills within $delay ms, seed $seed"
  CRASH_ROUNDS="${1:-300}" CRASH_SEED="$seed" CRASH_MAX_DELAY_MS="$delay" \
    PORCHLIGHT_BIN="$PWD/porchlight" PORCHLIGHT_MKBOARD="$PWD/mkboard" \
    ./e2e_test --gtest_filter='CrashConsistencyTest.DoorsKilledAtRandomInstantsLeaveConsistentFiles'
done
