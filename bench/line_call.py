"""The door on a caller's line as a process, shared by the line benchmarks.

A line is a pseudo-terminal or a TCP connection on the loopback. The door gets it as its
standard input and output (the BIOS back-end, a board whose configuration starts with "B") or
by PORCHLIGHT_COM1 (the direct back-end, "I": the terminal's path, or fd:N for the socket). The
caller reads at once, answers a telnet terminal-type request, and keeps every byte.
"""
import os
import select
import socket
import subprocess
import time
import tty

DO_TTYPE = b"\xff\xfd\x18"
SEND_TTYPE = b"\xff\xfa\x18\x01\xff\xf0"


def proc_io(pid, field):
    """A counter of /proc/PID/io (syscw: write calls)."""
    with open("/proc/%d/io" % pid) as f:
        for row in f:
            k, v = row.split(":")
            if k == field:
                return int(v)
    return 0


class Line:
    """Both ends of one line: `door` (handed over), `caller` (kept here), `path` (a pty's)."""

    def __init__(self, kind):
        self.kind = kind
        self.path = None
        if kind == "pty":
            master, slave = os.openpty()
            tty.setraw(slave)  # a host hands a line over raw
            self.caller, self.door, self.path = master, slave, os.ttyname(slave)
            self.sock = None
        else:
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            self.sock = socket.create_connection(listener.getsockname())
            server, _ = listener.accept()
            listener.close()
            self.server = server
            self.caller, self.door = self.sock.fileno(), server.fileno()

    def release_door_end(self):
        if self.kind == "pty":
            os.close(self.door)
        else:
            self.server.close()

    def close(self):
        if self.kind == "pty":
            try:
                os.close(self.caller)
            except OSError:
                pass
        else:
            self.sock.close()


class Caller:
    """The caller's side: reads at once (chunks kept in a list, only the newest bytes
    searched, so the reader never slows the door) and answers telnet's terminal-type request
    with `ttype`."""

    def __init__(self, line, ttype=b"ANSI"):
        self.line = line
        self.fd = line.caller
        self.chunks = []
        self.size = 0
        self.tail = b""
        self.ttype = ttype
        self.telnet_done = line.kind != "tcp"
        self.will_sent = False
        self.head = b""

    def send(self, data):
        os.write(self.fd, data)

    def _take(self, chunk):
        self.chunks.append(chunk)
        self.size += len(chunk)
        self.tail = (self.tail + chunk)[-64:]
        if not self.telnet_done:
            self.head += chunk
            if DO_TTYPE in self.head and not self.will_sent:
                self.send(b"\xff\xfb\x18")
                self.will_sent = True
            if SEND_TTYPE in self.head:
                self.send(b"\xff\xfa\x18\x00" + self.ttype + b"\xff\xf0")
                self.telnet_done = True

    def read_once(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return None
        try:
            chunk = os.read(self.fd, 1 << 20)
        except OSError:
            return b""
        if chunk:
            self._take(chunk)
        return chunk

    def read_until(self, text, limit=60):
        t0 = time.time()
        while text not in self.tail:
            if time.time() - t0 > limit:
                raise SystemExit("line_bench: no %r from the door" % text)
            if self.read_once(1) == b"":
                raise SystemExit("line_bench: the door went away before %r" % text)
        return self.size

    def read_count(self, count, limit=60):
        t0 = time.time()
        while self.size < count:
            if time.time() - t0 > limit:
                raise SystemExit("line_bench: the door sent too little")
            if self.read_once(1) == b"":
                raise SystemExit("line_bench: the door went away")

    def read_quiet(self, quiet_s):
        """Reads until nothing has come for quiet_s seconds."""
        while True:
            chunk = self.read_once(quiet_s)
            if not chunk:
                return

    def data(self):
        return b"".join(self.chunks)


def start(door, board, line, backend, env=None, args_before=None):
    """The door on `line` in `board`: the BIOS back-end on standard input and output, or the
    direct back-end on PORCHLIGHT_COM1 (`args_before` go ahead of the door's own parameters,
    for a wrapper). Returns the process."""
    e = dict(os.environ)
    for k in list(e):
        if k.startswith("PORCHLIGHT_DRIVE_") or k in ("PORCHLIGHT_LOCAL_TTY", "PRODEBUG",
                                                     "COMSPEC", "PORCHLIGHT_COM1",
                                                     "PORCHLIGHT_TELNET", "NOCD"):
            del e[k]
    e.update(env or {})
    args = [door] + (args_before or []) + ["PORCHLT.CNF", "."]
    if backend == "bios":
        p = subprocess.Popen(args, cwd=board, stdin=line.door, stdout=line.door,
                             stderr=subprocess.DEVNULL, env=e)
    else:
        e["PORCHLIGHT_COM1"] = line.path if line.kind == "pty" else "fd:%d" % line.door
        # A pseudo-terminal stays open on this side too until the door has opened it by its
        # name (it is handed over as well, so its other end never reads as hung up).
        p = subprocess.Popen(args, cwd=board, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=e,
                             pass_fds=(line.door,))
    line.release_door_end()
    return p


def finish(p, line):
    line.close()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def cat_to_line(kind, path, size):
    """cat of the file at `path` to a new line of `kind`, read as the door's caller reads:
    (seconds until `size` bytes arrived, seconds until the first byte, cat's write calls).
    cat reads its own /proc/self/io after the file and sends it last, so its write calls are
    counted by the process itself."""
    line = Line(kind)
    t0 = time.perf_counter()
    c = subprocess.Popen(["cat", path, "/proc/self/io"], stdout=line.door)
    line.release_door_end()
    caller = Caller(line)
    caller.telnet_done = True
    first = None
    while True:
        chunk = caller.read_once(5)
        if first is None and chunk:
            first = time.perf_counter() - t0
        if caller.size >= size:
            t_done = time.perf_counter() - t0
            break
        if not chunk:
            raise SystemExit("line_bench: cat sent too little")
    # The rest is cat's own counters.
    while b"cancelled_write_bytes" not in caller.data()[size:]:
        if not caller.read_once(5):
            break
    c.wait()
    line.close()
    writes = 0
    for row in caller.data()[size:].decode(errors="replace").splitlines():
        if row.startswith("syscw:"):
            writes = int(row.split()[1])
    return t_done, first, writes

