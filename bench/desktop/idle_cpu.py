#!/usr/bin/env python3
"""Idle cost of the desktop program: CPU of the host, its web processes and
the worker over 60 s with nothing happening, on the screen it opens with (the
sign-in screen: no cloud service here), and the TCP connections its
processes open meanwhile. Run under a display (xvfb-run).

usage: bench/desktop/idle_cpu.py <build dir> [rounds]"""
import os
import shutil
import statistics
import sys
import tempfile
import time

from launch import bench_env, first_paint, stage_desktop, start, stop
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
    proc = start(argv, env, cwd)
    try:
        first_paint(proc)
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
        stop(proc)


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    env = bench_env()
    work = tempfile.mkdtemp()
    try:
        desktop = stage_desktop(build, work)
        runs = [measure(desktop, work, env) for _ in range(rounds)]
        print(f"idle {IDLE_SECONDS} s on the opening screen ({rounds} rounds)")
        print(f"CPU, host + web processes + worker: {statistics.median(r[0] for r in runs):.2f} % "
              f"of one core (target < 1 %)   ({', '.join(f'{r[0]:.2f}' for r in runs)})")
        print(f"TCP sockets held meanwhile: {max(r[1] for r in runs)}")
        print("load average:", " ".join(f"{x:.2f}" for x in os.getloadavg()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
