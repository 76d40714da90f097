#!/bin/sh
# The caller's line as a process sees it, on pseudo-terminals and TCP connections, through
# both back-ends: the BIOS back-end (the line on standard input and output, a configuration
# whose first line is "B") and the direct back-end (PORCHLIGHT_COM1 names the terminal, or
# fd:N the socket; first line "I").  Each figure is printed beside its anchor from the same
# run, the ratio and the goal:
# - a 1 MB display sent to a caller who answers the first more prompt with NS, in CP437 and
#   in UTF-8, against cat of the door's own output to the same kind of line; goals: at least
#   0.3x cat on a pty, 0.1x on TCP;
# - the write calls the door makes per KB of that display (from /proc/PID/io), beside cat's
#   own; goal <= 1;
# - Ctrl-S and Ctrl-K sent in the middle of the display by a caller who reads at once: the
#   bytes the door writes to the line after the read that brought it the key (its own system
#   calls, traced by strace in a second call, since a traced door is slower), goal with the
#   direct back-end at most 4 KB; and, from an untraced call, the bytes that reach him after
#   he sent it, the terminal's or socket's own buffer included, goal at most 16 KB; each
#   beside the display's size (the BIOS back-end passes both through as keys: the display
#   runs on).  Without strace the first row is left out;
# - the first screen on TCP for a telnet client that answers the terminal-type request,
#   against the time cat takes to send its first byte on the same kind of connection;
#   goal within 5x;
# - wake-ups per second and processor time of the door idle at the menu prompt for 20 s,
#   remote on a pseudo-terminal (both back-ends) and LOCAL (the sysop's own terminal);
#   goals: at most 2 wake-ups a second, below 0.05% of a core;
# - the time from a telnet client closing its TCP connection at the menu prompt to the door's
#   exit, on both back-ends; goal within 0.5 s.
# Usage: sh bench/line_bench.sh [build-dir] [idle-seconds]   (defaults: build-bench, 20);
# needs python3.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
idle=${2:-20}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
door="$build/porchlight"
mkboard="$build/mkboard"
for tool in "$door" "$mkboard"; do
  [ -x "$tool" ] || { echo "line_bench: $tool not found; build the door first" >&2; exit 1; }
done
command -v python3 >/dev/null 2>&1 || { echo "line_bench: python3 is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/porchlight-line-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
for v in $(env | sed -n 's/^\(PORCHLIGHT_DRIVE_[A-Za-z]\)=.*/\1/p'); do unset "$v"; done
unset PORCHLIGHT_LOCAL_TTY PRODEBUG COMSPEC PORCHLIGHT_COM1 PORCHLIGHT_TELNET NOCD \
  PORCHLIGHT_CHARSET 2>/dev/null || true

for b in display-direct display-bios direct-idle bios local telnet-bios telnet-direct; do
  driver=I
  case "$b" in *bios) driver=B ;; esac
  mkdir "$work/$b"
  "$mkboard" "$work/$b" --graphics=N --connect=38400 --time-allowed=1500 --driver=$driver \
    >/dev/null
done

PYTHONPATH="$root/bench${PYTHONPATH:+:$PYTHONPATH}" python3 - "$door" "$work" "$idle" <<'PY'
import os, select, shutil, subprocess, sys, time, tty
import line_call

STRACE = shutil.which("strace")  # what the door writes after a key: its own system calls

door, work, idle_s = sys.argv[1], sys.argv[2], float(sys.argv[3])
MORE = b"(NS)non-stop? "
PROMPT = b"[?/help]: "


def row(what, figure, anchor, ratio, goal):
    print("| %-58s | %12s | %12s | %7s | %-9s |" % (what, figure, anchor, ratio, goal))


def header():
    print("| %-58s | %12s | %12s | %7s | %-9s |" % ("measure", "door", "anchor", "ratio",
                                                   "goal"))
    print("|" + "-" * 60 + "|" + "-" * 14 + "|" + "-" * 14 + "|" + "-" * 9 + "|" + "-" * 11 + "|")


# 1 MB of text lines as a sysop's bulletin would hold them, each with a CP437 frame
# character (which UTF-8 sends as three bytes).
text = b"\xb3 The quick brown fox jumps over the lazy dog; sysops and callers alike. 012\r\n"
body = text * (1024 * 1024 // len(text) + 1)
for b in ("display-direct", "display-bios"):
    with open(os.path.join(work, b, "PORCHLT.M"), "wb") as f:
        f.write(body)


def fresh(template):
    """A copy of a board, so every call finds the caller as mkboard left him."""
    fresh.n += 1
    d = os.path.join(work, "run%d" % fresh.n)
    shutil.copytree(os.path.join(work, template), d)
    return d


fresh.n = 0


def display_call(kind, backend, charset):
    """The 1 MB display with NS: (bytes between NS and the prompt, seconds, write calls)."""
    line = line_call.Line(kind)
    p = line_call.start(door, fresh("display-" + backend), line, backend,
                        {"PORCHLIGHT_CHARSET": charset})
    caller = line_call.Caller(line)
    caller.read_until(MORE)
    mark = caller.size
    writes0 = line_call.proc_io(p.pid, "syscw")
    t0 = time.perf_counter()
    caller.send(b"NS\r")
    caller.read_until(PROMPT)
    t1 = time.perf_counter()
    writes = line_call.proc_io(p.pid, "syscw") - writes0
    sent = caller.data()[mark:]
    line_call.finish(p, line)
    return sent, t1 - t0, writes


def key_call(kind, backend, key, traced=False):
    """Sends `key` once 256 KB of the display have arrived: (the bytes that arrive after it, up
    to the ^K line (Ctrl-K) or until the line is quiet for a second (Ctrl-S); the bytes the
    door wrote once it had read the key, when `traced` and strace is there, else None). The
    traced door is slower, so what reaches the caller is taken from an untraced call."""
    line = line_call.Line(kind)
    log = os.path.join(work, "key-%s-%s-%d.strace" % (kind, backend, key[0]))
    traced = traced and STRACE is not None
    program = door
    if traced:
        program = os.path.join(work, "traced-door")
        if not os.path.exists(program):
            with open(program, "w") as f:
                f.write('#!/bin/sh\nlog=$1; shift\nexec %s -o "$log" -e trace=read,write '
                        '-xx -s 4 %s "$@"\n' % (STRACE, door))
            os.chmod(program, 0o755)
    p = line_call.start(program, fresh("display-" + backend), line, backend,
                        args_before=[log] if traced else None)
    caller = line_call.Caller(line)
    caller.read_until(MORE)
    caller.send(b"NS\r")
    caller.read_count(caller.size + 256 * 1024)
    mark = caller.size
    caller.send(key)
    if key == b"\x0b":
        caller.read_until(PROMPT)
        after = caller.data()[mark:]
        cut = after.find(b"^K")
        more = cut if cut >= 0 else after.find(PROMPT)
    else:
        caller.read_quiet(1.0)
        more = caller.size - mark
    line_call.finish(p, line)
    return more, written_after_key(log, key) if traced else None


def written_after_key(log, key):
    """From the door's system calls: the bytes it wrote to the line after the read that brought
    it the key (for Ctrl-K these include the short line that says the display was cancelled,
    and the prompt). On standard input and output the line is read on 0 and written on 1."""
    want = 'read(%%d, "\\x%02x"' % key[0]
    fd, total = None, 0
    with open(log) as f:
        for call in f:
            if fd is None:
                head = call.split(",", 1)[0]
                if head.startswith("read(") and head[5:].isdigit() and \
                        call.startswith(want % int(head[5:])):
                    fd = int(head[5:])
                continue
            if call.startswith("write(%d, " % (1 if fd == 0 else fd)):
                n = call.rsplit("= ", 1)[-1].strip()
                if n.isdigit():
                    total += int(n)
    return total


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]


header()
# --- the display, both back-ends, both character sets, pty and TCP ---------------------
# Each figure and its anchor are the medians of five calls, taken in turn (the machine
# may be shared: a cat of 1 MB to a TCP connection here takes anywhere from 1.4 to 5 ms).
for kind, goal in (("pty", 0.3), ("tcp", 0.1)):
    for backend in ("bios", "direct"):
        for charset in ("cp437", "utf8"):
            door_runs, cat_runs = [], []
            for _ in range(5):
                sent, secs, writes = display_call(kind, backend, charset)
                copy = os.path.join(work, "sent")
                with open(copy, "wb") as f:
                    f.write(sent)
                cat_s, _, cat_writes = line_call.cat_to_line(kind, copy, len(sent))
                door_runs.append(secs)
                cat_runs.append(cat_s)
            secs, cat_s = median(door_runs), median(cat_runs)
            rate, cat_rate = len(sent) / secs, len(sent) / cat_s
            label = "%s %s %s" % (kind, backend, charset)
            row("1 MB display, NS, %s (MB/s)" % label, "%.1f" % (rate / 1e6),
                "cat %.1f" % (cat_rate / 1e6), "%.2fx" % (rate / cat_rate), ">= %.1fx" % goal)
            kb = len(sent) / 1024.0
            row("write calls per KB, %s" % label, "%.3f" % (writes / kb),
                "cat %.3f" % (cat_writes / kb), "%.1fx" % (writes / max(cat_writes, 1)),
                "<= 1")

# --- Ctrl-S and Ctrl-K in the middle of the display -------------------------------------
for kind in ("pty", "tcp"):
    for backend in ("bios", "direct"):
        for key, name in ((b"\x13", "Ctrl-S"), (b"\x0b", "Ctrl-K")):
            more, _ = key_call(kind, backend, key)
            _, wrote = key_call(kind, backend, key, traced=True)
            direct = backend == "direct"
            if wrote is not None:
                row("door wrote after reading %s, %s %s (KB)" % (name, kind, backend),
                    "%.1f" % (wrote / 1024.0), "display %d" % (len(body) // 1024),
                    "%.3f" % (wrote / len(body)), "<= 4 KB" if direct else "(a key)")
            row("caller got after %s, %s %s (KB)" % (name, kind, backend),
                "%.1f" % (more / 1024.0), "display %d" % (len(body) // 1024),
                "%.3f" % (more / len(body)), "<= 16 KB" if direct else "(a key)")

# --- the first screen on TCP ----------------------------------------------------------
first_screen = {}
for backend in ("bios", "direct"):
    times = []
    screen = b""
    for _ in range(5):
        line = line_call.Line("tcp")
        board = fresh("telnet-" + backend)
        t0 = time.perf_counter()
        p = line_call.start(door, board, line, backend)
        caller = line_call.Caller(line)
        caller.read_until(PROMPT)
        times.append(time.perf_counter() - t0)
        screen = caller.data()
        line_call.finish(p, line)
    first_screen[backend] = (median(times), screen)
copy = os.path.join(work, "screen")
with open(copy, "wb") as f:
    f.write(first_screen["bios"][1])
cat_first = median([line_call.cat_to_line("tcp", copy, 1)[1] for _ in range(5)])
for backend in ("bios", "direct"):
    t = first_screen[backend][0]
    row("first screen on TCP, telnet client, %s (ms)" % backend, "%.1f" % (t * 1000),
        "cat 1st %.1f" % (cat_first * 1000), "%.1fx" % (t / cat_first), "<= 5x")
sys.stdout.flush()
def switches(pid):
    n = 0
    with open("/proc/%d/status" % pid) as f:
        for row in f:
            if row.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                n += int(row.split()[1])
    return n


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def start(board, local):
    """The door on a new pseudo-terminal: (process, master)."""
    master, slave = os.openpty()
    env = dict(os.environ)
    args = [door, "PORCHLT.CNF", "."]
    if local:
        # The sysop at his own terminal: standard input and output.
        args.append("LOCAL")
        p = subprocess.Popen(args, cwd=board, stdin=slave, stdout=slave,
                             stderr=subprocess.DEVNULL, env=env)
    elif board.endswith("bios") or board.endswith("local"):
        p = subprocess.Popen(args, cwd=board, stdin=slave, stdout=slave,
                             stderr=subprocess.DEVNULL, env=env)
    else:
        env["PORCHLIGHT_COM1"] = os.ttyname(slave)
        p = subprocess.Popen(args, cwd=board, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        # The door opens the terminal by its name: the slave stays open here until it has,
        # or the master would read as hung up meanwhile.
        held_slaves[master] = slave
        return p, master
    os.close(slave)
    return p, master


held_slaves = {}


def read_until(master, text, got, limit=60):
    """Reads until `text` has arrived; the same cheap loop as cat's reader below (chunks kept
    in a list, only the newest bytes searched), so the reader never slows the door."""
    t0 = time.time()
    chunks = [got]
    tail = got[-len(text):]
    while True:
        if text in tail:
            return b"".join(chunks)
        if time.time() - t0 > limit:
            raise SystemExit("line_bench: no %r from the door" % text)
        r, _, _ = select.select([master], [], [], 1)
        if r:
            try:
                chunk = os.read(master, 1 << 20)
            except OSError:
                raise SystemExit("line_bench: the door went away")
            chunks.append(chunk)
            tail = tail[-len(text):] + chunk
            if master in held_slaves:
                os.close(held_slaves.pop(master))


def finish(p, master):
    os.close(master)
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()


# --- idle at the menu prompt -----------------------------------------------------------
runs = {}
for name, local in (("remote pty, direct back-end", False), ("remote pty, BIOS back-end", False),
                    ("LOCAL", True)):
    board = {"remote pty, direct back-end": "direct-idle", "remote pty, BIOS back-end": "bios",
             "LOCAL": "local"}[name]
    p, master = start(os.path.join(work, board), local)
    runs[name] = (p, master, b"")
# Each waits at its menu; the prompt is found in what each sent (LOCAL paints it).
for name, (p, master, got) in runs.items():
    want = b"?/help" if name == "LOCAL" else PROMPT
    runs[name] = (p, master, read_until(master, want, got))
time.sleep(1)  # the painter's last refresh, the first slice
before = {name: (switches(p.pid), cpu_ns(p.pid)) for name, (p, _, _) in runs.items()}
t0 = time.perf_counter()
end = t0 + idle_s
# Keep the terminals read, so a painting door never waits on them.
while time.perf_counter() < end:
    fds = [m for (_, m, _) in runs.values()]
    r, _, _ = select.select(fds, [], [], max(0.0, end - time.perf_counter()))
    for m in r:
        try:
            os.read(m, 1 << 16)
        except OSError:
            pass
elapsed = time.perf_counter() - t0
for name, (p, master, _) in runs.items():
    s0, c0 = before[name]
    wakes = (switches(p.pid) - s0) / elapsed
    cpu = (cpu_ns(p.pid) - c0) / 1e9 / elapsed * 100
    print("idle at the menu prompt, %s: %.2f wake-ups/s (goal <= 2), processor %.4f%% of a core "
          "(goal < 0.05%%)" % (name, wakes, cpu))
    finish(p, master)

# --- a telnet client hangs up at the menu prompt ---------------------------------------
import socket
for name in ("telnet-bios", "telnet-direct"):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    line, _ = listener.accept()
    listener.close()
    env = dict(os.environ)
    board = os.path.join(work, name)
    args = [door, "PORCHLT.CNF", "."]
    if name == "telnet-bios":
        p = subprocess.Popen(args, cwd=board, stdin=line, stdout=line,
                             stderr=subprocess.DEVNULL, env=env)
    else:
        env["PORCHLIGHT_COM1"] = "fd:%d" % line.fileno()
        p = subprocess.Popen(args, cwd=board, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                             pass_fds=(line.fileno(),))
    line.close()
    got = b""
    while PROMPT not in got:
        chunk = client.recv(65536)
        if not chunk:
            raise SystemExit("line_bench: the door closed the connection")
        got += chunk
    time.sleep(0.2)  # the door waits at the prompt
    t0 = time.perf_counter()
    client.close()
    p.wait(30)
    gone = time.perf_counter() - t0
    log = open(os.path.join(board, "CALLER"), "rb").read()
    ok = b"Carrier Lost" in log and b"Off Abnormally" in log
    print("telnet client closes at the menu prompt, %s back-end: door gone after %.3f s "
          "(goal <= 0.5 s)%s" % (name.split("-")[1].upper() if name.endswith("bios") else
                                 "direct", gone, "" if ok else "; caller log incomplete!"))
PY
