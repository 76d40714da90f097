#!/bin/sh
# The caller's line as a process sees it, on pseudo-terminals:
# - a 1 MB display file sent to a remote caller who answers the first more prompt with NS,
#   through the direct back-end (PORCHLIGHT_COM1 names the terminal), against cat of the
#   same bytes to the same kind of terminal; the goal is at least 0.3x cat;
# - the write calls the door makes per KB of that display (from /proc/PID/io); goal <= 1;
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
  2>/dev/null || true

for b in direct direct-idle bios local telnet-bios telnet-direct; do
  driver=I
  case "$b" in *bios) driver=B ;; esac
  mkdir "$work/$b"
  "$mkboard" "$work/$b" --graphics=N --connect=38400 --time-allowed=1500 --driver=$driver \
    >/dev/null
done

python3 - "$door" "$work" "$idle" <<'PY'
import os, select, subprocess, sys, time, tty

door, work, idle_s = sys.argv[1], sys.argv[2], float(sys.argv[3])
MORE = b"(NS)non-stop? "
PROMPT = b"[?/help]: "

# 1 MB of text lines, as a sysop's bulletin would hold them.
line = b"The quick brown fox jumps over the lazy dog; sysops and callers alike. 0123456\r\n"
body = line * (1024 * 1024 // len(line) + 1)
with open(os.path.join(work, "direct", "PORCHLT.M"), "wb") as f:
    f.write(body)


def proc_io(pid, field):
    with open("/proc/%d/io" % pid) as f:
        for row in f:
            k, v = row.split(":")
            if k == field:
                return int(v)
    return 0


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


# --- the display, through the direct back-end -----------------------------------------
p, master = start(os.path.join(work, "direct"), False)
got = read_until(master, MORE, b"")
writes0 = proc_io(p.pid, "syscw")
mark = len(got)
t0 = time.perf_counter()
os.write(master, b"NS\r")
got = read_until(master, PROMPT, got)
t1 = time.perf_counter()
writes = proc_io(p.pid, "syscw") - writes0
sent = got[mark:]
finish(p, master)
door_rate = len(sent) / (t1 - t0)

# cat of the same bytes to the same kind of terminal, read the same way.
copy = os.path.join(work, "sent")
with open(copy, "wb") as f:
    f.write(sent)
master, slave = os.openpty()
tty.setraw(slave)
t0 = time.perf_counter()
c = subprocess.Popen(["cat", copy], stdout=slave)
os.close(slave)
n = 0
while True:
    r, _, _ = select.select([master], [], [], 5)
    if not r:
        break
    try:
        chunk = os.read(master, 1 << 20)
    except OSError:
        break
    if not chunk:
        break
    n += len(chunk)
    if n >= len(sent):
        break
t1 = time.perf_counter()
c.wait()
os.close(master)
cat_rate = n / (t1 - t0)
print("display 1 MB, NS, direct back-end on a pty: %.1f MB/s; cat to a pty: %.1f MB/s; "
      "ratio %.2fx (goal >= 0.3x)" % (door_rate / 1e6, cat_rate / 1e6, door_rate / cat_rate))
print("write calls per KB sent: %.3f (%d writes, %d KB; goal <= 1)"
      % (writes / (len(sent) / 1024.0), writes, len(sent) // 1024))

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
