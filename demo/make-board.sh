#!/bin/sh
# Regenerates the demo board in demo/ with the board generator: PCBOARD.DAT, USERS,
# PCBOARD.SYS (a remote caller, MARY JENKINS), the door's PORCHLT.CNF, and the door's own
# files: ballots and comments on the new users, the PLQ answers file and GBLSTATS.DAT.
#
# The sysop DAVE HOLLOWAY (record 1) and the regulars MARY, RAY and GINA may vote.  New users
# awaiting votes: ANNIE FULLER (three yeas: accepted at her next call), BOB KRAMER (three
# nays: denied at his next call), CAROL DUNN (one yea, no comment) and WALT EMERSON (nobody
# has voted yet, no answers on file).  PETE OWENS is below the new-user level with no ballot
# file: his next call asks him the questionnaire PORCHLT.APP (in demo/screens/).
# Usage: sh demo/make-board.sh [build-dir]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -x "$build/mkboard" ]; then
  echo "make-board: $build/mkboard not found; run make first" >&2
  exit 1
fi
new=$(mktemp -d)
trap 'rm -rf "$new"' EXIT

# A day and more of time, so the demo call never runs out whenever it is started.
"$build/mkboard" "$new" --caller=2 --time-allowed=1500 \
  --user="CAROL DUNN/new/AKRON, OH/3" \
  --user="PETE OWENS/8/SALEM, OR/1" \
  --ballot="ANNIE FULLER/MARY JENKINS/Y" \
  --ballot="ANNIE FULLER/RAY TORRES/Y" \
  --ballot="ANNIE FULLER/GINA ROSSI/Y" \
  --comment="ANNIE FULLER/@X0AKnows her way around a message base.@X07" \
  --comment="ANNIE FULLER/Ran a board in Bangor for years. Yea from me." \
  --ballot="BOB KRAMER/MARY JENKINS/N" \
  --ballot="BOB KRAMER/RAY TORRES/N" \
  --ballot="BOB KRAMER/GINA ROSSI/N" \
  --comment="BOB KRAMER/@X0CFake phone number, and he never answered my mail.@X07" \
  --ballot="CAROL DUNN/RAY TORRES/Y" \
  --answers="ANNIE FULLER/Annie Fuller|Bangor, Maine|A friend on FidoNet|The Lighthouse, Downeast BBS|Good conversation and a few files" \
  --answers="BOB KRAMER/Bob|here|around|lots|free stuff" \
  --answers="CAROL DUNN/Carol Dunn|Akron, Ohio|The BBS list in the paper|None yet|Genealogy help" \
  --stats=7/2

# Every generated file of the board is replaced; the scripts and the screens stay.
for f in "$root"/demo/*; do
  if [ -f "$f" ] && [ "${f%.sh}" = "$f" ]; then rm -f "$f"; fi
done
cp "$new"/* "$root/demo/"
