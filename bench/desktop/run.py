#!/usr/bin/env python3
"""Start-up to first paint and memory (PSS of the process and its web
processes): zavo-desktop against a bare WebKitGTK window with the engine's
defaults showing the same page, run alternately in one session.

usage: bench/desktop/run.py <build dir> <dist dir> [rounds]
Prints one line per program with the medians, then the ratios."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from proctree import pss_kib, tree


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def measure(argv, cwd, env):
    started = time.time() * 1000.0
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    deadline = time.time() + 60
    paint = None
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        if line.startswith("PAINT "):
            paint = float(line.split()[1])
            break
    time.sleep(1.0)  # let the page settle before reading memory
    # Host plus its web processes; the worker is not part of the comparison.
    pids = [p for p in tree(proc.pid) if comm(p) != "zavo-worker"]
    memory = sum(pss_kib(p) for p in pids)
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    if paint is None:
        raise SystemExit(f"{argv[0]}: no first paint reported")
    return paint - started, memory / 1024.0


def main():
    build, dist = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    env = dict(os.environ, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1", NO_AT_BRIDGE="1")
    work = tempfile.mkdtemp()
    try:
        os.makedirs(f"{work}/zavo-worker")
        shutil.copy(f"{build}/bench/desktop/zavo-desktop-bench", f"{work}/zavo-desktop")
        shutil.copy(f"{build}/host/tests/worker_standin", f"{work}/zavo-worker/zavo-worker")
        programs = {
            "zavo-desktop": [f"{work}/zavo-desktop"],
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
