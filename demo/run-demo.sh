#!/bin/sh
# Runs the door on the demo board as the sysop at the console: the board (its files and the
# display screens) is copied to demo/run/, which is the door's current directory, so every file
# the door writes lands in the copy.
# Usage: sh demo/run-demo.sh [build-dir]   (default: build)
# PORCHLIGHT_DEMO_RUN names another directory for the copy (the end-to-end test uses one).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
if [ ! -x "$door" ]; then
  echo "run-demo: $door not found; run make first" >&2
  exit 1
fi

run=${PORCHLIGHT_DEMO_RUN:-$root/demo/run}
rm -rf "$run"
mkdir -p "$run"
for f in "$root"/demo/*; do
  if [ -f "$f" ] && [ "${f%.sh}" = "$f" ]; then cp "$f" "$run/"; fi
done
if [ -d "$root/demo/screens" ]; then
  cp -R "$root/demo/screens/." "$run/"
fi

# No drive mappings: the board's paths are plain names in the current directory.
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do
  unset "$v"
done
cd "$run"
exec "$door" PORCHLT.CNF . LOCAL
