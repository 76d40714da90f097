#!/bin/sh
# Key input over the built door: the processor time it uses while it waits 10 seconds for a
# key at the menu (the kernel's accounting of the door's own process), and the time from a
# key reaching its standard input to the echo leaving its standard output, for a remote
# caller (the line on standard I/O) and for the sysop in LOCAL mode (keys from standard input).
# Goals: below 1% of one core while waiting; echo within 5 ms.
# Usage: sh bench/input_bench.sh [build-dir]   (default: build-bench); needs python3.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
if [ ! -x "$door" ]; then
  echo "input_bench: $door not found; build the door first" >&2
  exit 1
fi
if ! command -v python3 >/dev/null 2>&1; then
  echo "input_bench: python3 is needed to drive the door" >&2
  exit 1
fi
exec python3 - "$door" "$root/demo" "${INPUT_BENCH_WAIT:-10}" <<'PY'
import os, resource, select, shutil, statistics, subprocess, sys, tempfile, time

door, demo, wait_s = sys.argv[1], sys.argv[2], float(sys.argv[3])

def board_copy():
    d = tempfile.mkdtemp(prefix="input-bench-")
    for f in ("PCBOARD.DAT", "USERS", "PCBOARD.SYS", "PORCHLT.CNF"):
        shutil.copy(os.path.join(demo, f), d)
    screens = os.path.join(demo, "screens")
    for f in os.listdir(screens):
        shutil.copy(os.path.join(screens, f), d)
    return d

def cpu_ns(pid):
    # The scheduler's own count of the process's run time, in nanoseconds.
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except OSError:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // os.sysconf("SC_CLK_TCK")

class Door:
    def __init__(self, args):
        self.dir = board_copy()
        self.p = subprocess.Popen([door, "PORCHLT.CNF", "."] + args, cwd=self.dir,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, bufsize=0)
        self.out = bytearray()

    def pump(self, timeout):
        r, _, _ = select.select([self.p.stdout], [], [], timeout)
        if r:
            chunk = os.read(self.p.stdout.fileno(), 65536)
            if not chunk:
                return False
            self.out += chunk
        return True

    def until(self, pred, timeout):
        end = time.monotonic() + timeout
        while not pred() and time.monotonic() < end:
            if not self.pump(max(0.0, end - time.monotonic())):
                break
        return pred()

    def send(self, b):
        self.p.stdin.write(b)

    def finish(self):
        self.send(b"\rG\r")
        self.until(lambda: b"[Y/N]" in self.out, 5)
        self.send(b"y")
        try:
            self.p.wait(10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

def measure(name, args):
    d = Door(args)
    if not d.until(lambda: b"?/help" in d.out, 15):
        print(f"{name}: the menu prompt did not appear")
        d.p.kill()
        return
    d.until(lambda: False, 0.5)  # let the prompt settle
    c0, t0 = cpu_ns(d.p.pid), time.monotonic()
    while time.monotonic() - t0 < wait_s:
        d.pump(wait_s - (time.monotonic() - t0))
    c1, t1 = cpu_ns(d.p.pid), time.monotonic()
    idle = (c1 - c0) / ((t1 - t0) * 1e9) * 100

    lat = []
    for _ in range(50):
        n = len(d.out)
        t = time.perf_counter()
        d.send(b"x")
        if not d.until(lambda: b"x" in d.out[n:], 2):
            break
        lat.append((time.perf_counter() - t) * 1000)
        d.until(lambda: False, 0.02)
        d.send(b"\b")
        d.until(lambda: d.out.endswith(b"\b \b") or d.out.endswith(b"\b \b\x1b[0m"), 2)
    d.finish()
    lat.sort()
    print(f"{name}: waiting {t1 - t0:.1f} s at the menu used {(c1 - c0) / 1e6:.1f} ms of processor "
          f"time = {idle:.3f}% of one core (goal < 1%)")
    if lat:
        print(f"{name}: key to echo over {len(lat)} keys: median {statistics.median(lat):.2f} ms, "
              f"95th {lat[int(len(lat) * 0.95) - 1]:.2f} ms, max {lat[-1]:.2f} ms (goal < 5 ms)")

measure("remote caller", [])
measure("local sysop", ["LOCAL"])
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"both runs, whole processes (getrusage of the children): user {ru.ru_utime:.3f} s, "
      f"system {ru.ru_stime:.3f} s")
PY
