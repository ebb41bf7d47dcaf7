"""Starts zavo-cloud on a free loopback port for the benchmarks."""

import re
import subprocess
import time


def start_cloud(binary, data, log, database=None, direct_root=None):
    """The running process and its port; `log` is an open file for its stderr.
    `direct_root`: a folder the service may reach on its own disk."""
    args = [binary, "--listen", "127.0.0.1:0", "--data", data]
    if direct_root:
        args += ["--direct-root", direct_root]
    if database:
        args += ["--database", database]
    proc = subprocess.Popen(args, stderr=log, stdout=subprocess.DEVNULL)
    for _ in range(400):
        time.sleep(0.025)
        with open(log.name) as f:
            lines = [line for line in f if '"listening"' in line]
        m = re.search(r"127\.0\.0\.1:([0-9]+)", lines[0]) if lines else None
        if m:
            return proc, int(m.group(1))
        if proc.poll() is not None:
            break
    proc.kill()
    raise RuntimeError("zavo-cloud did not start: " + open(log.name).read()[-2000:])
