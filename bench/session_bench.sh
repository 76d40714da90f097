#!/bin/sh
# A whole remote call that votes, as a process: on a board made by mkboard, the caller lists
# the new users, votes Yea on one after reading his info form and the comments, adds a
# comment, looks at the statistics and quits back to the board.  The keys arrive typed ahead
# on the caller's line, which stays open.  Prints the processor time of the door's process
# (user + system, from wait4) and its peak resident memory (from a second call under
# /usr/bin/time) over the runs; the goals are under 50 ms in all and under 8 MB.  Each call
# is checked: exit code 0, the ballot and the comment written.
# Usage: sh bench/session_bench.sh [build-dir] [runs]   (defaults: build-bench, 25); needs
# python3 and /usr/bin/time.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
runs=${2:-25}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
mkboard="$build/mkboard"
for tool in "$door" "$mkboard"; do
  [ -x "$tool" ] || { echo "session_bench: $tool not found; build the door first" >&2; exit 1; }
done
command -v python3 >/dev/null 2>&1 || { echo "session_bench: python3 is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "session_bench: /usr/bin/time is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porchlight-session-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do unset "$v"; done
unset PORCHLIGHT_LOCAL_TTY PRODEBUG COMSPEC 2>/dev/null || true

# MARY JENKINS (record 2) calls; ANNIE FULLER has a ballot, a comment and answers on file.
mkdir "$work/board"
"$mkboard" "$work/board" --caller=2 --time-allowed=1500 \
  --user="CAROL DUNN/new/AKRON, OH/3" \
  --ballot="ANNIE FULLER/RAY TORRES/Y" \
  --comment="ANNIE FULLER/Ran a board in Bangor for years." \
  --answers="ANNIE FULLER/Annie Fuller|Bangor, Maine|A friend|The Lighthouse|Files" \
  --ballot="CAROL DUNN/RAY TORRES/Y" \
  --stats=7/2 >/dev/null
cp -R "$root/demo/screens/." "$work/board/"

status=0
python3 - "$door" "$work" "$runs" "$root/bench" <<'PY' || status=$?
import os, shutil, statistics, sys

door, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from door_call import call_door, peak_rss_kb  # noqa: E402
board = os.path.join(work, "board")
# L: the roster.  V 4: ANNIE FULLER; Y: vote on her; Y: her info form; Enter: the comments
# (the default is yes); Y: Yea; Enter: past the counts; Y: add a comment, and its text.
# S: the statistics.  Q, Y: quit, though not every new user has a vote.
keys = b"L\rV\r4\rYY\rY\rYGood sort.\rS\rQ\rY"
comment = b"Good sort.\r\n"

rss_file = os.path.join(work, "rss")


def session(i, measure_memory):
    """One call on a fresh copy of the board: (rusage from wait4, wall seconds)."""
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(board, run)
    ballots_before = os.path.getsize(os.path.join(run, "ANNIEFUL.DAT"))
    with open(os.path.join(run, "out"), "wb") as out:
        code, ru, wall = call_door(door, run, keys, out, rss_file if measure_memory else None)
    ballots_after = os.path.getsize(os.path.join(run, "ANNIEFUL.DAT"))
    with open(os.path.join(run, "ANNIEFUL.CMT"), "rb") as f:
        comments = f.read()
    if code != 0 or ballots_after != ballots_before + 257 or not comments.endswith(comment):
        with open(os.path.join(run, "out"), "rb") as f:
            shown = f.read()[-600:].decode("cp437", "replace")
        print(f"session_bench: run {i + 1} did not go as scripted (exit {code}, ballot file "
              f"{ballots_before} -> {ballots_after} bytes, comment file ends {comments[-20:]!r}); "
              f"the door's last output:\n{shown}", file=sys.stderr)
        sys.exit(1)
    return ru, wall


cpu_ms, wall_ms, rss_kb = [], [], []
for i in range(runs):
    ru, wall = session(i, False)
    cpu_ms.append((ru.ru_utime + ru.ru_stime) * 1000)
    wall_ms.append(wall * 1000)
    session(i, True)
    rss_kb.append(peak_rss_kb(rss_file))

cpu_ms.sort()
print(f"scripted remote session (list, vote, comment, statistics, quit), {runs} runs:")
print(f"  processor time, user + system: median {statistics.median(cpu_ms):.2f} ms, "
      f"max {cpu_ms[-1]:.2f} ms (goal < 50 ms)")
print(f"  wall time: median {statistics.median(wall_ms):.2f} ms")
print(f"  peak resident memory: {max(rss_kb)} KB (goal < 8192 KB)")
PY
exit "$status"
