#!/bin/sh
# porchlight-bridge as a process, on loopback TCP: the bytes from a node to a caller through
# the bridge against socat relaying the same bytes in the same run (goal: at least 0.5x), and
# the time from a request file appearing to the door's first byte at the caller (goal: under
# 100 ms), beside the DOS loop's own poll interval (DOSBox's RESCAN loop, measured when
# dosbox is installed).  The node is a TCP stand-in that sends as a board's port would; the
# door is the built porchlight on a board made by mkboard.
set -eu
dir=${1:?usage: bridge_bench.sh BUILD_DIR}
dir=$(cd "$dir" && pwd)
for tool in python3 socat; do
  command -v "$tool" >/dev/null 2>&1 || { echo "bridge_bench: $tool is needed" >&2; exit 1; }
done
exec python3 -u - "$dir" <<'EOF'
import os, shutil, socket, subprocess, sys, tempfile, threading, time

build = sys.argv[1]
bridge, door, mkboard = (os.path.join(build, n) for n in ("porchlight-bridge", "porchlight", "mkboard"))
work = tempfile.mkdtemp(prefix="porchlight-bridge-bench-")
MB = 1 << 20
SIZE = int(os.environ.get("BRIDGE_BENCH_MB", "64")) * MB
IAC, WONT = 255, 252

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def start_bridge(node_port, requests, door_dir):
    p = subprocess.Popen([bridge, "--listen", "127.0.0.1:0", "--node", "1=tcp:127.0.0.1:%d" % node_port,
                          "--requests", requests, "--door-dir", door_dir, "--door", door],
                         stderr=subprocess.PIPE, text=True)
    while True:
        line = p.stderr.readline()
        if not line: raise SystemExit("bridge did not start")
        if "taking calls on port " in line:
            port = int(line.rsplit(" ", 1)[1])
            p.log = []
            threading.Thread(target=lambda: [p.log.append(l) for l in p.stderr], daemon=True).start()
            return p, port

class Node:
    """The board's port: accepts the bridge's connection; `send` writes to it."""
    def __init__(self):
        self.sock = socket.socket(); self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0)); self.sock.listen(4); self.port = self.sock.getsockname()[1]
        self.conn = None; self.ready = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()
    def _accept(self):
        while True:
            c, _ = self.sock.accept(); c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.conn = c; self.ready.set()

def caller(port):
    c = socket.create_connection(("127.0.0.1", port)); c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    c.sendall(bytes([IAC, WONT, 24]))  # no terminal type: the call is settled at once
    return c

def relay_rate(port, node):
    """MB/s of SIZE bytes sent by the node and taken by the caller through whatever listens on port."""
    c = caller(port)
    node.ready.wait(10)
    data = bytes((i * 7 + 32) % 223 + 32 for i in range(MB))  # text and CP437, no 255
    got = 0
    t0 = time.perf_counter()
    threading.Thread(target=lambda: [node.conn.sendall(data) for _ in range(SIZE // MB)], daemon=True).start()
    while got < SIZE:
        b = c.recv(1 << 20)
        if not b: break
        got += len(b)
    t = time.perf_counter() - t0
    c.close(); node.conn.close(); node.ready.clear()
    return got / MB / t

def median(v): v = sorted(v); return v[len(v) // 2]

# ---- throughput ------------------------------------------------------------------------
req = os.path.join(work, "REQ"); os.mkdir(req)
node = Node()
b, bport = start_bridge(node.port, req, work)
sport = free_port()
s = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % sport,
                      "TCP:127.0.0.1:%d" % node.port], stderr=subprocess.DEVNULL)
time.sleep(0.3)
bridge_rates, socat_rates = [], []
for _ in range(3):
    bridge_rates.append(relay_rate(bport, node)); time.sleep(0.2)
    socat_rates.append(relay_rate(sport, node)); time.sleep(0.2)
s.terminate(); b.terminate(); b.wait(); s.wait()
br, sr = median(bridge_rates), median(socat_rates)
print("bridge_bench: node to caller, %d MB: bridge %.0f MB/s, socat %.0f MB/s (same run): %.2fx "
      "(goal >= 0.5x)" % (SIZE // MB, br, sr, br / sr))

# ---- request file to the door's first byte -----------------------------------------------
board = os.path.join(work, "PCB"); os.mkdir(board)
subprocess.run([mkboard, board, "--connect=38400", "--graphics=N"], check=True, stdout=subprocess.DEVNULL)
sys_copy = open(os.path.join(board, "PCBOARD.SYS"), "rb").read()
node = Node()
b, bport = start_bridge(node.port, req, board)
lat = []
for _ in range(10):
    open(os.path.join(board, "PCBOARD.SYS"), "wb").write(sys_copy)  # a lost carrier blanks it
    c = caller(bport)
    node.ready.wait(10)
    c.settimeout(10)
    node.conn.sendall(b"Opening door Porchlight ...\r\n")  # the board's last words
    got = b""
    while b"...\r\n" not in got:
        more = c.recv(4096)
        if not more: raise SystemExit("bridge_bench: the call ended before the board's text came")
        got += more
    t0 = time.perf_counter()
    with open(os.path.join(req, "DOOR.1"), "w") as f: f.write("PORCHLT.CNF .\r\n")
    try:
        c.recv(1)
    except socket.timeout:
        raise SystemExit("bridge_bench: no byte from the door:\n" + "".join(b.log) + open(os.path.join(board, "$door.err"), errors="replace").read())
    lat.append((time.perf_counter() - t0) * 1000)
    c.close()
    for _ in range(500):  # the door ends on the lost carrier and the request goes
        if not os.path.exists(os.path.join(req, "DOOR.1")): break
        time.sleep(0.01)
    node.ready.clear()
b.terminate(); b.wait()

# The anchor: how long DOSBox's RESCAN loop takes to see a file go (host removes it, DOS
# writes the next one).
anchor = "n/a (dosbox not installed)"
if shutil.which("dosbox"):
    c_dir = os.path.join(work, "C"); os.mkdir(c_dir)
    open(os.path.join(c_dir, "LOOP.BAT"), "wb").write(
        b"@echo off\r\n:top\r\nif exist C:\\STOP goto end\r\necho x> C:\\REQ\r\n:wait\r\nrescan > NUL\r\n"
        b"if exist C:\\REQ goto wait\r\ngoto top\r\n:end\r\n")
    conf = os.path.join(work, "dosbox.conf")
    open(conf, "w").write("[sdl]\nnosound=true\n[cpu]\ncycles=fixed 10000\n[mixer]\nnosound=true\n"
                          "[serial]\nserial1=disabled\n[autoexec]\nmount c %s\nc:\ncall LOOP.BAT\nexit\n" % c_dir)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
    d = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], env=env, cwd=work,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    r = os.path.join(c_dir, "REQ"); rounds = []
    deadline = time.time() + 30
    while not os.path.exists(r) and time.time() < deadline: time.sleep(0.001)
    for _ in range(10):
        os.remove(r); t0 = time.perf_counter()
        while not os.path.exists(r) and time.time() < deadline: time.sleep(0.0005)
        rounds.append((time.perf_counter() - t0) * 1000)
        time.sleep(0.01)
    open(os.path.join(c_dir, "STOP"), "w").close()
    try: d.wait(10)
    except subprocess.TimeoutExpired: d.kill()
    anchor = "%.0f ms" % median(rounds)
print("bridge_bench: request file to the door's first byte: median %.1f ms, worst %.1f ms of %d "
      "(goal < 100 ms); DOSBox's RESCAN loop sees a file go in %s (same run)"
      % (median(lat), max(lat), len(lat), anchor))
shutil.rmtree(work, ignore_errors=True)
EOF
