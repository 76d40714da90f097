#!/bin/sh
# Entering the voting menu on a big board, as a process: a remote caller (on a pipe with the
# BIOS back-end, and on a socket with the direct back-end) whose door builds the roster from
# a USERS file of 1,000, 10,000, 50,000 and 100,000 new users, then leaves the menu at once
# (Q, Y).  Four boards of each size: no ballot files; every other new user holding a ballot
# file of five ballots by others; every new user holding one; and every new user holding one
# with the caller's ballot, so that he has voted on everyone.  On the last board the caller's
# first call reads every ballot file and makes his list of the ballot files he voted in (the
# call after an upgrade, printed on its own, no goal); the calls measured after it read his
# list instead.  Each figure is the median wall time of the door from its start to its exit,
# beside the anchor measured in the same run: dd reading the same USERS file in 4000-byte
# blocks (dd bs=4000 of=/dev/null), also as a process; the goal is within 10x the anchor at
# 50,000 and 100,000 new users.  The peak resident memory of the door (from /usr/bin/time) is
# beside its goal of under 8 MB (8192 KB) at 100,000 new users.
# Usage: sh bench/roster_entry_bench.sh [build-dir] [runs]   (defaults: build-bench, 7);
# needs python3 and /usr/bin/time.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
runs=${2:-7}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
mkboard="$build/mkboard"
for tool in "$door" "$mkboard"; do
  [ -x "$tool" ] || { echo "roster_entry_bench: $tool not found; build the door first" >&2; exit 1; }
done
command -v python3 >/dev/null 2>&1 || { echo "roster_entry_bench: python3 is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "roster_entry_bench: /usr/bin/time is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porchlight-roster-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do unset "$v"; done
unset PORCHLIGHT_LOCAL_TTY PRODEBUG COMSPEC 2>/dev/null || true

# MARY JENKINS (record 2) calls and may vote; the new users are appended below.
mkdir "$work/base"
"$mkboard" "$work/base" --caller=2 --time-allowed=1500 >/dev/null

status=0
python3 - "$door" "$work" "$runs" "$root/bench" <<'PY' || status=$?
import os, shutil, statistics, subprocess, sys, time

door, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from door_call import call_door, peak_rss_kb  # noqa: E402

RECORD = 400
NEW_LEVEL = 10  # mkboard's new-user level


def letters(i, width=5):
    s = ""
    for _ in range(width):
        s = chr(ord("A") + i % 26) + s
        i //= 26
    return s


def make_board(new_users, shape):
    """A copy of the base board with new_users USERS records at the new-user level; shape 1:
    every other one has a ballot file of five ballots by others; 2: every one has that file;
    3: every one has a ballot file whose first ballot is the caller's."""
    board = os.path.join(work, "board-%d-%d" % (new_users, shape))
    shutil.copytree(os.path.join(work, "base"), board)
    ballot = b""
    for v in range(5):
        voter = b"MARY JENKINS" if shape == 3 and v == 0 else b"VOTER %d" % v
        ballot += bytes([len(voter)]) + voter.ljust(255, b"\0") + b"\x01"
    with open(os.path.join(board, "USERS"), "ab") as users:
        for i in range(new_users):
            # Five distinct letters first: each user's ballot file is his own.
            name = (letters(i) + " NEWCOMER").encode()
            r = bytearray(b" " * RECORD)
            r[0:len(name)] = name
            r[25:25 + 10] = b"Somewhere "
            r[107] = NEW_LEVEL
            r[108:110] = (1).to_bytes(2, "little")
            users.write(r)
            if shape >= 2 or (shape == 1 and i % 2 == 0):
                stem = (letters(i) + "NEW")[:8]
                with open(os.path.join(board, stem + ".DAT"), "wb") as f:
                    f.write(ballot)
    return board


def median_wall(argv, cwd):
    walls = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        walls.append(time.perf_counter() - t0)
    return statistics.median(walls)


def enter_menu(board, rss_file=None, backend="bios"):
    # Q and Y leave the menu as soon as it is entered.
    code, ru, wall = call_door(door, board, b"Q\rY\r", subprocess.DEVNULL, rss_file, backend)
    if code != 0:
        raise SystemExit("roster_entry_bench: the door ended with exit code %d" % code)
    return wall


print("menu entry with N new users, the door as a process (median of %d runs) with the BIOS "
      "back-end (a pipe) and the direct back-end (a socket), against dd bs=4000 of the same "
      "USERS file:" % runs)
for new_users in (1000, 10000, 50000, 100000):
    for shape in (0, 1, 2, 3):
        board = make_board(new_users, shape)
        first = ""
        if shape == 3:
            # The first call reads every ballot file and makes the caller's list.
            first = "; first call %.1f ms (makes his list, no goal)" % (enter_menu(board) * 1000)
        figures = []
        for backend in ("bios", "direct"):
            enter_menu(board, None, backend)  # the files in the page cache, as dd has them
            walls = sorted(enter_menu(board, None, backend) for _ in range(runs))
            rss_file = os.path.join(work, "rss")
            enter_menu(board, rss_file, backend)
            figures.append((statistics.median(walls), peak_rss_kb(rss_file)))
        dd_s = median_wall(["dd", "if=USERS", "of=/dev/null", "bs=4000"], board)
        goal = "goal <= 10x" if new_users >= 50000 else "no goal"
        mem_goal = " (goal < 8192 KB)" if new_users == 100000 else ""
        kind = ("no ballot files:", "every other a ballot file:", "every one a ballot file:",
                "all voted on by the caller:")[shape]
        (bios_s, bios_kb), (direct_s, direct_kb) = figures
        print("  %6d new users, %-27s bios %7.1f ms, direct %7.1f ms, dd %6.1f ms: "
              "%5.1fx / %5.1fx (%s); peak memory %d / %d KB%s%s"
              % (new_users, kind, bios_s * 1000, direct_s * 1000, dd_s * 1000, bios_s / dd_s,
                 direct_s / dd_s, goal, bios_kb, direct_kb, mem_goal, first))
        shutil.rmtree(board)
PY
exit "$status"
