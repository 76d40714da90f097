"""One remote call of the built door as a process, shared by the benchmark scripts.

The caller's keys are typed at once and his line stays open until the door has gone (its end
would be a hang-up); a call that does not end within 10 s is stopped.
"""
import os
import socket
import subprocess
import threading
import time


def direct_config(run):
    """A copy of the board's PORCHLT.CNF whose first line chooses the direct back-end ("I"),
    as PORCHLTI.CNF beside it; returns its name."""
    with open(os.path.join(run, "PORCHLT.CNF"), "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[0] = b"I"
    with open(os.path.join(run, "PORCHLTI.CNF"), "wb") as f:
        f.write(b"\r\n".join(lines))
    return "PORCHLTI.CNF"


def call_door(door, run, keys, out, rss_file=None, backend="bios"):
    """Runs the door in `run` as a remote caller: (exit code, rusage from wait4, wall seconds).

    The BIOS back-end has the line on standard input and output (a pipe; what the door sends
    goes to `out`); the direct back-end has it on one end of a socket pair, handed over as
    PORCHLIGHT_COM1=fd:N with a configuration that chooses that back-end (direct_config), and
    what the door sends there is read and dropped.  With rss_file the door runs under
    /usr/bin/time, which writes its peak memory there: a child's peak memory counts the
    process it was forked from, here the interpreter, so the figure is read through that small
    process instead.
    """
    config = "PORCHLT.CNF" if backend == "bios" else direct_config(run)
    argv = [door, config, "."]
    if rss_file:
        argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv
    env = dict(os.environ)
    env.pop("PORCHLIGHT_COM1", None)
    if backend == "bios":
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, cwd=run, stdin=subprocess.PIPE, stdout=out,
                             stderr=subprocess.DEVNULL, env=env)
        p.stdin.write(keys)
        p.stdin.flush()
    else:
        ours, theirs = socket.socketpair()
        env["PORCHLIGHT_COM1"] = "fd:%d" % theirs.fileno()
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, cwd=run, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env, pass_fds=(theirs.fileno(),))
        theirs.close()
        ours.sendall(keys)

        def drain():
            while True:
                try:
                    if not ours.recv(1 << 16):
                        return
                except OSError:
                    return
        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
    stop = threading.Timer(10, p.kill)
    stop.start()
    _, st, ru = os.wait4(p.pid, 0)
    t1 = time.perf_counter()
    stop.cancel()
    p.returncode = os.waitstatus_to_exitcode(st)
    if backend == "bios":
        p.stdin.close()
    else:
        ours.close()
        reader.join(1)
    return p.returncode, ru, t1 - t0


def peak_rss_kb(rss_file):
    """The peak resident memory /usr/bin/time wrote, in KB."""
    with open(rss_file) as f:
        return int(f.read().split()[-1])
