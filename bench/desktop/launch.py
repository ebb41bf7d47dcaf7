"""Starting and stopping the programs the desktop benchmarks measure."""
import os
import shutil
import signal
import subprocess
import time

# WebKitGTK's web-process sandbox cannot start as root under Xvfb.
BENCH_ENV = {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1", "NO_AT_BRIDGE": "1"}


def bench_env(**more):
    return dict(os.environ, **BENCH_ENV, **more)


def stage_desktop(build, work):
    """zavo-desktop-bench beside a stand-in worker, as installed; its command line."""
    os.makedirs(f"{work}/zavo-worker")
    shutil.copy(f"{build}/bench/desktop/zavo-desktop-bench", f"{work}/zavo-desktop")
    shutil.copy(f"{build}/host/tests/worker_standin", f"{work}/zavo-worker/zavo-worker")
    return [f"{work}/zavo-desktop"]


def start(argv, env, cwd=None):
    return subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)


def first_paint(proc, limit=60):
    """The time the program reports for its first paint (its "PAINT <ms>" line), or None."""
    deadline = time.time() + limit
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            return None
        if line.startswith("PAINT "):
            return float(line.split()[1])
    return None


def stop(proc):
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
