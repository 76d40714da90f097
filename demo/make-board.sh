#!/bin/sh
# Regenerates the demo board in demo/ with the board generator: PCBOARD.DAT, USERS,
# PCBOARD.SYS (a remote caller, MARY JENKINS) and the door's PORCHLT.CNF.
# Usage: sh demo/make-board.sh [build-dir]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -x "$build/mkboard" ]; then
  echo "make-board: $build/mkboard not found; run make first" >&2
  exit 1
fi
# A day and more of time, so the demo call never runs out whenever it is started.
"$build/mkboard" "$root/demo" --caller=2 --time-allowed=1500
