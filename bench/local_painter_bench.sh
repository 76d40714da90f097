#!/bin/sh
# The LOCAL painter as a process: the door in LOCAL mode on a real pseudo-terminal of 80x25,
# 80x50 and 132x60 shows a display file of 1 MB of real ANSI screens (tests/fixtures/real,
# cut at their end-of-file bytes and repeated), the sysop answers the first more prompt with
# NS, and leaves the menu (Q, Y) once it is painted.
#
# The painting's processor time is found by subtraction, in the same run: the door's
# processor time on the terminal (user + system, from wait4), minus that of a baseline run
# of the same session whose standard output is a pipe, where the door interprets the same
# text into the same screen but paints nothing and writes the text through instead.  What
# the baseline spends on those writes is added back: vterm_parse writes the same bytes in
# the same number of writes (from /proc/PID/io) to a pipe and times them.  The bytes the
# baseline wrote through are exactly the text the local screen was given; libvterm (a real
# terminal emulator) parses them at the same size, timed by vterm_parse (the fastest of 5
# parses).  Goal: the painting costs no more than libvterm's parse.  Each figure is the
# median of the runs.
# Usage: sh bench/local_painter_bench.sh [build-dir] [runs]   (defaults: build-bench, 5);
# needs python3.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
runs=${2:-5}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
mkboard="$build/mkboard"
parser="$build/vterm_parse"
for tool in "$door" "$mkboard" "$parser"; do
  [ -x "$tool" ] || { echo "local_painter_bench: $tool not found; build the benchmarks first" >&2; exit 1; }
done
command -v python3 >/dev/null 2>&1 || { echo "local_painter_bench: python3 is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porchlight-painter-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do unset "$v"; done
unset PORCHLIGHT_LOCAL_TTY PRODEBUG COMSPEC PCB OVCRT 2>/dev/null || true

mkdir "$work/base"
"$mkboard" "$work/base" --time-allowed=1500 >/dev/null

status=0
python3 - "$door" "$parser" "$work" "$runs" "$root/tests/fixtures/real" <<'PY' || status=$?
import fcntl, os, select, shutil, statistics, struct, subprocess, sys, termios, time

door, parser, work, runs, real = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
MORE = b"non-stop?"
PROMPT = b"?/help"


def screen(name):
    with open(os.path.join(real, name), "rb") as f:
        data = f.read()
    end = data.find(b"\x1a")
    return data if end < 0 else data[:end]


art = screen("Members01.pcb") + screen("bs-alove.pcb")
display = (art * (1024 * 1024 // len(art) + 1))[:1024 * 1024]
with open(os.path.join(work, "base", "PORCHLT.M"), "wb") as f:
    f.write(display)


def read_until(fd, text, chunks, limit=120):
    """Reads fd until `text` has arrived in what was read since the call began."""
    t0 = time.time()
    tail = b""
    while True:
        if time.time() - t0 > limit:
            raise SystemExit("local_painter_bench: no %r from the door" % text)
        r, _, _ = select.select([fd], [], [], 1)
        if not r:
            continue
        try:
            chunk = os.read(fd, 1 << 20)
        except OSError:
            raise SystemExit("local_painter_bench: the door went away")
        if not chunk:
            raise SystemExit("local_painter_bench: the door went away")
        chunks.append(chunk)
        tail = tail[-len(text):] + chunk
        if text in tail:
            return


def drain_until_exit(p, fd):
    while True:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                if not os.read(fd, 1 << 20):
                    break
            except OSError:
                break
        elif p.poll() is not None:
            break


def writes_of(pid):
    with open("/proc/%d/io" % pid) as f:
        for row in f:
            k, v = row.split(":")
            if k == "syscw":
                return int(v)
    return 0


def session(rows, columns, painted):
    """One LOCAL session: (processor ms, bytes the door wrote, write calls at the prompt)."""
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(os.path.join(work, "base"), run)
    args = [door, "PORCHLT.CNF", ".", "LOCAL"]
    if painted:
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        p = subprocess.Popen(args, cwd=run, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
        os.close(slave)
        keys_fd = read_fd = master
    else:
        p = subprocess.Popen(args, cwd=run, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        keys_fd, read_fd = p.stdin.fileno(), p.stdout.fileno()
    chunks = []
    read_until(read_fd, MORE, chunks)
    os.write(keys_fd, b"NS\r")
    read_until(read_fd, PROMPT, chunks)
    writes = writes_of(p.pid)
    os.write(keys_fd, b"Q\rY\r")
    drain_until_exit(p, read_fd)
    _, st, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(st)
    if painted:
        os.close(master)
    else:
        p.stdin.close()
        p.stdout.close()
    if p.returncode != 0:
        raise SystemExit("local_painter_bench: the door ended with exit code %d" % p.returncode)
    data = b"".join(chunks)
    if not painted:
        with open(os.path.join(work, "through"), "wb") as f:
            f.write(data)
    return (ru.ru_utime + ru.ru_stime) * 1000, len(data), writes


def helper(*args):
    return float(subprocess.run([parser] + [str(a) for a in args], check=True,
                                stdout=subprocess.PIPE).stdout.decode().strip())


print("LOCAL painter on a pseudo-terminal, 1 MB of real ANSI screens with NS (median of %d "
      "runs each):" % runs)
for rows, columns in ((25, 80), (50, 80), (60, 132)):
    painting, parse, on_tty, base, sent, through = [], [], [], [], [], []
    for _ in range(runs):
        tty_ms, tty_bytes, _ = session(rows, columns, True)
        pipe_ms, _, writes = session(rows, columns, False)
        through_ms = helper("--pipe-writes", max(1, writes), os.path.join(work, "through"))
        painting.append(tty_ms - (pipe_ms - through_ms))
        parse.append(helper(os.path.join(work, "through"), rows, columns))
        on_tty.append(tty_ms)
        base.append(pipe_ms)
        sent.append(tty_bytes)
        through.append(through_ms)
    paint_ms = statistics.median(painting)
    parse_ms = statistics.median(parse)
    print("  %3dx%-3d painting %6.1f ms (door on the terminal %6.1f ms, baseline %6.1f ms, its "
          "writes %5.1f ms); libvterm's parse %6.1f ms: %.2fx (goal <= 1x); %d bytes painted"
          % (columns, rows, paint_ms, statistics.median(on_tty), statistics.median(base),
             statistics.median(through), parse_ms, paint_ms / parse_ms, statistics.median(sent)))
PY
exit "$status"
