#!/bin/sh
# The whole life of a remote call on the demo board, as a process: start-up (PCBOARD.SYS,
# PCBOARD.DAT, USERS, the configuration), the voting menu left at once with Q and Y, and the
# shut-down that writes PCBoard's files back.  Prints the median wall time from the door's
# start to its exit over the runs (and its processor time, from wait4), and the peak resident
# memory (from a second run of each under /usr/bin/time); the goals are under 20 ms and under
# 8 MB.
# Usage: sh bench/startup_bench.sh [build-dir] [runs]   (defaults: build-bench, 25); needs
# python3 and /usr/bin/time.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
runs=${2:-25}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
[ -x "$door" ] || { echo "startup_bench: $door not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "startup_bench: /usr/bin/time is needed" >&2; exit 1; }
command -v python3 >/dev/null 2>&1 || { echo "startup_bench: python3 is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porchlight-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do unset "$v"; done
unset PORCHLIGHT_LOCAL_TTY PRODEBUG COMSPEC 2>/dev/null || true

mkdir "$work/board"
cp "$root/demo/PCBOARD.DAT" "$root/demo/USERS" "$root/demo/PCBOARD.SYS" \
  "$root/demo/PORCHLT.CNF" "$work/board/"
[ -d "$root/demo/screens" ] && cp -R "$root/demo/screens/." "$work/board/"

status=0
python3 - "$door" "$work" "$runs" "$root/bench" <<'PY' || status=$?
import os, shutil, statistics, subprocess, sys

door, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from door_call import call_door, peak_rss_kb  # noqa: E402
board = os.path.join(work, "board")
rss_file = os.path.join(work, "rss")


def call(measure_memory):
    """One call on a fresh copy of the board: (exit code, rusage from wait4, wall seconds)."""
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(board, run)
    # Q and Y leave the menu.
    return call_door(door, run, b"Q\rY\r", subprocess.DEVNULL,
                     rss_file if measure_memory else None)


wall_ms, cpu_ms, rss_kb = [], [], []
for i in range(runs):
    code, ru, wall = call(False)
    if code != 0:
        print(f"startup_bench: run {i + 1} ended with exit code {code}", file=sys.stderr)
        sys.exit(1)
    wall_ms.append(wall * 1000)
    cpu_ms.append((ru.ru_utime + ru.ru_stime) * 1000)
    call(True)
    rss_kb.append(peak_rss_kb(rss_file))

print(f"startup+shutdown of a remote session, {runs} runs:")
print(f"  median wall time: {statistics.median(wall_ms):.3f} ms (goal < 20 ms); "
      f"processor time: median {statistics.median(cpu_ms):.2f} ms")
print(f"  peak resident memory: {max(rss_kb)} KB (goal < 8192 KB)")
PY
exit "$status"
