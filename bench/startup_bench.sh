#!/bin/sh
# The whole life of a remote call on the demo board, as a process: start-up (PCBOARD.SYS,
# PCBOARD.DAT, USERS, the configuration), the voting menu left at once with Q and Y, and the
# shut-down that writes PCBoard's files back.  Prints the median wall time over the runs and
# the peak resident memory; the goals are under 20 ms and under 8 MB.
# Usage: sh bench/startup_bench.sh [build-dir] [runs]   (defaults: build-bench, 25)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
runs=${2:-25}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
[ -x "$door" ] || { echo "startup_bench: $door not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "startup_bench: /usr/bin/time is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porchlight-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do unset "$v"; done
unset PORCHLIGHT_LOCAL_TTY PRODEBUG COMSPEC 2>/dev/null || true

times="$work/times"
rss="$work/rss"
: >"$times"
: >"$rss"
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  run="$work/run"
  rm -rf "$run"
  mkdir -p "$run"
  cp "$root/demo/PCBOARD.DAT" "$root/demo/USERS" "$root/demo/PCBOARD.SYS" \
    "$root/demo/PORCHLT.CNF" "$run/"
  [ -d "$root/demo/screens" ] && cp -R "$root/demo/screens/." "$run/"
  mkfifo "$run/line"
  (
    cd "$run"
    # The caller's line stays open (its end would be a hang-up); Q and Y leave the menu.
    exec 3<>line
    printf 'Q\rY\r' >&3
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss.one" "$door" PORCHLT.CNF . <line >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >>"$times"
  )
  cat "$work/rss.one" >>"$rss"
done

median_us=$(sort -n "$times" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
peak_kb=$(sort -n "$rss" | tail -1)
echo "startup+shutdown of a remote session, $runs runs:"
echo "  median wall time: $((median_us / 1000)).$(printf '%03d' $((median_us % 1000))) ms (goal < 20 ms)"
echo "  peak resident memory: $peak_kb KB (goal < 8192 KB)"
