#!/usr/bin/env python3
"""Idle cost of the desktop program: CPU of the host, its web processes and
the worker over 60 s with nothing happening, on the screen it opens with (the
sign-in screen: no cloud service here), and the TCP connections its
processes open meanwhile. Run under a display (xvfb-run).

usage: bench/desktop/idle_cpu.py <build dir> [rounds]"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from proctree import cpu_seconds, socket_inodes, tree

IDLE_SECONDS = 60


def tcp_inodes():
    out = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                out.add(line.split()[9])
    return out


def measure(argv, cwd, env):
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        deadline = time.time() + 60
        while time.time() < deadline:
            line = proc.stdout.readline()
            if not line or line.startswith("PAINT "):
                break
        time.sleep(5)  # start-up work done
        before = cpu_seconds(proc.pid)
        opened = set()
        started = time.time()
        while time.time() - started < IDLE_SECONDS:
            opened |= socket_inodes(tree(proc.pid)) & tcp_inodes()
            time.sleep(0.5)
        used = cpu_seconds(proc.pid) - before
        return used / IDLE_SECONDS * 100.0, len(opened)
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    env = dict(os.environ, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1", NO_AT_BRIDGE="1")
    work = tempfile.mkdtemp()
    try:
        os.makedirs(f"{work}/zavo-worker")
        shutil.copy(f"{build}/bench/desktop/zavo-desktop-bench", f"{work}/zavo-desktop")
        shutil.copy(f"{build}/host/tests/worker_standin", f"{work}/zavo-worker/zavo-worker")
        runs = [measure([f"{work}/zavo-desktop"], work, env) for _ in range(rounds)]
        print(f"idle {IDLE_SECONDS} s on the opening screen ({rounds} rounds)")
        print(f"CPU, host + web processes + worker: {statistics.median(r[0] for r in runs):.2f} % "
              f"of one core (target < 1 %)   ({', '.join(f'{r[0]:.2f}' for r in runs)})")
        print(f"TCP sockets held meanwhile: {max(r[1] for r in runs)}")
        print("load average:", " ".join(f"{x:.2f}" for x in os.getloadavg()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
