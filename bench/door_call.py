"""One remote call of the built door as a process, shared by the benchmark scripts.

The caller's keys are typed at once and his line stays open until the door has gone (its end
would be a hang-up); a call that does not end within 10 s is stopped.
"""
import os
import subprocess
import threading
import time


def call_door(door, run, keys, out, rss_file=None):
    """Runs the door in `run` as a remote caller: (exit code, rusage from wait4, wall seconds).

    With rss_file the door runs under /usr/bin/time, which writes its peak memory there: a
    child's peak memory counts the process it was forked from, here the interpreter, so the
    figure is read through that small process instead.
    """
    argv = [door, "PORCHLT.CNF", "."]
    if rss_file:
        argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, cwd=run, stdin=subprocess.PIPE, stdout=out,
                         stderr=subprocess.DEVNULL)
    p.stdin.write(keys)
    p.stdin.flush()
    stop = threading.Timer(10, p.kill)
    stop.start()
    _, st, ru = os.wait4(p.pid, 0)
    t1 = time.perf_counter()
    stop.cancel()
    p.returncode = os.waitstatus_to_exitcode(st)
    p.stdin.close()
    return p.returncode, ru, t1 - t0


def peak_rss_kb(rss_file):
    """The peak resident memory /usr/bin/time wrote, in KB."""
    with open(rss_file) as f:
        return int(f.read().split()[-1])
