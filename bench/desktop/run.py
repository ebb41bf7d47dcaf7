#!/usr/bin/env python3
"""Start-up to first paint and memory (PSS of the process and its web
processes): zavo-desktop against a bare WebKitGTK window with the engine's
defaults showing the same page, run alternately in one session.

usage: bench/desktop/run.py <build dir> <dist dir> [rounds]
Prints one line per program with the medians, then the ratios."""
import os
import shutil
import statistics
import sys
import tempfile
import time

from launch import bench_env, first_paint, stage_desktop, start, stop
from proctree import comm, pss_kib, tree


def measure(argv, cwd, env):
    started = time.time() * 1000.0
    proc = start(argv, env, cwd)
    paint = first_paint(proc)
    time.sleep(1.0)  # let the page settle before reading memory
    # Host plus its web processes; the worker is not part of the comparison.
    pids = [p for p in tree(proc.pid) if comm(p) != "zavo-worker"]
    memory = sum(pss_kib(p) for p in pids)
    stop(proc)
    if paint is None:
        raise SystemExit(f"{argv[0]}: no first paint reported")
    return paint - started, memory / 1024.0


def main():
    build, dist = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    env = bench_env()
    work = tempfile.mkdtemp()
    try:
        programs = {
            "zavo-desktop": stage_desktop(build, work),
            "bare WebKitGTK": [f"{build}/bench/desktop/bare-webkit-window", os.path.abspath(dist)],
            # the same window painting in software, as the product does under Xvfb
            "bare (software)": [f"{build}/bench/desktop/bare-webkit-window",
                                os.path.abspath(dist), "software"],
        }
        results = {name: [] for name in programs}
        for _ in range(rounds):
            for name, argv in programs.items():
                results[name].append(measure(argv, work, env))
        medians = {}
        for name, runs in results.items():
            ms = statistics.median(r[0] for r in runs)
            mib = statistics.median(r[1] for r in runs)
            medians[name] = (ms, mib)
            print(f"{name:16s} first paint {ms:7.1f} ms   PSS {mib:7.1f} MiB   ({rounds} runs)")
        z, b = medians["zavo-desktop"], medians["bare WebKitGTK"]
        print(f"ratio            first paint {z[0] / b[0]:.2f}x (target <= 1.05x)   "
              f"PSS {z[1] / b[1]:.2f}x (target <= 0.90x)   against the bare default window")
        s = medians["bare (software)"]
        print(f"ratio            first paint {z[0] / s[0]:.2f}x   PSS {z[1] / s[1]:.2f}x   "
              "against the bare window painting in software")
        print("load average:", " ".join(f"{x:.2f}" for x in os.getloadavg()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
