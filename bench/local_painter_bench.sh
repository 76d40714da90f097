#!/bin/sh
# The LOCAL painter as a process: the door in LOCAL mode on a real pseudo-terminal of 80x25,
# 80x50 and 132x60 shows a display file of 1 MB of real ANSI screens (tests/fixtures/real,
# cut at their end-of-file bytes and repeated), the sysop answers the first more prompt with
# NS, and leaves the menu (Q, Y) once it is painted.
#
# What is measured: the processor time the built door spends in its painter, found by
# sampling the unchanged binary with `perf record` (a cpu-clock sample every 250 us of the
# process's processor time, user and kernel alike, the user stack unwound from a copy of it).
# A sample is painting when its stack holds the terminal adapter's refresh/show/finish, the
# paced painter or the screen painter: the comparison of cells, the bytes built, the clock
# reading that paces the paints, and the kernel's part of the writes to the pseudo-terminal.
# Samples times the period, summed over `runs` sessions and divided by `runs`.  Beside it, in
# the same run and sampled the same way, libvterm (a real terminal emulator) parses the exact
# bytes the door's local screen was given (what the door writes through when its standard
# output is a pipe) at the same size, in 255-byte pieces, `runs` times: the samples whose
# stack holds vterm_input_write, divided by `runs`.  The parse's own processor clock (its
# fastest parse) is printed as a check on the sampling.  Goal: painting <= libvterm's parse.
#
# Why this way: painting is a few per cent of the door's processor time, so a baseline run's
# rusage subtracted from the pty run's is mostly noise (it came out negative), and counting
# instructions in a door slowed 30 times (callgrind) measures another door: the painter
# paints at most once per 15 ms of the clock, so the slowed door paints about 20 times as
# many bytes.  Sampling at this rate leaves the door at its own pace: the bytes painted while
# sampled are printed beside those of a session without perf.  The figure counts samples, so
# its relative error is about 1/sqrt(samples), printed beside it.  Each sampled process has
# a perf file of its own, since perf 6.1 unwinds only the first process in a file that uses a
# given library; a perf run that lost samples (its buffer full) is run again, three fail.
# Usage: sh bench/local_painter_bench.sh [build-dir] [runs]   (defaults: build-bench, 20);
# needs python3 and perf (linux-perf) allowed to sample the user's own processes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
runs=${2:-20}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
mkboard="$build/mkboard"
parser="$build/vterm_parse"
for tool in "$door" "$mkboard" "$parser"; do
  [ -x "$tool" ] || { echo "local_painter_bench: $tool not found; build the benchmarks first" >&2; exit 1; }
done
command -v python3 >/dev/null 2>&1 || { echo "local_painter_bench: python3 is needed" >&2; exit 1; }
command -v perf >/dev/null 2>&1 || { echo "local_painter_bench: perf is needed (Debian: linux-perf)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porchlight-painter-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if ! perf record -q -e cpu-clock --call-graph dwarf,4096 -o "$work/probe.data" true >/dev/null 2>&1; then
  echo "local_painter_bench: perf may not sample here (see /proc/sys/kernel/perf_event_paranoid)" >&2
  exit 1
fi
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do unset "$v"; done
unset PORCHLIGHT_LOCAL_TTY PRODEBUG COMSPEC PCB OVCRT 2>/dev/null || true

mkdir "$work/base"
"$mkboard" "$work/base" --time-allowed=1500 >/dev/null

cat >"$work/bench.py" <<'PY'
import fcntl, math, os, re, select, shutil, struct, subprocess, sys, termios, time

MORE = b"non-stop?"
PROMPT = b"?/help"
FREQUENCY = 4000  # samples per second of processor time: the door keeps its own pace
PAINTER = re.compile(r"TerminalVideo::(refresh|show|paint|send|bell|finish)|ScreenPainter::|"
                     r"PacedPainter::")
PARSER = re.compile(r"\bvterm_input_write\b")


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


def session(door, work, rows, columns, painted, data=None):
    """One LOCAL session, sampled into the file data if given; returns what the door wrote on
    its standard output."""
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(os.path.join(work, "base"), run)
    args = [door, "PORCHLT.CNF", ".", "LOCAL"]
    if painted:
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        popen = dict(cwd=run, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
        p = perf_record(data, args, **popen) if data else subprocess.Popen(args, **popen)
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
    os.write(keys_fd, b"Q\rY\r")
    drain_until_exit(p, read_fd)
    code = p.wait()
    if painted:
        os.close(master)
    else:
        p.stdin.close()
        p.stdout.close()
    if code != 0:
        raise SystemExit("local_painter_bench: the door ended with exit code %d" % code)
    return b"".join(chunks)


def perf_record(data, args, **popen):
    """Starts args under perf, which samples them (and only them) into the file data."""
    return subprocess.Popen(["perf", "record", "-q", "-B", "-N", "--no-bpf-event", "-e",
                             "cpu-clock", "-F", str(FREQUENCY), "--call-graph", "dwarf,4096",
                             "-m", "1024", "-o", data, "--"] + args, **popen)


def samples(files):
    """(painting ns, painting samples, parse ns, parse samples, door ns) from perf files, each
    of one process: perf 6.1 unwinds the stacks of only the first process in a file that uses
    a given library.  The files are read four at a time, once the sampled runs are over."""
    texts = []
    for at in range(0, len(files), 4):
        readers = [subprocess.Popen(["perf", "script", "-i", f, "-F", "comm,period,ip,sym"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                   for f in files[at:at + 4]]
        for r in readers:
            texts.append(r.communicate()[0])
            if r.returncode != 0:
                raise SystemExit("local_painter_bench: perf script failed")
    paint_ns = paint_n = parse_ns = parse_n = door_ns = 0
    for block in "\n\n".join(texts).split("\n\n"):
        lines = block.strip().split("\n")
        head = lines[0].split()
        if len(head) < 2 or not head[-1].isdigit():
            continue
        period = int(head[-1])
        frames = "\n".join(lines[1:])
        if head[0] == "porchlight":
            door_ns += period
            if PAINTER.search(frames):
                paint_ns += period
                paint_n += 1
        elif head[0] == "vterm_parse" and PARSER.search(frames):
            parse_ns += period
            parse_n += 1
    return paint_ns, paint_n, parse_ns, parse_n, door_ns


def lost(data):
    """Samples perf could not keep up with (its buffer was full): a figure with any is wrong."""
    text = subprocess.run(["perf", "report", "-i", data, "--stats"], check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    found = re.findall(r"LOST\w* events:\s*(\d+)", text)
    return sum(int(n) for n in found)


def sampled(run, data):
    """Runs run() (which samples into data) until perf has lost no sample, three times at most."""
    for _ in range(3):
        result = run()
        if lost(data) == 0:
            return result
    raise SystemExit("local_painter_bench: perf lost samples in three tries")


def main(door, parser, work, runs, real):
    def screen(name):
        with open(os.path.join(real, name), "rb") as f:
            data = f.read()
        end = data.find(b"\x1a")
        return data if end < 0 else data[:end]

    art = screen("Members01.pcb") + screen("bs-alove.pcb")
    display = (art * (1024 * 1024 // len(art) + 1))[:1024 * 1024]
    with open(os.path.join(work, "base", "PORCHLT.M"), "wb") as f:
        f.write(display)
    print("LOCAL painter on a pseudo-terminal, 1 MB of real ANSI screens with NS; processor time "
          "sampled by perf every 250 us, mean of %d sessions and of %d parses:" % (runs, runs))
    for rows, columns in ((25, 80), (50, 80), (60, 132)):
        through = session(door, work, rows, columns, False)
        with open(os.path.join(work, "through"), "wb") as f:
            f.write(through)
        unsampled = len(session(door, work, rows, columns, True))
        files = [os.path.join(work, "perf%d.data" % n) for n in range(runs + 1)]
        painted = 0
        for data in files[:runs]:
            painted += len(sampled(lambda: session(door, work, rows, columns, True, data), data))
        painted //= runs
        data = files[runs]
        own = sampled(lambda: perf_record(data, [parser, os.path.join(work, "through"), str(rows),
                                                 str(columns), str(runs)],
                                          stdout=subprocess.PIPE).communicate()[0], data)
        own_ms = float(own)
        paint_ns, paint_n, parse_ns, parse_n, door_ns = samples(files)
        if parse_n == 0:
            raise SystemExit("local_painter_bench: no sample of libvterm's parse")
        paint_ms = paint_ns / runs / 1e6
        parse_ms = parse_ns / runs / 1e6
        error = 100 / math.sqrt(paint_n) if paint_n else 100
        print("  %3dx%-3d painting %5.2f ms (+-%2.0f%%, %d samples; the door %5.1f ms); libvterm's "
              "parse %5.2f ms (%d samples; by its own clock %5.2f ms at best): %.2fx (goal <= "
              "1x); %d bytes painted (%d unsampled) of %d given"
              % (columns, rows, paint_ms, error, paint_n, door_ns / runs / 1e6, parse_ms, parse_n,
                 own_ms, paint_ms / parse_ms, painted, unsampled, len(through)))


main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
PY

status=0
python3 "$work/bench.py" "$door" "$parser" "$work" "$runs" "$root/tests/fixtures/real" || status=$?
exit "$status"
