#!/bin/sh
# Runs every benchmark binary (*_bench) found in the build directory given as $1, then every
# benchmark script beside this one (bench/*_bench.sh), which drive the built door as a process.
# Extra arguments for each binary may be given in BENCH_ARGS.
set -eu
dir=${1:?usage: run-all.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
found=0
status=0
for bench in "$dir"/*_bench; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  found=1
  echo "== $(basename "$bench")"
  # shellcheck disable=SC2086
  "$bench" ${BENCH_ARGS:-} || status=1
done
if [ "$found" -eq 0 ]; then
  echo "no *_bench binaries in $dir" >&2
  exit 1
fi
for script in "$here"/*_bench.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  sh "$script" "$dir" || status=1
done
exit "$status"
